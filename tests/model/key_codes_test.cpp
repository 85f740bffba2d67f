#include "model/key_codes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "model_fixture.h"
#include "platform/keyboard_layout.h"

namespace velmar::test {
namespace {

KeyAssignment Assign(uint32_t funId, std::array<uint8_t, 4> combo = {},
                     std::array<uint8_t, 4> fire = {}, uint32_t macroId = 0) {
    KeyAssignment a{};
    a.dwFunID = funId;
    std::copy(combo.begin(), combo.end(), a.stCombo);
    std::copy(fire.begin(), fire.end(), a.stFire);
    a.dwMacroID = macroId;
    return a;
}

class KeyCodesTest : public ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        platform::SelectKeyboardLayout("builtin");
    }
    void TearDown() override {
        platform::SelectKeyboardLayout("");
        ModelTest::TearDown();
    }
};

TEST_F(KeyCodesTest, DeviceKeyCodesOfEveryKindOfFunction) {
    AddMacro(0x111111, 0);
    AddMacro(0x222222, 1);
    AddMacro(0x333333, 2);
    AddMacro(0x444444, 7);
    struct Case {
        KeyAssignment a;
        uint32_t code;
    } cases[] = {
        {Assign(0x01000011), 0x0000F010},
        {Assign(0x01000013), 0x0000F110},
        {Assign(0x01000012), 0x0000F210},
        {Assign(0x01000015), 0x0000F310},
        {Assign(0x01000014), 0x0000F410},
        {Assign(0x01000017), 0x00000130},
        {Assign(0x08000017), 0x00000130},
        {Assign(0x080000A2), 0x00000150},
        {Assign(0x080000A6), 0x00008140},
        {Assign(0x080000A7), 0x00000250},
        {Assign(0x080000A8), 0x00002040},
        {Assign(0x080000A9), 0x00004040},
        {Assign(0x080000AA), 0x00000040},
        {Assign(0x080000AB), 0x00000650},
        // Ctrl+Shift+A; a second key; a key outside the key code table carries 0
        {Assign(0x020000A1, {0x03, 0x41, 0, 0}), 0x00040360},
        {Assign(0x020000A1, {0x81, 0x11 /*none*/, 0x0D, 0}), 0x28008160},
        {Assign(0x020000A0, {0, 0x70, 0, 0}), 0x003A0060},
        // fire keys: mouse buttons stay, modifier keys become their HID usages
        {Assign(0x080000A4, {}, {3, 20, 0xF0, 0}), 0x0314F020},
        {Assign(0x080000A4, {}, {255, 5, 0xF6, 0}), 0xFF05F620},
        {Assign(0x080000A4, {}, {1, 5, 0xA0, 0}), 0x0105E120},
        {Assign(0x080000A4, {}, {1, 5, 0x5C, 0}), 0x0105E720},
        {Assign(0x080000A4, {}, {2, 9, 0x41, 0}), 0x02090420},
        // multimedia and application keys
        {Assign(0x03000021), 0x00010070},
        {Assign(0x03000025), 0x00000170},
        {Assign(0x04000028), 0x00001070},
        {Assign(0x04000039), 0x40000070},
        {Assign(0x03000033), 0x01000070},
        // macros by their repeat mode
        {Assign(0x05000000, {}, {}, 0x111111), 0x00000190},
        {Assign(0x05000000, {}, {}, 0x222222), 0x00000290},
        {Assign(0x05000000, {}, {}, 0x333333), 0x00000490},
        {Assign(0x05000000, {}, {}, 0x444444), 0x00000090},
        // no device key code
        {Assign(0x01000016), kNoDeviceCode},
        {Assign(0x080000A3), kNoDeviceCode},
        {Assign(0x080000A5), kNoDeviceCode},
        {Assign(0x03000029), kNoDeviceCode},
        {Assign(0x0400002F), kNoDeviceCode},
        {Assign(0x03000040), kNoDeviceCode},
        {Assign(0x01000018), kNoDeviceCode},
        {Assign(0x09000011), kNoDeviceCode},
        {Assign(0x00000011), kNoDeviceCode},
        {Assign(0x010000A4, {}, {3, 20, 0xF0, 0}), kNoDeviceCode},  // fire only in 0x08
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyinfo_to_hardware_code(c.a), c.code) << std::hex << c.a.dwFunID;
}

TEST_F(KeyCodesTest, MissingMacroGivesNoCodeAndIsLogged) {
    LogInit(1);
    LogRecorder log;
    EXPECT_EQ(keyinfo_to_hardware_code(Assign(0x05000000, {}, {}, 0xABCDEF)), kNoDeviceCode);
    EXPECT_EQ(log.entries(),
              std::vector<std::string>{"keyinfo_to_hardware_code can't find macro id 0xabcdef"});
}

