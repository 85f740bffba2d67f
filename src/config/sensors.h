#pragma once
// The sensor table: one SensorCfg for each of the eight sensors one build serves, built-in
// defaults overridden from the "SENSOR_xxxx" sections of cfg.ini, and the fixed DPI lists whose
// positions are the DPI codes the mouse understands.
#include <cstdint>
#include <span>

namespace velmar {

namespace platform {
class IniFile;
}

constexpr int kSensorCount = 8;
constexpr int kMaxStages = 6;
constexpr int kMaxAliases = 25;
constexpr int kMaxKeys = 10;
constexpr int kRateCount = 4;

struct SensorCfg {
    int32_t SensorCode;
    int32_t StageCount;  // DM; may be out of 1..6 in a broken file: use UsableStageCount
    int32_t DefaultDpi[kMaxStages];
    int32_t DpiAlias[kMaxAliases];
    int32_t DefaultColour[kMaxStages];  // COLORREF
    int32_t DpiRowPitch;
    int32_t ModeCount;
    int32_t KeyCount;
    int32_t KeyTable[kMaxKeys];  // category | code << 8 | matrix position << 16
    int32_t KeyRowGap;
    int32_t DefaultRate;
    int32_t Rates[kRateCount];
};

// The eight records in table order: 0x5050, 0x3050, 0x9800, 0x3212, 0x3320, 0x3330, 0x3360,
// 0x3610.
extern SensorCfg SensorTable[kSensorCount];
// The record of the configured sensor, or null.
extern SensorCfg* pSensorCfg;

// Clears the table and pSensorCfg to zero (the start of LoadOptions; tests).
void ResetSensorTable();

// Reads the eight sensor sections and selects pSensorCfg for the option Sensor.
bool LoadSensorConfigs(const platform::IniFile& file);

// The sensor's DPI list, ascending; empty for a code outside the table.
std::span<const int32_t> GetSensorDpiList(int sensorCode);
// The position of dpi in the sensor's list counted from 1, or 0.
int DpiToCode(int sensorCode, int dpi);
// The alias shown for a DPI value of the selected sensor, or 0.
int DpiAliasOf(int dpi);
// The sensor code for the type number the mouse reports, or 0.
int GetSenosr(int type);
// Sets the option Sensor and pSensorCfg (null when no record has the code).
void SelectSensor(int sensorCode);

// StageCount limited to what the records hold, 0 to 6: the bound every loop over stages uses.
int UsableStageCount(const SensorCfg& cfg);

// Whether the sensor can take separate X and Y resolutions.
bool SensorHasXYSplit(int sensorCode);
// How many report rates the sensor offers: its leading non-zero Rates, counting up to the first
// zero. Two to four make a usable rate list.
int OfferedRateCount(const SensorCfg& cfg);

// The built-in records, for tests and the configuration dump.
const SensorCfg& BuiltInSensorCfg(int index);

}  // namespace velmar
