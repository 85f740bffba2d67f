#pragma once
// The button page under test: the shipped cfg.ini, text.xml and skin, a current profile of the
// configured sensor, and the message dialogs answered.
#include <gtest/gtest.h>

#include <memory>

#include "config/options.h"
#include "config/sensors.h"
#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/pages/button_page.h"
#include "gui/support/gui_test_support.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/paths.h"
#include "text/text_table.h"

namespace velmar::test {

class ButtonPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(LoadOptions());  // the shipped cfg.ini: sensor 0x3360, 8 keys, 3 key modes
        LoadTextTable(platform::ExeFolder() + u"text.xml");
        ASSERT_FALSE(TextTable.tc_click.empty());
        LoadMenuLibrary();
        CMsgDlg::ResetPreviousKeyEvent();
        BuildDefaultKeyTable();
    }
    void TearDown() override {
        CloseMenu();
        page_.reset();
        pFile = nullptr;
        ResetProfileState();
        ResetMacroList();
        TextTable = {};
        LogReset();
    }

    // Makes the page, then a current profile with the sensor's defaults, shown on the page.
    CKeyDlg& Page() {
        page_ = std::make_unique<CKeyDlg>();
        page_->resize(912, 500);
        auto profile = std::make_unique<ProfileData>();
        profile->Magic = kProfileMagic;
        profile->Id = 0x123456;
        ResetProfile(*profile);
        pFile = profile.get();
        ProfileList.push_back(std::move(profile));
        page_->ShowProfile(nullptr);
        Settle();
        return *page_;
    }
    // Delivers every posted report (slider to bar to page).
    static void Settle() {
        for (int i = 0; i < 4; ++i)
            ProcessEvents();
    }
    static MacroRecord& AddMacro(uint32_t id, const std::u16string& name, int events = 1) {
        MacroRecord m{};
        m.Magic = kMacroMagic;
        m.Id = id;
        SetFieldText(m.Name, name);
        for (int i = 0; i < events; ++i)
            m.Events[i].Set(i % 2 == 0, 5, 0x04);
        MacroList.push_back(std::make_unique<MacroRecord>(m));
        return *MacroList.back();
    }
    static KeyAssignment& Key(int mode, int slot) { return pFile->Key[mode][slot]; }
    static QString Caption(CKeyDlg& page, int slot) { return page.KeyButton(slot).Caption(); }
    static QString Label(const std::u16string& text) { return QString::fromStdU16String(text); }

    SkinFixture skin_;
    std::unique_ptr<CKeyDlg> page_;
};

}  // namespace velmar::test
