#pragma once
// HoverButton: the picture button of the main window. It shows one of three pictures — normal, under
// the mouse, pressed — chosen by its image state and the mouse (rules in HoverButtonState.h), with an
// optional text centred over it, white on pressed pictures and black otherwise. Until all three
// pictures have loaded no picture is drawn (only the text); the button never fails to paint. UI thread
// only.
#include "KivoPatcher/Dialog/DialogView.h"

#include <QAbstractButton>
#include <QImage>

class HoverButton : public QAbstractButton
{
public:
    HoverButton(int id, QWidget* parent);

    int Id() const { return m_id; }
    // Loads the three pictures from files; 1 when all three loaded (the button then takes the normal
    // picture's size, keeping its position), else 0. Pictures that loaded are kept.
    int LoadImages(const QString& normal, const QString& hover, const QString& pressed);
    void SetImageState(::ImageState state) { m_imageState = state; }
    ::ImageState CurrentImageState() const { return m_imageState; }
    void SetButtonText(const QString& text) { m_text = text; }
    QString ButtonText() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_id;
    bool m_hovering = false;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    QImage m_normal;
    QImage m_hover;
    QImage m_pressed;
    ::ImageState m_imageState = ::ImageState::Auto;
    QString m_text;
};
