#pragma once
// The drawing rules of a hover button, without any drawing: which of its three pictures it shows for
// an image state and the mouse, whether that picture is stretched, the colour of its text, and what
// loading its pictures answers. Front ends draw what these functions choose.
#include "KivoPatcher/Dialog/DialogView.h"

enum class ButtonPicture
{
    None, // nothing is drawn (an image state outside the four named ones)
    Normal,
    Hover,
    Pressed,
};

struct ButtonLook
{
    ButtonPicture picture = ButtonPicture::None;
    // The pressed picture of an automatic button held down fills the whole button; every other
    // picture is drawn unscaled at (0, 0) with the button's image size.
    bool stretched = false;
    // Text colour: white when the image state is Pressed or the button is held down, else black.
    ViewColour textColour;
    bool operator==(const ButtonLook&) const = default;
};

// The look of a button with the given image state, held down (pressed) or not, and with the mouse
// resting on it (hovering) or not. A picture that did not load is drawn as nothing by the front end.
constexpr ButtonLook ChooseButtonLook(ImageState imageState, bool pressed, bool hovering)
{
    ButtonLook look;
    switch (imageState)
    {
    case ImageState::Auto:
        if (pressed)
        {
            look.picture = ButtonPicture::Pressed;
            look.stretched = true;
        }
        else
            look.picture = hovering ? ButtonPicture::Hover : ButtonPicture::Normal;
        break;
    case ImageState::Normal:
        look.picture = ButtonPicture::Normal;
        break;
    case ImageState::Hover:
        look.picture = ButtonPicture::Hover;
        break;
    case ImageState::Pressed:
        look.picture = ButtonPicture::Pressed;
        break;
    default:
        break;
    }
    const bool white = imageState == ImageState::Pressed || pressed;
    look.textColour = white ? ViewColour{255, 255, 255} : ViewColour{0, 0, 0};
    return look;
}

// What loading the three pictures answers: 1 only when all three loaded, and only then is the button
// resized to the normal picture's size. Pictures that loaded are kept either way.
struct LoadBitmapsOutcome
{
    int result = 0;
    bool resize = false;
    bool operator==(const LoadBitmapsOutcome&) const = default;
};

constexpr LoadBitmapsOutcome DecideLoadBitmaps(bool normalLoaded, bool hoverLoaded, bool pressedLoaded)
{
    const bool all = normalLoaded && hoverLoaded && pressedLoaded;
    return LoadBitmapsOutcome{all ? 1 : 0, all};
}

// The text of a button is drawn in the rectangle from (0, 5) to (image width, image height),
// horizontally centred, single line, not clipped.
constexpr ViewRect ButtonTextArea(int imageWidth, int imageHeight)
{
    return ViewRect{0, 5, imageWidth, imageHeight};
}
