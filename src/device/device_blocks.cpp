#include "device/device_blocks.h"

#include <cstring>

#include "config/sensors.h"

namespace velmar {

namespace {
bool IsPassword(const uint8_t* password) {
    if (!password) return false;
    for (size_t i = 0; i < kPasswordSize; ++i)
        if (password[i]) return true;
    return false;
}

std::string Hex(std::span<const uint8_t> bytes) {
    return MaskedHex(bytes, SIZE_MAX);
}
}  // namespace

GeneralBlockInfo DecodeGeneralBlock(GeneralBlock b, const uint8_t* password) {
    GeneralBlockInfo info;
    info.ReportRateCode = b[7] >> 4;
    info.StageCount = b[70] & 0x0F;
    info.SensorType = b[71] >> 4;
    info.SensorCode = GetSenosr(info.SensorType);
    info.XYSeparate = (b[71] & 0x01) != 0;
    for (int i = 0; i < 6; ++i) {
        info.DpiCodes[i] = b[73 + i];
        info.YDpiCodes[i] = b[81 + i];
        info.Colours[i] = COLORREF(b[99 + 3 * i]) | COLORREF(b[100 + 3 * i]) << 8 |
                          COLORREF(b[101 + 3 * i]) << 16;
    }
    std::memcpy(info.Lighting, &b[92], 4);
    if (IsPassword(password))
        info.PasswordMatches =
            std::memcmp(&b[kGeneralPasswordOffset], password, kPasswordSize) == 0;
    return info;
}

KeyBlockInfo DecodeKeyBlock(KeyBlock key, GeneralBlock general) {
    KeyBlockInfo info;
    info.KeyMode = key[1024];
    for (size_t m = 0; m < kKeyMatrixCount; ++m)
        for (size_t e = 0; e < kKeyMatrixEntries; ++e) {
            const uint8_t* p = &key[1025 + 40 * m + 4 * e];
            info.Matrix[m][e] =
                uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
    info.PasswordCopyMatches =
        std::memcmp(&key[kKeyPasswordOffset], &general[kGeneralPasswordOffset], kPasswordSize) == 0;
    return info;
}

std::string MaskedHex(std::span<const uint8_t> bytes, size_t passwordOffset) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.empty() ? 0 : bytes.size() * 3 - 1, ' ');
    for (size_t i = 0; i < bytes.size(); ++i) {
        char* pair = &out[i * 3];
        if (passwordOffset != SIZE_MAX && i >= passwordOffset &&
            i < passwordOffset + kPasswordSize) {
            pair[0] = pair[1] = '*';
        } else {
            pair[0] = kDigits[bytes[i] >> 4];
            pair[1] = kDigits[bytes[i] & 15];
        }
    }
    return out;
}

nlohmann::ordered_json GeneralBlockJson(GeneralBlock block, const uint8_t* password) {
    using json = nlohmann::ordered_json;
    GeneralBlockInfo info = DecodeGeneralBlock(block, password);
    auto bytes = [](const uint8_t* p, size_t n) { return json(std::vector<int>(p, p + n)); };
    return json{
        {"ReportRateCode", info.ReportRateCode},
        {"StageCount", info.StageCount},
        {"SensorType", info.SensorType},
        {"SensorCode", info.SensorCode},
        {"XYSeparate", info.XYSeparate},
        {"DpiCodes", bytes(info.DpiCodes, 6)},
        {"YDpiCodes", bytes(info.YDpiCodes, 6)},
        {"Lighting", bytes(info.Lighting, 4)},
        {"Colours", json(std::vector<COLORREF>(info.Colours, info.Colours + 6))},
        {"PasswordMatches", info.PasswordMatches ? json(*info.PasswordMatches) : json(nullptr)},
        {"hex", MaskedHex(block, kGeneralPasswordOffset)},
    };
}

nlohmann::ordered_json KeyBlockJson(KeyBlock key, GeneralBlock general) {
    using json = nlohmann::ordered_json;
    KeyBlockInfo info = DecodeKeyBlock(key, general);
    json matrix = json::array();
    for (const auto& m : info.Matrix)
        matrix.push_back(std::vector<uint32_t>(std::begin(m), std::end(m)));
    json macros = json::array();
    for (size_t slot = 0; slot < kMacroSlots; ++slot)
        macros.push_back(Hex(key.subspan(slot * kMacroSlotSize, kMacroSlotSize)));
    return json{
        {"KeyMode", info.KeyMode},
        {"Matrix", matrix},
        {"Macros", macros},
        {"PasswordCopyMatches", info.PasswordCopyMatches},
        {"hex", MaskedHex(key, kKeyPasswordOffset)},
    };
}

uint32_t InputReportWParam(std::span<const uint8_t, kInputReportSize> r) {
    return uint32_t(r[1]) | uint32_t(r[2]) << 8 | uint32_t(r[3]) << 16 | uint32_t(r[4]) << 24;
}

}  // namespace velmar
