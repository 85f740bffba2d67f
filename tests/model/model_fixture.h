#pragma once
// A fixture for the settings model: the core state reset, a cfg.ini that selects a sensor with
// its built-in configuration, the default key table built, and empty lists.
#include <gtest/gtest.h>

#include <string>

#include "config/options.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "support/test_support.h"
#include "text/text_table.h"

namespace velmar::test {

class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override { UseSensor(0x3360); }
    void TearDown() override {
        ResetProfileState();
        ResetMacroList();
        TextTable = TextTableData{};
    }
    void UseSensor(int code, const std::string& section = "") {
        guard.dir().Write("cfg.ini", "[OPT]\nSensor=" + std::to_string(code) + "\n" + section);
        platform::SetExeFolder(guard.dir().folder());
        ASSERT_TRUE(LoadOptions());
        BuildDefaultKeyTable();
        ResetProfileState();
        BuildDefaultKeyTable();
        ResetMacroList();
    }
    MacroRecord& AddMacro(uint32_t id, int mode = 0, const char16_t* name = u"m") {
        MacroRecord m{};
        m.Magic = kMacroMagic;
        m.Id = id;
        m.Mode = mode;
        m.LoopCount = 1;
        SetFieldText(m.Name, name);
        AddMacroCopy(&m);
        return *MacroList.back();
    }

    CoreStateGuard guard;
    platform::FakeClock clock{{2026, 3, 2, 13, 45, 30, 290, 1}};
    platform::ScopedClock scopedClock{clock};
};

}  // namespace velmar::test
