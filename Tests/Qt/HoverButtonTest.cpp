// The window program's picture button as it paints, on Qt's offscreen platform: with all three
// pictures it shows the one its state and the mouse choose; with one picture missing its image size
// stays 0 × 0, so no picture is drawn in any state, the stretched pressed one included.
#include "KivoPatcher/Qt/HoverButton.h"
#include "OffscreenApplication.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QColor>
#include <QImage>

namespace
{

QString WritePicture(const KivoTest::TempFolder& folder, const char* name, Qt::GlobalColor colour)
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = QString::fromStdString(folder.Native(name).string());
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
}

// The colour at the button's centre as it paints now, as "#rrggbb".
std::string Centre(HoverButton& button)
{
    return button.grab().toImage().pixelColor(10, 5).name().toStdString();
}

const std::string kRed = "#ff0000";
const std::string kBlue = "#0000ff";

TEST(HoverButton, PaintsPicturesOnlyWhenAllThreeLoaded)
{
    OffscreenApplication();
    KivoTest::TempFolder folder;
    const QString normal = WritePicture(folder, "n.bmp", Qt::red);
    const QString hover = WritePicture(folder, "h.bmp", Qt::green);
    const QString pressed = WritePicture(folder, "p.bmp", Qt::blue);
    const QString missing = QString::fromStdString(folder.Native("missing.bmp").string());

    HoverButton complete(1, nullptr);
    ASSERT_EQ(complete.LoadImages(normal, hover, pressed), 1);
    EXPECT_EQ(complete.size(), QSize(20, 10));
    EXPECT_EQ(Centre(complete), kRed);
    complete.SetImageState(ImageState::Pressed);
    EXPECT_EQ(Centre(complete), kBlue);
    complete.SetImageState(ImageState::Auto);
    complete.setDown(true);
    EXPECT_EQ(Centre(complete), kBlue); // stretched over the button

    HoverButton partial(2, nullptr);
    partial.resize(20, 10);
    ASSERT_EQ(partial.LoadImages(normal, missing, pressed), 0);
    EXPECT_EQ(partial.size(), QSize(20, 10)); // not resized
    for (const ImageState state : {ImageState::Auto, ImageState::Normal, ImageState::Pressed})
        for (const bool down : {false, true})
        {
            partial.SetImageState(state);
            partial.setDown(down);
            const std::string shown = Centre(partial);
            EXPECT_NE(shown, kRed) << static_cast<int>(state) << down;
            EXPECT_NE(shown, kBlue) << static_cast<int>(state) << down;
        }
}

} // namespace
