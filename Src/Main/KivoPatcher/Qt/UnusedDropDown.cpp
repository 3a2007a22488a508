/*
 * Builds the dialog's empty drop-down list as a child of the dialog, named after its control id
 * and placed at its template rectangle.
 */
#include "UnusedDropDown.h"

#include "KivoPatcher/Dialog/ControlIds.h"

#include <QComboBox>

QComboBox* CreateUnusedDropDown(QWidget* dialog)
{
    auto* dropDown = new QComboBox(dialog);
    dropDown->setObjectName(QStringLiteral("control%1").arg(ControlId::kUnusedDropDown));
    const auto& place = ControlId::kUnusedDropDownPlace;
    dropDown->setGeometry(place.x, place.y, place.width, place.height);
    dropDown->setVisible(true);
    return dropDown;
}
