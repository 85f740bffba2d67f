// Feeds arbitrary bytes to the INI reader and reads keys back the way the options file does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmar::platform::IniFile ini;
    ini.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)ini.GetInt(u"OPT", u"Debug", 3);
    (void)ini.GetString(u"OPT", u"PSD", u"", 260);
    (void)ini.GetString(u"SENSOR_3360", u"K1", u"", 49);
    return 0;
}