TEST(KeyCodeTable, VirtualKeysAndHidUsages) {
    EXPECT_EQ(VkToHid(0x41), 0x04);
    EXPECT_EQ(VkToHid(0x5A), 0x1D);
    EXPECT_EQ(VkToHid(0x30), 0x27);
    EXPECT_EQ(VkToHid(0xBD), 0x2D);
    EXPECT_EQ(VkToHid(0xBA), 0x33);
    EXPECT_EQ(VkToHid(0x2C), 0x46);
    EXPECT_EQ(VkToHid(0x60), 0x62);
    EXPECT_EQ(VkToHid(0x5C), 0xE7);
    // Enter and keypad Enter share a virtual-key code: it converts to Enter.
    EXPECT_EQ(VkToHid(0x0D), 0x28);
    EXPECT_EQ(HidToVk(0x58), 0x0D);
    EXPECT_EQ(HidToVk(0x28), 0x0D);
    EXPECT_EQ(VkToHid(0x10), 0);  // the generic Shift has no usage
    EXPECT_EQ(VkToHid(0xFF), 0);
    EXPECT_EQ(HidToVk(0x32), 0);  // the non-US # key is not paired
    EXPECT_EQ(HidToVk(0), 0);
    int paired = 0;
    for (int hid = 1; hid < 256; ++hid) {
        uint8_t vk = HidToVk(uint8_t(hid));
        if (vk == 0) continue;
        ++paired;
        if (hid != 0x58) {
            EXPECT_EQ(VkToHid(vk), hid) << hid;
        }
    }
    EXPECT_EQ(paired, 104);
}

