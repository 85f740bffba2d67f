// The support page: its picture and its one text, which stays inside its rectangle however long
// it is.
#include <gtest/gtest.h>

#include "config/options.h"
#include "gui/controls/skin_image.h"
#include "gui/pages/support_page.h"
#include "gui/support/gui_test_support.h"
#include "text/text_table.h"

namespace velmar {
namespace {

class SupportPageTest : public ::testing::Test {
  protected:
    void TearDown() override { TextTable = {}; }
    // The rows and columns where the page differs from its picture.
    static QRect Ink(const QImage& page, const QImage& picture) {
        QRect ink;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixel(x, y) != picture.pixel(x, y)) ink |= QRect(x, y, 1, 1);
        return ink;
    }
    test::SkinFixture skin_;
};

TEST_F(SupportPageTest, PictureWithTheTextInItsRectangle) {
    AppOptions.Txt_clr = 0x00FFFF;  // yellow
    const QImage picture =
        LoadSkinImage(QStringLiteral("Support_nr.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    const QRect area = CSupportDlg::TextRect();
    for (const std::u16string& text :
         {std::u16string(u"Short"), std::u16string(60, u'w') + u" " + std::u16string(400, u'x'),
          [] {
              std::u16string many;
              for (int i = 0; i < 80; ++i)
                  many += u"word ";
              return many;
          }()}) {
        SCOPED_TRACE(text.size());
        TextTable.tc_msg24 = text;
        CSupportDlg page;
        page.resize(912, 500);
        const QImage image = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(image.pixel(30, 30), picture.pixel(30, 30));
        const QRect ink = Ink(image, picture);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_TRUE(area.contains(ink))
            << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
        // Left aligned, the block vertically centred.
        EXPECT_LE(ink.left(), area.left() + 3);
        EXPECT_NEAR(ink.center().y(), area.center().y(), 4);
    }
}

}  // namespace
}  // namespace velmar
