/*
 * Draws a picture button that swaps between its normal, hover and pressed pictures. LoadImages
 * fills the three images and sizes the button. paintEvent asks ChooseButtonLook which picture to
 * draw, and whether stretched, from the image state, the pressed state and m_hovering, which
 * enterEvent and leaveEvent keep current.
 */
#include "HoverButton.h"

#include "ImageFile.h"

#include "KivoPatcher/Dialog/HoverButtonState.h"

#include <QPainter>

HoverButton::HoverButton(int id, QWidget* parent) : QAbstractButton(parent), m_id(id)
{
    // The button never takes keyboard focus, and hover handling is switched on for the widget.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

int HoverButton::LoadImages(const QString& normal, const QString& hover, const QString& pressed)
{
    m_normal = LoadSkinImage(normal);
    m_hover = LoadSkinImage(hover);
    m_pressed = LoadSkinImage(pressed);
    const LoadBitmapsOutcome outcome =
        DecideLoadBitmaps(!m_normal.isNull(), !m_hover.isNull(), !m_pressed.isNull());
    // The size changes only when the decision says so. Otherwise the earlier picture size, 0 x 0
    // at first, stays and paintEvent draws no picture.
    if (outcome.resize)
    {
        m_imageWidth = m_normal.width();
        m_imageHeight = m_normal.height();
        resize(m_imageWidth, m_imageHeight);
    }
    update();
    return outcome.result;
}

void HoverButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ButtonLook look = ChooseButtonLook(m_imageState, isDown(), m_hovering);
    const QImage* picture = nullptr;
    switch (look.picture)
    {
    case ButtonPicture::Normal:
        picture = &m_normal;
        break;
    case ButtonPicture::Hover:
        picture = &m_hover;
        break;
    case ButtonPicture::Pressed:
        picture = &m_pressed;
        break;
    case ButtonPicture::None:
        break;
    }
    // The image size is the normal picture's once all three loaded, else 0 x 0: a 0 x 0 copy draws
    // nothing (Qt would take an empty source rectangle for the whole picture).
    if (picture && !picture->isNull() && m_imageWidth > 0 && m_imageHeight > 0)
    {
        const QRect source(0, 0, m_imageWidth, m_imageHeight);
        // Stretched pictures are scaled from the image-sized source onto the whole button; others
        // are drawn unscaled at the top left.
        if (look.stretched)
            painter.drawImage(rect(), *picture, source);
        else
            painter.drawImage(QPoint(0, 0), *picture, source);
    }
    if (!m_text.isEmpty())
    {
        // The text area is derived from the image size, so it follows the loaded pictures.
        const ViewRect area = ButtonTextArea(m_imageWidth, m_imageHeight);
        painter.setPen(QColor(look.textColour.red, look.textColour.green, look.textColour.blue));
        painter.drawText(QRect(area.left, area.top, area.right - area.left, area.bottom - area.top),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, m_text);
    }
}

void HoverButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    // The base class is still called so QAbstractButton keeps its own handling of the event.
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