TEST_F(KeyCodesTest, KeyNames) {
    TextTable.tc_click = u"Left";
    TextTable.tc_middle = u"Middle";
    struct Case {
        uint8_t vk;
        std::u16string name;
    } cases[] = {
        {0x08, u"Backspace"},
        {0x0D, u"Enter"},
        {0x2B, u"Enter"},
        {0x14, u"CapsLock"},
        {0x2C, u"PrintScreen"},
        {0x5D, u"App"},
        {0x60, u"Num 0"},
        {0x69, u"Num 9"},
        {0x6A, u"Num *"},
        {0x6C, u"\\"},
        {0x6F, u"Num /"},
        {0x70, u"F1"},
        {0x7B, u"F12"},
        {0x91, u"Scroll Lock"},
        {0xA5, u"R_Alt"},
        {0xF0, u"Left"},
        {0xF2, u"Middle"},
        {0xF1, u""},
        {0xFF, u""},
        {0x41, u"A"},
        {0x5A, u"Z"},
        {0x30, u"0"},
        {0xBD, u"-"},
        {0xC0, u"`"},
        {0xDE, u"'"},
        {0x7C, u""},
        {0x00, u""},
        {0xE9, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyName(c.vk), c.name) << int(c.vk);
}

bool HaveXkbData() {
    return std::filesystem::exists("/usr/share/X11/xkb/symbols/us");
}

TEST_F(KeyCodesTest, KeyNamesFollowTheKeyboardLayout) {
    if (!HaveXkbData()) GTEST_SKIP() << "no XKB data";
    platform::SelectKeyboardLayout("us");
    EXPECT_EQ(platform::KeyboardLayoutSource(), "xkb:us");
    EXPECT_EQ(KeyName(0xBD), u"-");
    EXPECT_EQ(KeyName(0x41), u"A");
    EXPECT_EQ(KeyName(0xDC), u"\\");
    // German: the key right of 0 gives ß, the Y and Z keys swap, and ü is shown as a capital.
    platform::SelectKeyboardLayout("de");
    EXPECT_EQ(KeyName(0xBD), u"\u00DF");
    EXPECT_EQ(KeyName(0x59), u"Z");
    EXPECT_EQ(KeyName(0xDB), u"\u00DC");
    EXPECT_EQ(KeyName(0xBF), u"-");
    EXPECT_EQ(KeyName(0xC0), u"^");      // a dead key, named by its accent
    EXPECT_EQ(KeyName(0x0D), u"Enter");  // named keys never ask the layout
}

TEST_F(KeyCodesTest, ComboTextOrdersTheModifiers) {
    EXPECT_EQ(ComboText(0x03, 0x41, 0), u"L-Ctrl + L-Shift + A");
    EXPECT_EQ(ComboText(0xFF, 0, 0),
              u"L-Ctrl + L-Alt + L-Shift + L-Win + R-Ctrl + R-Alt + R-Shift + R-Win");
    EXPECT_EQ(ComboText(0x40, 0x70, 0x0D), u"R-Alt + F1 + Enter");
    EXPECT_EQ(ComboText(0, 0, 0x41), u"A");
    EXPECT_EQ(ComboText(0, 0, 0), u"");
}

TEST_F(KeyCodesTest, AssignmentLabels) {
    TextTable.tc_msg25 = u"Macro";
    TextTable.tc_singlekey = u"Key";
    TextTable.tc_combokey = u"Combo";
    TextTable.tc_fire = u"Fire";
    TextTable.tc_click = u"Left";
    TextTable.tc_msg30 = u"Button 7";
    TextTable.tc_dpiadd = u"DPI+";
    TextTable.tc_kbmedia_stop = u"Browser";
    TextTable.tc_back = u"Back";
    TextTable.tc_three = u"Triple";
    TextTable.tc_key_off = u"Off";
    AddMacro(0x010203, 0, u"Build order");
    struct Case {
        KeyAssignment a;
        std::u16string text;
    } cases[] = {
        {Assign(0x05000000, {}, {}, 0x010203), u"Macro - Build order"},
        {Assign(0x05000000, {}, {}, 0x999999), u""},
        {Assign(0x020000A0, {0, 0x41, 0, 0}), u"Key - A"},
        {Assign(0x020000A1, {0x01, 0x41, 0, 0}), u"Combo - L-Ctrl + A"},
        {Assign(0x020000A1, {0, 0x41, 0x42, 0}), u"Combo - A + B"},
        {Assign(0x080000A4, {}, {3, 20, 0xF0, 0}), u"Fire - Left"},
        {Assign(0x080000A4, {}, {3, 20, 0xF6, 0}), u"Fire - Button 7"},
        {Assign(0x080000A4, {}, {3, 20, 0x41, 0}), u"Fire - A"},
        {Assign(0x010000A4, {}, {3, 20, 0x70, 0}), u"Fire - F1"},
        {Assign(0x080000A8), u"DPI+"},
        {Assign(0x08000017), u"Triple"},
        {Assign(0x03000039), u"Browser"},
        {Assign(0x04000035), u"Back"},
        {Assign(0x01000015), u"Back"},
        {Assign(0x0A0000A8), u"DPI+"},  // labels go by the code, whatever the category
        {Assign(0x0300002A), u""},
        {Assign(0x08000000), u""},
        {Assign(0), u"Off"},  // no function: the mouse gets the switched-off code
    };
    for (const Case& c : cases)
        EXPECT_EQ(AssignmentText(c.a), c.text) << std::hex << c.a.dwFunID;
}

TEST_F(KeyCodesTest, ConvertKeyModeOfTheDefaults) {
    uint32_t matrix[kKeysPerMode];
    ConvertKeyMode(DefaultKeyTable, matrix);
    const uint32_t expected[] = {0xF011, 0xF112, 0xF213, 0xF414, 0xF315,
                                 0x0046, 0x0137, 0x0258, 0x0159, 0x015A};
    EXPECT_TRUE(std::equal(std::begin(matrix), std::end(matrix), std::begin(expected)));
}

TEST_F(KeyCodesTest, ConvertKeyModePlacesByTheDefaultTableAndReportsBadFunctions) {
    KeyAssignment keys[kKeysPerMode] = {};
    keys[0] = Assign(0x01000011);
    keys[0].MatrixPos = 0x7FFFFFFF;  // a damaged stored position is never used
    uint32_t matrix[kKeysPerMode];
    {
        MessageBoxRecorder boxes;
        ConvertKeyMode(keys, matrix);
        EXPECT_TRUE(boxes.boxes().empty());
    }
    const uint32_t onlyLeft[] = {0xF011, 0x152, 0x153, 0x154, 0x155,
                                 0x156,  0x157, 0x158, 0x159, 0x15A};
    EXPECT_TRUE(std::equal(std::begin(matrix), std::end(matrix), std::begin(onlyLeft)));

    keys[3] = Assign(0x080000A3);                    // no device code
    keys[4] = Assign(0x05000000, {}, {}, 0x123456);  // macro that is gone
    MessageBoxRecorder boxes;
    ConvertKeyMode(keys, matrix);
    EXPECT_EQ(boxes.boxes(), (std::vector<RecordedBox>{{"Invaild key code", "Error"},
                                                       {"Invaild key code", "Error"}}));
    EXPECT_EQ(matrix[3], 0x154u);
    EXPECT_EQ(matrix[4], 0x155u);

    // Positions outside 1..10 in the sensor's key descriptors drop the code; the slot keeps
    // the code of an unassigned button.
    DefaultKeyTable[0].MatrixPos = 11;
    DefaultKeyTable[1].MatrixPos = 0;
    keys[1] = Assign(0x01000013);
    ConvertKeyMode(keys, matrix);
    EXPECT_EQ(matrix[0], 0x151u);
    EXPECT_EQ(matrix[1], 0x152u);
    DefaultKeyTable[2].MatrixPos = 1;  // two buttons on one position: the later one wins
    keys[2] = Assign(0x01000012);
    ConvertKeyMode(keys, matrix);
    EXPECT_EQ(matrix[0], 0xF211u);
}

}  // namespace
}  // namespace velmar::test
