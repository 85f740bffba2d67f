// Feeds arbitrary bytes to the INI reader as cfg.ini and reads the options and the sensor
// sections from it the way start-up does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/options.h"
#include "config/sensors.h"
#include "fuzz_quiet.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmar;
    fuzz::Quiet();
    platform::IniFile ini;
    ini.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const bool ok = ReadOptions(ini);
    // Loops over stages and keys trust these bounds.
    if (pSensorCfg && (UsableStageCount(*pSensorCfg) < 0 || UsableStageCount(*pSensorCfg) > 6))
        __builtin_trap();
    (void)ok;
    return 0;
}
