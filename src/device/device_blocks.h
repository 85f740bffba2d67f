#pragma once
// The mouse's data blocks as the program and velmar-sim show them: the 153-byte general block
// (feature report 4), the 1151-byte key block (feature report 6) and the 5-byte input report 7.
// The six password bytes are never shown: hex dumps print them as "**".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "config/options.h"

namespace velmar {

constexpr size_t kGeneralBlockSize = 153;
constexpr size_t kKeyBlockSize = 1151;
constexpr size_t kInputReportSize = 5;
constexpr size_t kPasswordSize = 6;
constexpr size_t kGeneralPasswordOffset = 147;  // bytes 147 to 152 of the general block
constexpr size_t kKeyPasswordOffset = 1145;     // the key block's copy, bytes 1145 to 1150
constexpr size_t kMacroSlots = 8;
constexpr size_t kMacroSlotSize = 128;
constexpr size_t kKeyMatrixCount = 3;
constexpr size_t kKeyMatrixEntries = 10;
constexpr uint8_t kGeneralReportId = 4;
constexpr uint8_t kKeyReportId = 6;
constexpr uint8_t kInputReportId = 7;

struct GeneralBlockInfo {
    int ReportRateCode = 0;  // high four bits of byte 7
    int StageCount = 0;      // low four bits of byte 70
    int SensorType = 0;      // high four bits of byte 71
    int SensorCode = 0;      // GetSenosr(SensorType)
    bool XYSeparate = false;
    uint8_t DpiCodes[6] = {};   // bytes 73 to 78: position in the DPI list, bit 7 = disabled
    uint8_t YDpiCodes[6] = {};  // bytes 81 to 86
    uint8_t Lighting[4] = {};   // bytes 92 to 95
    COLORREF Colours[6] = {};   // bytes 99 to 116, red, green, blue per stage
    std::optional<bool> PasswordMatches;  // against a configured password; none without one
};

struct KeyBlockInfo {
    int KeyMode = 0;  // byte 1024: the key mode + 1
    uint32_t Matrix[kKeyMatrixCount][kKeyMatrixEntries] = {};
    bool PasswordCopyMatches = false;  // bytes 1145 to 1150 against the general block's
};

using GeneralBlock = std::span<const uint8_t, kGeneralBlockSize>;
using KeyBlock = std::span<const uint8_t, kKeyBlockSize>;

// Decodes the general block; password is the configured one (null or all zero: none).
GeneralBlockInfo DecodeGeneralBlock(GeneralBlock block, const uint8_t* password);
KeyBlockInfo DecodeKeyBlock(KeyBlock key, GeneralBlock general);

// The bytes as lower-case hex pairs separated by blanks, with the password bytes at
// [passwordOffset, passwordOffset + 6) shown as "**".
std::string MaskedHex(std::span<const uint8_t> bytes, size_t passwordOffset);

// The decoded general block as the command-line tools print it.
nlohmann::ordered_json GeneralBlockJson(GeneralBlock block, const uint8_t* password);
nlohmann::ordered_json KeyBlockJson(KeyBlock key, GeneralBlock general);

// Message 2027's wParam: bytes 1 to 4 of input report 7, byte 1 lowest.
uint32_t InputReportWParam(std::span<const uint8_t, kInputReportSize> report);

}  // namespace velmar
