/*
 * Tests decoding of the general and key blocks read from the mouse, their hex and JSON dumps with
 * the password bytes masked, and the packing of an input report into a WPARAM. SampleGeneral puts
 * known bytes at fixed offsets of an otherwise zeroed general block. The tests then expect those
 * values back from DecodeGeneralBlock, DecodeKeyBlock and the JSON helpers.
 */
#include "device/device_blocks.h"

#include <gtest/gtest.h>

#include <array>

namespace velmar::test {
namespace {

std::array<uint8_t, kGeneralBlockSize> SampleGeneral() {
    std::array<uint8_t, kGeneralBlockSize> g{};
    g[7] = 0x3C;
    g[70] = 0x95;
    g[71] = 0x71;  // sensor type 7, X and Y separate
    // These are six DPI codes at offsets 73 to 78, so the last one, 0x8E, is expected back as
    // DpiCodes[5].
    const uint8_t dpi[] = {0x01, 0x02, 0x05, 0x06, 0x0B, 0x8E};
    std::copy(std::begin(dpi), std::end(dpi), g.begin() + 73);
    g[81] = 0x03;
    g[92] = 0x21;
    g[95] = 0x50;
    g[99] = 0x11;  // stage 1: red 0x11, green 0x22, blue 0x33
    g[100] = 0x22;
    g[101] = 0x33;
    g[116] = 0xFF;  // stage 6 blue
    const uint8_t psd[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};
    std::copy(std::begin(psd), std::end(psd), g.begin() + 147);
    return g;
}

TEST(DeviceBlocks, GeneralBlockDecodes) {
    auto g = SampleGeneral();
    const uint8_t same[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};
    const uint8_t other[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x03};
    const uint8_t none[6] = {};
    // The password check gives three results. Equal bytes give true, and a change in the last byte
    // gives false. An all-zero buffer or nullptr gives an empty optional.
    GeneralBlockInfo info = DecodeGeneralBlock(g, same);
    EXPECT_EQ(info.ReportRateCode, 3);
    EXPECT_EQ(info.StageCount, 5);
    EXPECT_EQ(info.SensorType, 7);
    EXPECT_EQ(info.SensorCode, 0x3610);
    EXPECT_TRUE(info.XYSeparate);
    EXPECT_EQ(info.DpiCodes[5], 0x8E);
    EXPECT_EQ(info.YDpiCodes[0], 0x03);
    EXPECT_EQ(info.Lighting[0], 0x21);
    // Each stage colour is three bytes from offset 99, packed with red lowest. So 0x11, 0x22, 0x33
    // becomes 0x332211. Stage 6 starts at 99 + 5*3 = 114, so blue 0xFF at 116 becomes 0xFF0000.
    EXPECT_EQ(info.Colours[0], 0x332211u);
    EXPECT_EQ(info.Colours[5], 0xFF0000u);
    EXPECT_EQ(info.PasswordMatches, true);
    EXPECT_EQ(DecodeGeneralBlock(g, other).PasswordMatches, false);
    EXPECT_FALSE(DecodeGeneralBlock(g, none).PasswordMatches.has_value());
    EXPECT_FALSE(DecodeGeneralBlock(g, nullptr).PasswordMatches.has_value());
}

TEST(DeviceBlocks, HexNeverShowsThePassword) {
    auto g = SampleGeneral();
    // Each byte becomes two lowercase hex digits followed by a space, with none after the last
    // byte, which gives size*3-1 characters. The password bytes become "**", so byte 147 starts at
    // character 147*3.
    std::string hex = MaskedHex(g, kGeneralPasswordOffset);
    EXPECT_EQ(hex.size(), kGeneralBlockSize * 3 - 1);
    EXPECT_EQ(hex.substr(147 * 3), "** ** ** ** ** **");
    EXPECT_EQ(hex.substr(0, 24), "00 00 00 00 00 00 00 3c ");
    EXPECT_EQ(hex.find("de"), std::string::npos);
    nlohmann::ordered_json j = GeneralBlockJson(g, nullptr);
    EXPECT_EQ(j["hex"], hex);
    EXPECT_TRUE(j["PasswordMatches"].is_null());
    // The password must not leak into the JSON as decimal numbers either.
    EXPECT_EQ(j.dump().find("222"), std::string::npos);  // 0xDE in decimal

    std::array<uint8_t, kKeyBlockSize> key{};
    // The key block holds its own password copy at kKeyPasswordOffset, and that copy is masked in
    // its hex dump too.
    std::copy(g.begin() + 147, g.begin() + 153, key.begin() + kKeyPasswordOffset);
    std::string keyHex = KeyBlockJson(key, g)["hex"];
    EXPECT_EQ(keyHex.substr(1145 * 3), "** ** ** ** ** **");
}

TEST(DeviceBlocks, KeyBlockDecodes) {
    auto g = SampleGeneral();
    std::array<uint8_t, kKeyBlockSize> key{};
    key[0] = 0x01;     // macro slot 1
    key[128] = 0x02;   // macro slot 2
    key[1024] = 3;     // key mode 2
    // Each mode has ten 4-byte entries, starting at 1025, 1065 and 1105, with the low two bytes
    // read little-endian. So 0x11 and 0xF0 give 0xF011, and 0x52 and 0x01 at 1109 give
    // Matrix[2][1] = 0x152.
    key[1025] = 0x11;  // mode 1, entry 1: 0xF011
    key[1026] = 0xF0;
    key[1065 + 36] = 0x5A;  // mode 2, entry 10
    key[1105 + 4] = 0x52;   // mode 3, entry 2
    key[1106 + 4] = 0x01;
    KeyBlockInfo info = DecodeKeyBlock(key, g);
    EXPECT_EQ(info.KeyMode, 3);
    EXPECT_EQ(info.Matrix[0][0], 0xF011u);
    EXPECT_EQ(info.Matrix[1][9], 0x5Au);
    EXPECT_EQ(info.Matrix[2][1], 0x152u);
    // This stays false until the key block's copy equals general bytes 147 to 152.
    EXPECT_FALSE(info.PasswordCopyMatches);
    std::copy(g.begin() + 147, g.begin() + 153, key.begin() + kKeyPasswordOffset);
    EXPECT_TRUE(DecodeKeyBlock(key, g).PasswordCopyMatches);
    nlohmann::ordered_json j = KeyBlockJson(key, g);
    ASSERT_EQ(j["Macros"].size(), 8u);
    EXPECT_EQ(j["Macros"][1].get<std::string>().substr(0, 6), "02 00 ");
    EXPECT_EQ(j["Matrix"][0][0], 0xF011);
}

TEST(DeviceBlocks, InputReportWParamHasByteOneLowest) {
    // Bytes 1 to 4 are packed little-endian, so 0x80, 0x31, 0x05, 0x05 give 0x05053180. Byte 0
    // (0x07) is not part of the value.
    const uint8_t report[5] = {0x07, 0x80, 0x31, 0x05, 0x05};
    EXPECT_EQ(InputReportWParam(std::span<const uint8_t, 5>(report)), 0x05053180u);
}

}  // namespace
}  // namespace velmar::test
