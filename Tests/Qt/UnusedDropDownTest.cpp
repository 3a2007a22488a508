// The template's unused drop-down list: shown, empty, at its template place, and a choice in it
// changes nothing about it.
#include "KivoPatcher/Dialog/ControlIds.h"
#include "KivoPatcher/Qt/UnusedDropDown.h"
#include "OffscreenApplication.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QWidget>

TEST(UnusedDropDown, CreatedVisibleAndEmptyAtItsTemplatePlace)
{
    OffscreenApplication();
    QWidget dialog;
    dialog.resize(kDialogWidth, kDialogHeight);
    QComboBox* dropDown = CreateUnusedDropDown(&dialog);
    dialog.show();

    ASSERT_NE(dropDown, nullptr);
    EXPECT_EQ(dropDown->parentWidget(), &dialog);
    EXPECT_TRUE(dropDown->isVisible());
    EXPECT_EQ(dropDown->count(), 0);
    const auto& place = ControlId::kUnusedDropDownPlace;
    EXPECT_EQ(dropDown->geometry(), QRect(place.x, place.y, place.width, place.height));

    dropDown->setCurrentIndex(0); // nothing to choose: the list stays empty and in place
    EXPECT_EQ(dropDown->count(), 0);
    EXPECT_EQ(dropDown->currentIndex(), -1);
    EXPECT_EQ(dropDown->geometry(), QRect(place.x, place.y, place.width, place.height));
}
