/*
 * Builds and paints the waiting window: a fixed, frameless, always-on-top window that draws its
 * skin picture or a dark fill.
 */
#include "WaitingWindow.h"

#include "ImageFile.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

WaitingWindow::WaitingWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_picture(LoadSkinImage(QStringLiteral("res/waiting.bmp")))
{
    setWindowTitle(QStringLiteral("waiting"));
    setFixedSize(320, 100);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Half the fixed size: a 1920 x 1080 screen puts the corner at (800, 490).
    move(screen.width() / 2 - 160, screen.height() / 2 - 50);
}

void WaitingWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_picture.isNull())
        painter.fillRect(rect(), QColor(32, 32, 48));
    else
        painter.drawImage(QPoint(0, 0), m_picture);
}
