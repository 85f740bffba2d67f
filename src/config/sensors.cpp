/*
 * Keeps a fixed DPI list and a built-in SensorCfg for each of eight sensor codes. It fills
 * SensorTable by copying each built-in record and laying that sensor's "SENSOR_xxxx" section of
 * the options file over it. LoadSensorConfigs then points pSensorCfg at the record whose code
 * equals AppOptions.Sensor, so that option must be set first. DPI values go to the mouse as codes:
 * their 1-based position in the fixed list. DPIALIAS values run parallel to that list. The lists
 * come only from the built-in table; the file picks stages from them but cannot change them.
 */
#include "config/sensors.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/options.h"
#include "platform/ini_file.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/utf.h"

namespace velmar {

SensorCfg SensorTable[kSensorCount];
SensorCfg* pSensorCfg = nullptr;

namespace {
constexpr int32_t kDpi5050[] = {500, 750, 1000, 1250, 1375, 1500, 1750, 2000, 2500, 2750};
constexpr int32_t kDpi3050[] = {500, 750, 1000, 1250, 1500, 1750, 2000, 2500, 3000, 3500, 4000};
constexpr int32_t kDpi9800[] = {500,  750,  1000, 1250, 1500, 1750, 2000, 2250, 2500, 2750, 3000,
                                3250, 3500, 3750, 4000, 4500, 5000, 6000, 7000, 8200, 16400};
constexpr int32_t kDpi3212[] = {500,  750,  1000, 1200, 1600, 2000, 2400, 3000,
                                3200, 3500, 4000, 4500, 5000, 5500, 6000, 7200};
constexpr int32_t kDpi3320[] = {500,  750,  1000, 1250, 1500, 1750, 2000, 2250, 2500,
                                2750, 3000, 3250, 3500, 4000, 4500, 5000, 6000, 7000};
constexpr int32_t kDpi3330[] = {500,  750,  1000, 1250, 1500, 1750, 2000, 2250, 2500, 2750,
                                3000, 3250, 3500, 4000, 4500, 5000, 6000, 7200, 14400};
constexpr int32_t kDpi3360[] = {500,  800,  1000, 1200, 1600, 2000, 2500, 2800,  3000,  3200, 3500,
                                4000, 4500, 5000, 6000, 7000, 8000, 9000, 10000, 12000, 24000};
constexpr int32_t kDpi3610[] = {400,  800,  1000, 1200, 1600, 2000, 2400,
                                2800, 3000, 3200, 4000, 4800, 5600, 6400};

// The order of kBuiltIn is the order of SensorTable: LoadSensorConfigs and BuiltInSensorCfg index
// both by the same i.
struct BuiltIn {
    int32_t code;
    std::span<const int32_t> dpiList;
    int32_t defaultDpi[kMaxStages];
};

constexpr BuiltIn kBuiltIn[kSensorCount] = {
    {0x5050, kDpi5050, {750, 1000, 1500, 2000, 2500, 2750}},
    {0x3050, kDpi3050, {750, 1000, 1500, 2000, 2500, 3000}},
    {0x9800, kDpi9800, {1000, 1500, 2000, 3000, 5000, 8200}},
    {0x3212, kDpi3212, {750, 1000, 1600, 2400, 3200, 7200}},
    {0x3320, kDpi3320, {750, 1000, 1500, 2000, 2500, 3500}},
    {0x3330, kDpi3330, {1000, 1500, 2000, 4000, 6000, 7200}},
    {0x3360, kDpi3360, {1000, 1600, 2000, 4000, 6000, 8000}},
    {0x3610, kDpi3610, {1000, 1600, 2000, 2400, 3000, 4000}},
};

constexpr int32_t kDefaultColours[kMaxStages] = {0x0000FF, 0xFF0000, 0x00FF00,
                                                 0xFF0080, 0x03C6FA, 0x6A03FA};

// Category | code << 8 | matrix position << 16.
constexpr int32_t Key(int category, int code, int position) {
    // Worked value: Key(0x01, 0x11, 1) is 0x011101, with the category in the low byte.
    return category | code << 8 | position << 16;
}
constexpr int32_t kDefaultKeys[kMaxKeys] = {
    Key(0x01, 0x11, 1), Key(0x01, 0x13, 2), Key(0x01, 0x12, 3), Key(0x01, 0x14, 4),
    Key(0x01, 0x15, 5), Key(0x08, 0xAA, 6), Key(0x08, 0x17, 7), Key(0x08, 0xA7, 8),
    Key(0x08, 0xA2, 9), Key(0x08, 0xA2, 10)};

constexpr int32_t kDefaultRates[kRateCount] = {0x125, 0x250, 0x500, 0x1000};
constexpr size_t kValueChars = 260;
constexpr int kMaxKeyCount = 8;  // programmable buttons a KM value may give
constexpr size_t kKeyValueChars = 49;

SensorCfg MakeBuiltIn(const BuiltIn& b) {
    SensorCfg cfg{};
    cfg.SensorCode = b.code;
    cfg.StageCount = kMaxStages;
    std::copy(std::begin(b.defaultDpi), std::end(b.defaultDpi), cfg.DefaultDpi);
    std::copy(std::begin(kDefaultColours), std::end(kDefaultColours), cfg.DefaultColour);
    cfg.DpiRowPitch = 62;
    cfg.ModeCount = 3;
    cfg.KeyCount = 8;
    std::copy(std::begin(kDefaultKeys), std::end(kDefaultKeys), cfg.KeyTable);
    cfg.KeyRowGap = 13;
    cfg.DefaultRate = 0x500;
    std::copy(std::begin(kDefaultRates), std::end(kDefaultRates), cfg.Rates);
    return cfg;
}

// The icon is Error only for the exact title "Error"; any other title gets Warning.
void Warn(const char16_t* text, const char16_t* title) {
    platform::ShowMessageBox(text, title,
                             std::u16string_view(title) == u"Error"
                                 ? platform::MessageIcon::Error
                                 : platform::MessageIcon::Warning);
}

// Reads K1..K10 into keys (which starts as the built-in table with entry 1 cleared). Gives the
// number of keys up to the first missing or empty one, malformed ones included.
int ReadKeyDescriptors(const platform::IniFile& file, std::u16string_view section,
                       int32_t (&keys)[kMaxKeys]) {
    std::copy(std::begin(kDefaultKeys), std::end(kDefaultKeys), keys);
    // A K1 that is given but malformed leaves 0 in entry 1. A malformed later key keeps its
    // built-in descriptor.
    keys[0] = 0;
    int read = 0;
    for (int n = 1; n <= kMaxKeys; ++n) {
        std::u16string name = u"K" + platform::ToUtf16(std::to_string(n));
        std::u16string text = file.GetString(section, name, u"", kKeyValueChars);
        // The first missing or empty key ends the scan: after a missing K2, K3 is never read.
        if (text.empty()) break;
        uint8_t bytes[3] = {};
        // Items are hex, three per key: "1,11,1" gives 0x011101. A malformed key still counts
        // toward the result.
        if (ParseNumberList(text, 16, 3, bytes) == 3)
            keys[n - 1] = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
        else
            Warn(u"Key value error", u"Error");
        ++read;
    }
    return read;
}

// Reads one sensor's section over its built-in record. False when MDNUM or KM is invalid.
bool ReadSensorSection(const platform::IniFile& file, SensorCfg& cfg) {
    char name[16];
    // The name uses the code's low 16 bits as four lowercase hex digits: 0x3050 reads section
    // "SENSOR_3050".
    std::snprintf(name, sizeof name, "SENSOR_%04x", unsigned(cfg.SensorCode) & 0xFFFF);
    const std::u16string section = platform::ToUtf16(name);
    auto readInt = [&](std::u16string_view key, int def) { return file.GetInt(section, key, def); };

    for (int i = 0; i < kRateCount; ++i) {
        std::u16string key = u"RATE" + platform::ToUtf16(std::to_string(i + 1));
        cfg.Rates[i] = readInt(key, kDefaultRates[i]);
    }
    cfg.DefaultRate = readInt(u"DR", 0x500);
    cfg.StageCount = readInt(u"DM", kMaxStages);
    cfg.DpiRowPitch = readInt(u"DPIH", 62);

    const std::span<const int32_t> list = GetSensorDpiList(cfg.SensorCode);
    int32_t stages[kMaxStages] = {};
    int count =
        ParseNumberList(file.GetString(section, u"DPI", u"", kValueChars), kMaxStages, stages);
    // A count other than DM keeps the built-in stages the record started with. When it matches,
    // it lies within 0..6, and stages past it stay zero.
    if (count == cfg.StageCount) {
        // With DM 0 and no DPI key, both counts are 0 and match, so every stage is cleared.
        std::fill(std::begin(cfg.DefaultDpi), std::end(cfg.DefaultDpi), 0);
        for (int i = 0; i < count; ++i) {
            // A stage outside the sensor's list only warns. The value is stored anyway, and
            // DpiToCode later gives it 0.
            if (std::find(list.begin(), list.end(), stages[i]) == list.end())
                Warn(u"Wrong dpi value", u"Warning");
            cfg.DefaultDpi[i] = stages[i];
        }
    }

    uint8_t rgb[3 * kMaxStages] = {};
    int colours =
        ParseNumberList(file.GetString(section, u"DC", u"", kValueChars), 10, 3 * kMaxStages, rgb);
    // At most six stages can have their three colour values; a larger DM never matches (and
    // three times it could overflow).
    if (cfg.StageCount >= 1 && cfg.StageCount <= kMaxStages && colours == 3 * cfg.StageCount) {
        // DC items are decimal, three per stage. With DM 2, "255,0,0,0,0,255" gives 0x0000FF and
        // 0xFF0000. Any other count keeps all six built-in colours.
        for (int i = 0; i < cfg.StageCount; ++i)
            cfg.DefaultColour[i] = rgb[3 * i] | rgb[3 * i + 1] << 8 | rgb[3 * i + 2] << 16;
    }

    std::u16string aliasText = file.GetString(section, u"DPIALIAS", u"", kValueChars);
    if (!aliasText.empty()) {
        int32_t aliases[kMaxAliases] = {};
        int n = ParseNumberList(aliasText, kMaxAliases, aliases);
        // The alias count must equal the list length, 11 for 0x3050. When it does, all 25 slots
        // are copied; the unused ones are zero, which is where DpiAliasOf stops.
        if (n != int(list.size()))
            Warn(u"Wrong dpi alias num", u"Warning");
        else
            std::copy(std::begin(aliases), std::end(aliases), cfg.DpiAlias);
    }

    cfg.KeyRowGap = readInt(u"KEYH", 13);

    // Any MDNUM other than 3, 6 or 9 fails this section, and with it LoadSensorConfigs.
    switch (readInt(u"MDNUM", 9)) {
        case 3:
            cfg.ModeCount = 1;
            break;
        case 6:
            cfg.ModeCount = 2;
            break;
        case 9:
            cfg.ModeCount = 3;
            break;
        default:
            return false;
    }

    int km = readInt(u"KM", 16);
    // KM is twice the key count: 16 gives 8 keys. An odd value, 0, a negative value or anything
    // above 16 fails.
    if (km % 2 != 0 || km / 2 < 1 || km / 2 > kMaxKeyCount) return false;
    cfg.KeyCount = km / 2;

    int32_t keys[kMaxKeys];
    int keysRead = ReadKeyDescriptors(file, section, keys);
    // With no K1, the built-in key table stays whole. Otherwise all ten entries, read or
    // defaulted, replace it, even when fewer than KeyCount were given.
    if (keysRead > 0) {
        if (keysRead < cfg.KeyCount) Warn(u"Key num to small", u"Error");
        std::copy(std::begin(keys), std::end(keys), cfg.KeyTable);
    }
    return true;
}
}  // namespace

const SensorCfg& BuiltInSensorCfg(int index) {
    static const auto table = [] {
        std::array<SensorCfg, kSensorCount> t{};
        for (int i = 0; i < kSensorCount; ++i)
            t[i] = MakeBuiltIn(kBuiltIn[i]);
        return t;
    }();
    return table[index];
}

void ResetSensorTable() {
    // Zeroed records carry SensorCode 0, which SelectSensor never matches.
    std::memset(SensorTable, 0, sizeof SensorTable);
    pSensorCfg = nullptr;
}

bool LoadSensorConfigs(const platform::IniFile& file) {
    for (int i = 0; i < kSensorCount; ++i) {
        SensorTable[i] = BuiltInSensorCfg(i);
        // A failing section stops the loop. Later records and pSensorCfg stay as they were before
        // the call, which after ReadOptions means zeroed and null.
        if (!ReadSensorSection(file, SensorTable[i])) return false;
    }
    SelectSensor(AppOptions.Sensor);
    if (!pSensorCfg) {
        Warn(u"pSensorCfg is null", u"Warning");
        return false;
    }
    return true;
}

std::span<const int32_t> GetSensorDpiList(int sensorCode) {
    // This searches the built-in table, not SensorTable, so the lists are available whatever state
    // the loaded table is in.
    for (const BuiltIn& b : kBuiltIn)
        if (b.code == sensorCode) return b.dpiList;
    return {};
}

int DpiToCode(int sensorCode, int dpi) {
    std::span<const int32_t> list = GetSensorDpiList(sensorCode);
    auto it = std::find(list.begin(), list.end(), dpi);
    // Worked value: for 0x3050, 1000 is third in the list and gives 3; 800 is absent and gives 0.
    return it == list.end() ? 0 : int(it - list.begin()) + 1;
}

int DpiAliasOf(int dpi) {
    if (!pSensorCfg) return 0;
    std::span<const int32_t> list = GetSensorDpiList(pSensorCfg->SensorCode);
    // Aliases pair with list entries by index. The walk ends at the first zero alias or past the
    // end of the list. For 0x3050, a dpi of 750 returns DpiAlias[1].
    for (size_t i = 0; i < size_t(kMaxAliases); ++i) {
        if (pSensorCfg->DpiAlias[i] == 0 || i >= list.size()) return 0;
        if (list[i] == dpi) return pSensorCfg->DpiAlias[i];
    }
    return 0;
}

int GetSenosr(int type) {
    // This order differs from the table order: type 4 gives 0x3320 and type 8 gives 0x3212. Each
    // call is logged, including a 0 for an unknown type.
    static constexpr int kCodes[] = {0x5050, 0x3050, 0x9800, 0x3320,
                                     0x3330, 0x3360, 0x3610, 0x3212};
    int code = (type >= 1 && type <= 8) ? kCodes[type - 1] : 0;
    Log("GetSenosr: nSensor=0x%x, nValue=%d", code, type);
    return code;
}

void SelectSensor(int sensorCode) {
    // The option is set even when no record matches, which leaves pSensorCfg null.
    AppOptions.Sensor = sensorCode;
    pSensorCfg = nullptr;
    for (SensorCfg& cfg : SensorTable)
        if (cfg.SensorCode == sensorCode && sensorCode != 0) pSensorCfg = &cfg;
}

int UsableStageCount(const SensorCfg& cfg) {
    return std::clamp(cfg.StageCount, 0, kMaxStages);
}

bool SensorHasXYSplit(int sensorCode) {
    return sensorCode == 0x9800 || sensorCode == 0x3360;
}

int OfferedRateCount(const SensorCfg& cfg) {
    int count = 0;
    // Counting stops at the first zero: Rates {0x125, 0x250, 0, 0x1000} offer 2.
    while (count < kRateCount && cfg.Rates[count] != 0)
        ++count;
    return count;
}

}  // namespace velmar
