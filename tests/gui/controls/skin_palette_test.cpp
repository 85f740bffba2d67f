// The skin palette and the shipped cfg.ini: the texts the windows draw over the painted skin take
// their colours from cfg.ini, which ships the skin's own text and accent colours. A palette
// change that left cfg.ini behind would show captions in a colour the skin no longer has.
#include <gtest/gtest.h>

#include "config/options.h"
#include "gui/controls/skin_image.h"
#include "gui/controls/skin_palette.h"
#include "gui/support/gui_test_support.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar {
namespace {

TEST(SkinPalette, TheShippedCfgIniDrawsTextsInTheSkinsColours) {
    test::CoreStateGuard guard;
    platform::SetExeFolder(platform::ToUtf16(test::BinDir().string()));
    ASSERT_TRUE(LoadOptions());
    const struct {
        const char* option;
        COLORREF shipped;
        QColor skin;
    } cases[] = {
        {"Txt_clr", AppOptions.Txt_clr, skin::kText},
        {"Btn_txt_clr_dn", AppOptions.Btn_txt_clr_dn, skin::kAccent},
        {"Menu_txt_clr_dn", AppOptions.Menu_txt_clr_dn, skin::kAccent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorFromRef(c.shipped).name().toStdString(), c.skin.name().toStdString())
            << c.option;
}

}  // namespace
}  // namespace velmar
