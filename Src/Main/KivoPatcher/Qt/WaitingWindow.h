#pragma once
// WaitingWindow: the small borderless window shown over the screen centre while the server directory
// loads. It paints "res/waiting.bmp" unscaled at (0, 0), or a plain fill when that could not be
// loaded. 320 x 100 pixels, centred (negative coordinates on tiny screens), above other windows.
// UI thread only.
#include <QImage>
#include <QWidget>

class WaitingWindow : public QWidget
{
public:
    WaitingWindow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};
