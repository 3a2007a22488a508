#pragma once
// The one QApplication of the widget tests, on Qt's offscreen platform (no display needed).
#include <QApplication>

inline QApplication& OffscreenApplication()
{
    static int argc = 1;
    static char name[] = "test_Qt";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    return application;
}
