/*
 * Prepares the device commands and turns their results into text. Prepare chains
 * LoadDeviceOptions, PasswordOptionUsable and LoadDriverLibrary and stops at the first false, so
 * the device library is loaded only after the options and password option pass. LoadDriverLibrary
 * sets AppOptions.Pop from withEvents and registers device notifications before it loads the
 * library. GeneralBlockText builds indented lines from the decoded general block with AppendLine
 * and Bytes. TellOpenFailure and TellNoMouse put one explanation on stderr when no mouse can be
 * used.
 */
#include "cli/device_session.h"

#include <cstdarg>
#include <cstdio>

#include "config/options.h"
#include "device/device_advice.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar::cli {

namespace {
using json = nlohmann::ordered_json;

// Formats each array value with format and joins them with single spaces; [1, 255] with "%02x"
// gives "01 ff", and an empty array gives an empty string.
std::string Bytes(const json& values, const char* format) {
    std::string out;
    char buf[32];
    for (const auto& v : values) {
        std::snprintf(buf, sizeof buf, format, v.get<unsigned>());
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
}

void AppendLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Measures the formatted length with a null buffer first, then formats into a buffer one longer
// for the terminator and trims it off.
void AppendLine(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // An empty result or a formatting error adds only the newline.
    if (n > 0) {
        std::string line(size_t(n) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(size_t(n));
        out += line;
    }
    va_end(again);
    out += '\n';
}
}  // namespace

bool LoadDeviceOptions(const Context& ctx) {
    ApplyConfigFolder(ctx);
    if (LoadOptions()) return true;
    std::fprintf(stderr, "velmarctl: the options in %scfg.ini cannot be used\n",
                 platform::ToUtf8(platform::ExeFolder()).c_str());
    return false;
}

bool LoadDriverLibrary(CUSBDriver& driver, bool withEvents, platform::WindowHandle window) {
    // Pop is set before the library loads, because the event thread runs only with that option on.
    AppOptions.Pop = withEvents ? 1 : 0;
    // Devices coming and going are watched from before the first search, so none is missed.
    if (withEvents) driver.RegisterDeviceNotification(window);
    if (driver.LoadDeviceLibrary(window)) return true;
    std::fprintf(stderr, "velmarctl: cannot load the device library %s\n",
                 DeviceLibraryPath().c_str());
    return false;
}

bool Prepare(Context& ctx, CUSBDriver& driver, bool withEvents, platform::WindowHandle window) {
    // Short-circuit order: options, then the password option, then the library.
    return LoadDeviceOptions(ctx) && PasswordOptionUsable() &&
           LoadDriverLibrary(driver, withEvents, window);
}

std::string GeneralBlockText(const json& g, const std::string& indent) {
    std::string out;
    const char* in = indent.c_str();
    AppendLine(out, "%sreport rate code: %d", in, g["ReportRateCode"].get<int>());
    AppendLine(out, "%sstages:           %d", in, g["StageCount"].get<int>());
    AppendLine(out, "%ssensor:           type %d, code 0x%04x", in, g["SensorType"].get<int>(),
               g["SensorCode"].get<unsigned>());
    AppendLine(out, "%sX/Y separate:     %s", in, g["XYSeparate"].get<bool>() ? "yes" : "no");
    AppendLine(out, "%sDPI codes:        %s", in, Bytes(g["DpiCodes"], "%02x").c_str());
    AppendLine(out, "%sY DPI codes:      %s", in, Bytes(g["YDpiCodes"], "%02x").c_str());
    AppendLine(out, "%slighting:         %s", in, Bytes(g["Lighting"], "%02x").c_str());
    AppendLine(out, "%scolours:          %s", in, Bytes(g["Colours"], "%06x").c_str());
    const json& psd = g["PasswordMatches"];
    // A null PasswordMatches means no password is configured; true and false mean matches and
    // differs.
    AppendLine(out, "%spassword:         %s", in,
               psd.is_null()     ? "none configured"
               : psd.get<bool>() ? "matches"
                                 : "differs");
    if (g.contains("hex"))
        AppendLine(out, "%shex:              %s", in, g["hex"].get<std::string>().c_str());
    return out;
}

bool TellOpenFailure(const CUSBDriver& driver) {
    // An error of 0 means the last open recorded no failure.
    if (driver.LastOpenFailure().error == 0) return false;
    std::fprintf(stderr, "velmarctl: %s\n", OpenFailureAdvice(driver.LastOpenFailure()).c_str());
    return true;
}

void TellNoMouse(const CUSBDriver& driver) {
    // This prints exactly one message: the open failure when there is one, else "no mouse found".
    if (!TellOpenFailure(driver)) std::fprintf(stderr, "velmarctl: no mouse found\n");
}

}  // namespace velmar::cli
