#pragma once
// The profile record and its parts, the default key table, the profile list and the current
// profile. A ProfileData is stored byte for byte in pro.dct and in profile files, so its layout
// here is the file layout: every size and offset is checked below.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmar {

static_assert(std::endian::native == std::endian::little,
              "records are read and written as raw little-endian bytes");

constexpr uint32_t kProfileMagic = 0xFCFB7792;
constexpr int kKeyModes = 3;
constexpr int kKeysPerMode = 10;
constexpr int kDpiStages = 6;
constexpr int kNameChars = 20;  // 19 characters and the terminating zero

struct KeyAssignment {
    uint32_t dwFunID;    // category in the high byte, code in the low 24 bits; 0 = none
    int32_t rcKey[4];    // left, top, right, bottom of the button's row on the button page
    int32_t MatrixPos;   // 1 to 10
    uint32_t dwMacroID;  // macro functions: the macro's Id
    uint8_t stCombo[4];  // modifiers, key 1, key 2 (virtual-key codes), 0
    uint8_t stFire[4];   // count, speed, key, 0
};
static_assert(sizeof(KeyAssignment) == 36);
static_assert(offsetof(KeyAssignment, dwFunID) == 0);
static_assert(offsetof(KeyAssignment, rcKey) == 4);
static_assert(offsetof(KeyAssignment, MatrixPos) == 20);
static_assert(offsetof(KeyAssignment, dwMacroID) == 24);
static_assert(offsetof(KeyAssignment, stCombo) == 28);
static_assert(offsetof(KeyAssignment, stFire) == 32);

struct DpiStage {
    int32_t X;
    int32_t Y;       // used only when XYSeparate is set
    uint32_t Color;  // COLORREF 0x00BBGGRR
    int32_t bDisable;
};
static_assert(sizeof(DpiStage) == 16);
static_assert(offsetof(DpiStage, X) == 0);
static_assert(offsetof(DpiStage, Y) == 4);
static_assert(offsetof(DpiStage, Color) == 8);
static_assert(offsetof(DpiStage, bDisable) == 12);

// The pointer settings that go with a profile.
struct WinMouseSettings {
    int32_t WheelLines;  // -1: one screen at a time
    int32_t DoubleClickTime;
    int32_t PointerSpeed;
    int32_t EnhancePrecision;
    int32_t Trails;
};
static_assert(sizeof(WinMouseSettings) == 20);
static_assert(offsetof(WinMouseSettings, WheelLines) == 0);
static_assert(offsetof(WinMouseSettings, DoubleClickTime) == 4);
static_assert(offsetof(WinMouseSettings, PointerSpeed) == 8);
static_assert(offsetof(WinMouseSettings, EnhancePrecision) == 12);
static_assert(offsetof(WinMouseSettings, Trails) == 16);

// The values the pointer settings take on the button page: a pointer speed per slider stop, the
// double-click times (200 ms to 830 ms in steps of 70), and 1 to 10 scroll lines or one screen
// at a time.
std::span<const int> PointerSpeedValues();
std::span<const int> DoubleClickTimeValues();
constexpr int kMinWheelLines = 1;
constexpr int kMaxWheelLines = 10;
constexpr int32_t kWheelOneScreen = -1;

// The lighting effect.
struct SwRgbSettings {
    uint8_t Mode;  // 1 no effect, 2 RGB effect, 4 neon, 8 fixed on
    uint8_t Parameter1;
    uint8_t Parameter2;
    uint8_t reserved;
};
static_assert(sizeof(SwRgbSettings) == 4);
static_assert(offsetof(SwRgbSettings, Parameter2) == 2);

// The second lighting mode.
struct NrRgbSettings {
    uint16_t Mode;  // 2 breathe, 4 neon, 8 fixed on
    uint8_t Fixed;  // always 2
    uint8_t Parameter;
};
static_assert(sizeof(NrRgbSettings) == 4);
static_assert(offsetof(NrRgbSettings, Fixed) == 2);
static_assert(offsetof(NrRgbSettings, Parameter) == 3);
constexpr uint8_t kNrRgbFixed = 2;

