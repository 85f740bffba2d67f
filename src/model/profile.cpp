/*
 * Builds and resets profile records and holds the state they share: DefaultKeyTable, ProfileList
 * and pFile. BuildDefaultKeyTable turns the current pSensorCfg into one row of ten default
 * buttons. NewProfile, ResetProfile and RebaseProfiles copy that row into all three key modes, so
 * it has to be built before they run. A reset clears whole byte ranges of the record, chosen by
 * field offsets, and then writes the defaults back; it reads pSensorCfg and AppOptions.Sensor. The
 * lighting-mode and pointer-value tables are shared with the profile check and the button page.
 */
#include "model/profile.h"

#include <algorithm>
#include <cstring>

#include "config/options.h"
#include "config/sensors.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace velmar {

KeyAssignment DefaultKeyTable[kKeysPerMode];
ProfileListType ProfileList;
ProfileData* pFile = nullptr;

namespace {
constexpr int kKeyLeft = 90;
constexpr int kKeyTop = 116;
constexpr int kKeyRight = 224;
constexpr int kKeyHeight = 30;

// Clears the bytes [from, to] of a record, both ends counted.
void ClearBytes(ProfileData& profile, size_t from, size_t to) {
    // Both ends are counted, so the size is to - from + 1. For example, clearing from reserved1
    // (offset 8) to Name - 1 (527) zeroes 520 bytes.
    std::memset(reinterpret_cast<uint8_t*>(&profile) + from, 0, to - from + 1);
}

// A code of 0 never matches, even if a table entry holds 0, so 0 always means that no sensor is
// known.
const SensorCfg* FindSensorCfg(int sensorCode) {
    for (const SensorCfg& cfg : SensorTable)
        if (cfg.SensorCode == sensorCode && sensorCode != 0) return &cfg;
    return nullptr;
}

// Overwrites every assignment of every key mode, macro identities included.
void CopyDefaultKeys(ProfileData& profile) {
    for (auto& mode : profile.Key)
        std::copy(std::begin(DefaultKeyTable), std::end(DefaultKeyTable), mode);
}

// The lighting page sets the parameters a mode lacks to 0. The second mode's parameter is a
// brightness of 1 to 10 when fixed on, a breathing period of 1 to 5, a neon speed of 1 to 15.
constexpr LightingMode kSwModes[] = {
    {1, "No effect", 0, 0},
    {2, "RGB effect", 0, 0},
    {4, "Neon", 10, 10},
    {8, "FixedOn", 10, 0},
};
constexpr LightingMode kNrModes[] = {
    {2, "Breathe", 5, 0},
    {4, "Neon", 15, 0},
    {8, "FixedOn", 10, 0},
};

// The pointer speeds the desktop knows, one per stop: eleven stops, so the fastest one, 20, has
// a stop of its own and a stored 20 is shown and stored again as 20.
constexpr int kPointerSpeeds[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
// Ten values from 200 to 830 in steps of 70; the default of 550 is the sixth.
constexpr int kDoubleClickTimes[] = {200, 270, 340, 410, 480, 550, 620, 690, 760, 830};

// A mode missing from the table logs as empty text, so the format never gets a null string.
const char* ModeName(const LightingMode* mode) {
    return mode ? mode->name : "";
}
}  // namespace

std::span<const int> PointerSpeedValues() {
    return kPointerSpeeds;
}

std::span<const int> DoubleClickTimeValues() {
    return kDoubleClickTimes;
}

std::span<const LightingMode> SwLightingModes() {
    return kSwModes;
}

std::span<const LightingMode> NrLightingModes() {
    return kNrModes;
}

const LightingMode* FindSwLightingMode(int mode) {
    for (const LightingMode& m : kSwModes)
        if (m.mode == mode) return &m;
    return nullptr;
}

const LightingMode* FindNrLightingMode(int mode) {
    for (const LightingMode& m : kNrModes)
        if (m.mode == mode) return &m;
    return nullptr;
}

void BuildDefaultKeyTable() {
    std::memset(DefaultKeyTable, 0, sizeof DefaultKeyTable);
    // Without a sensor configuration the table stays all zero, so every button gets function 0.
    if (!pSensorCfg) return;
    const int gap = pSensorCfg->KeyRowGap;
    for (int k = 0; k < kKeysPerMode; ++k) {
        const uint32_t descriptor = uint32_t(pSensorCfg->KeyTable[k]);
        KeyAssignment& key = DefaultKeyTable[k];
        // The descriptor's low byte becomes the category in the high byte, and its second byte
        // becomes the code. For example, descriptor 0x030201 gives dwFunID 0x01000002 and
        // MatrixPos 3.
        key.dwFunID = (descriptor & 0xFF) * 0x1000000u + ((descriptor >> 8) & 0xFF);
        key.rcKey[0] = kKeyLeft;
        // Rows are stacked down the page. With a gap of 4, button k = 2 has top 116 + 2 * 34 = 184
        // and bottom 214.
        key.rcKey[1] = kKeyTop + k * (gap + kKeyHeight);
        key.rcKey[2] = kKeyRight;
        key.rcKey[3] = key.rcKey[1] + kKeyHeight;
        key.MatrixPos = int32_t((descriptor >> 16) & 0xFF);
    }
}

uint32_t NewTimeId() {
    platform::Sleep(10);
    const platform::LocalTimeValue t = platform::LocalTime();
    // Packs hour % 16 into 4 bits, minute and second into 6 bits each, and millisecond % 256 into
    // 8, for at most 24 bits. For example, 13:45:30.500 gives (53248 + 2880 + 30) * 256 + 244 =
    // 14376692.
    return uint32_t(((t.hour % 16) * 4096 + t.minute * 64 + t.second) * 256 + t.millisecond % 256);
}

// A linear search that returns the first match.
ProfileData* FindProfile(uint32_t id) {
    for (auto& profile : ProfileList)
        if (profile->Id == id) return profile.get();
    return nullptr;
}

// The record is zeroed first, so the reserved and unused bytes are 0 before ResetProfile fills in
// the keys and settings.
bool NewProfile(ProfileData* out) {
    if (!out) return false;
    std::memset(out, 0, sizeof *out);
    out->Magic = kProfileMagic;
    // The wait inside NewTimeId keeps identities drawn one after the other apart, but not from
    // those of stored profiles made on another day; 0 would mark the slot empty.
    uint32_t id;
    do {
        id = NewTimeId();
    } while (id == 0 || FindProfile(id));
    out->Id = id;
    ResetProfile(*out);
    std::memset(out->Name, 0, sizeof out->Name);
    return true;
}

// Keeps Magic, Id and Name. The second range runs up to Key - 1, so it also clears KeyMode back to
// 0.
void ResetProfile(ProfileData& profile) {
    ClearBytes(profile, offsetof(ProfileData, reserved1), offsetof(ProfileData, Name) - 1);
    ClearBytes(profile, offsetof(ProfileData, reserved2), offsetof(ProfileData, Key) - 1);
    CopyDefaultKeys(profile);
    ResetProfileSettings(profile);
}

void ResetProfileSettings(ProfileData& profile) {
    // Clears everything from ReportRate to the record's end (WinMouse, DPI, lighting, reserved3
    // and Sensor); the key assignments stay.
    ClearBytes(profile, offsetof(ProfileData, ReportRate), sizeof(ProfileData) - 1);
    profile.ReportRate = pSensorCfg ? pSensorCfg->DefaultRate : 0;
    // For a sensor code the table lacks, the stages stay as zeroed just above: X of 0 and every
    // stage enabled.
    ApplySensorDefaults(profile, AppOptions.Sensor);
    profile.swRGB.Mode = 2;
    profile.swRGB.Parameter1 = 0;
    profile.swRGB.Parameter2 = 0;
    profile.nrRGB.Mode = 2;
    profile.nrRGB.Fixed = kNrRgbFixed;
    profile.nrRGB.Parameter = 1;
    // In field order: 3 wheel lines, 550 ms double-click time, pointer speed 10, enhanced
    // precision on, no trails.
    profile.WinMouse = {3, 550, 10, 1, 0};
}

// Y is left alone; clearing XYSeparate means only X is used. Sensor is stored even for a code the
// table lacks.
void ApplySensorDefaults(ProfileData& profile, int sensorCode) {
    // A code the sensor table does not hold has no stages to copy: the stages stay as they are.
    if (const SensorCfg* cfg = FindSensorCfg(sensorCode)) {
        for (int i = 0; i < kDpiStages; ++i) {
            profile.DPI[i].X = cfg->DefaultDpi[i];
            profile.DPI[i].Color = uint32_t(cfg->DefaultColour[i]);
            profile.DPI[i].bDisable = 0;
        }
    }
    profile.XYSeparate = 0;
    profile.Sensor = sensorCode;
}

// Copies whatever DefaultKeyTable holds at the time of the call into every profile. Lighting,
// pointer settings and names are kept, and the report rate changes only for a known sensor.
void RebaseProfiles(int sensorCode) {
    const SensorCfg* cfg = FindSensorCfg(sensorCode);
    for (auto& profile : ProfileList) {
        profile->KeyMode = 0;
        CopyDefaultKeys(*profile);
        ApplySensorDefaults(*profile, sensorCode);
        if (cfg) profile->ReportRate = cfg->DefaultRate;
    }
}

void DumpConfig(const ProfileData& profile) {
    // At log level 0 nothing is written.
    if (LogLevel() == 0) return;
    LogDebugString("-------------Cfg---------------");
    LogDebugString("ReportRate = 0x%x", unsigned(profile.ReportRate));
    for (int i = 0; i < kDpiStages; ++i) {
        const DpiStage& s = profile.DPI[i];
        LogDebugString("DPI[%d]: X=%d, Y=%d, Color=0x%06x, bDisable=%d", i, s.X, s.Y,
                       unsigned(s.Color), s.bDisable);
    }
    LogDebugString("nrRGB.Mode= %d (%s), nrRGB.Parameter= %d", profile.nrRGB.Mode,
                   ModeName(FindNrLightingMode(profile.nrRGB.Mode)), profile.nrRGB.Parameter);
    LogDebugString("swRGB.Mode= %d (%s), swRGB.Parameter1= %d, swRGB.Parameter2= %d",
                   profile.swRGB.Mode, ModeName(FindSwLightingMode(profile.swRGB.Mode)),
                   profile.swRGB.Parameter1, profile.swRGB.Parameter2);
}

// A field with no zero gives all 20 characters.
std::u16string FieldText(const char16_t (&field)[kNameChars]) {
    const char16_t* end = std::find(std::begin(field), std::end(field), u'\0');
    return std::u16string(std::begin(field), end);
}

void SetFieldText(char16_t (&field)[kNameChars], std::u16string_view text) {
    std::memset(field, 0, sizeof field);
    // At most 19 characters are stored, so the last element always keeps the zero from the memset.
    // For example, 25 characters store the first 19.
    const size_t n = std::min(text.size(), size_t(kNameChars - 1));
    std::copy_n(text.begin(), n, field);
}

void ResetProfileState() {
    ProfileList.clear();
    // Cleared along with the list, because pFile points into records the list has just freed.
    pFile = nullptr;
    std::memset(DefaultKeyTable, 0, sizeof DefaultKeyTable);
}

}  // namespace velmar
