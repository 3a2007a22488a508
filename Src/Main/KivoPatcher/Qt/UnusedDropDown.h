#pragma once
// The window's drop-down list 1033: created visible and empty at its template place. It is never
// filled, moved or hidden, and choosing in it does nothing. UI thread only.
class QComboBox;
class QWidget;

QComboBox* CreateUnusedDropDown(QWidget* dialog);