// A lighting mode and the values its parameters take, as the lighting page offers them: a
// parameter the mode has goes from 1 to its maximum; one it lacks (maximum 0) is 0.
struct LightingMode {
    int mode;
    const char* name;
    int maxParameter1;  // swRGB.Parameter1, or nrRGB.Parameter
    int maxParameter2;  // swRGB.Parameter2; always 0 for the second lighting mode
};
// The modes of swRGB and of nrRGB, ascending; Find* give null for a mode the table lacks.
std::span<const LightingMode> SwLightingModes();
std::span<const LightingMode> NrLightingModes();
const LightingMode* FindSwLightingMode(int mode);
const LightingMode* FindNrLightingMode(int mode);

struct ProfileData {
    uint32_t Magic;
    uint32_t Id;  // 0 marks an empty slot
    uint8_t reserved1[520];
    char16_t Name[kNameChars];
    uint8_t reserved2[40];
    int32_t KeyMode;  // 0 to 2
    KeyAssignment Key[kKeyModes][kKeysPerMode];
    int32_t ReportRate;  // 0x125, 0x250, 0x500, 0x1000
    WinMouseSettings WinMouse;
    int32_t XYSeparate;
    DpiStage DPI[kDpiStages];
    SwRgbSettings swRGB;
    NrRgbSettings nrRGB;
    uint8_t reserved3[28];
    int32_t Sensor;
};
static_assert(sizeof(ProfileData) == 1856);
static_assert(offsetof(ProfileData, Magic) == 0);
static_assert(offsetof(ProfileData, Id) == 4);
static_assert(offsetof(ProfileData, reserved1) == 8);
static_assert(offsetof(ProfileData, Name) == 528);
static_assert(offsetof(ProfileData, reserved2) == 568);
static_assert(offsetof(ProfileData, KeyMode) == 608);
static_assert(offsetof(ProfileData, Key) == 612);
static_assert(offsetof(ProfileData, ReportRate) == 1692);
static_assert(offsetof(ProfileData, WinMouse) == 1696);
static_assert(offsetof(ProfileData, XYSeparate) == 1716);
static_assert(offsetof(ProfileData, DPI) == 1720);
static_assert(offsetof(ProfileData, swRGB) == 1816);
static_assert(offsetof(ProfileData, nrRGB) == 1820);
static_assert(offsetof(ProfileData, reserved3) == 1824);
static_assert(offsetof(ProfileData, Sensor) == 1852);
static_assert(std::is_trivially_copyable_v<ProfileData>);

// The default assignment of the ten physical buttons, rebuilt from pSensorCfg.
extern KeyAssignment DefaultKeyTable[kKeysPerMode];

// The profiles, in order; the list owns its records. pFile is the current one (or null) and
// always points into the list.
using ProfileListType = std::vector<std::unique_ptr<ProfileData>>;
extern ProfileListType ProfileList;
extern ProfileData* pFile;

void BuildDefaultKeyTable();
// Fills out as a new profile with an identity no profile of the list holds. False for null.
bool NewProfile(ProfileData* out);
void ResetProfile(ProfileData& profile);
void ResetProfileSettings(ProfileData& profile);
void ApplySensorDefaults(ProfileData& profile, int sensorCode);
void RebaseProfiles(int sensorCode);
void DumpConfig(const ProfileData& profile);

// The 24-bit time-based identity: waits 10 ms, then reads the local time.
uint32_t NewTimeId();

// The first profile of the list with that identity, or null.
ProfileData* FindProfile(uint32_t id);

// A name field as text: up to its first zero, and never past the field.
std::u16string FieldText(const char16_t (&field)[kNameChars]);
// Stores the first 19 characters of text and a terminating zero; the rest of the field is zero.
void SetFieldText(char16_t (&field)[kNameChars], std::u16string_view text);

// Clears the profile list, pFile and the default key table (tests).
void ResetProfileState();

}  // namespace velmar
