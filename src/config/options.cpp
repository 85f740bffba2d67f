/*
 * Reads the program's options from the shipped cfg.ini with an optional user file laid over it,
 * into the process-wide AppOptions and, through LoadSensorConfigs, the sensor table. LoadOptions
 * merges the two files, opens the log at the merged Debug level, reports a refused user file, then
 * hands the merged file to ReadOptions. LanguageSetting does the same merge quietly for one key.
 * The comma-list parser converts numbers as the C library's unsigned conversion does at 32 bits,
 * which the password, the colours and the sensor lists all rely on.
 */
#include "config/options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/sensors.h"
#include "platform/file_read.h"
#include "platform/ini_file.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar {

OptionsRecord AppOptions;

namespace {
OptionsFiles g_files;

constexpr size_t kWorkBufferChars = 512;
constexpr size_t kValueChars = 260;
constexpr std::u16string_view kSection = u"OPT";

// The value of an item as the 32-bit unsigned conversion gives it, from strtoul's 64-bit one: a
// magnitude beyond 32 bits saturates to 0xFFFFFFFF whatever the sign; a minus sign negates
// within 32 bits.
uint32_t To32Bits(const std::string& item, unsigned long value, bool outOfRange) {
    if (outOfRange) return 0xFFFFFFFFu;
    size_t at = 0;
    while (at < item.size() && std::isspace(static_cast<unsigned char>(item[at])))
        ++at;
    const bool negative = at < item.size() && item[at] == '-';
    // Worked values, with a 64-bit unsigned long: strtoul gives "-5" as 2^64-5, so the magnitude
    // is 5 and the result 0xFFFFFFFB. "-1" gives 0xFFFFFFFF. "4294967296" and "-4294967296" both
    // have a magnitude of 2^32 and saturate.
    const unsigned long magnitude = negative ? 0ul - value : value;
    if (magnitude > 0xFFFFFFFFul) return 0xFFFFFFFFu;
    return negative ? 0u - uint32_t(magnitude) : uint32_t(magnitude);
}

// Splits the text at commas and converts each item with strtoul; calls store(value) for each
// stored value.
template <typename Store>
int ParseItems(std::u16string_view text, int base, int maxCount, Store store) {
    // The working copy holds 511 characters and its terminator.
    std::string work = platform::ToUtf8(text.substr(0, kWorkBufferChars - 1));
    int count = 0;
    size_t pos = 0;
    // Leading and repeated commas are skipped, so "1,,2," yields two values, and an empty or
    // all-comma text yields none.
    while (count < maxCount) {
        while (pos < work.size() && work[pos] == ',')
            ++pos;
        if (pos >= work.size()) break;
        size_t end = work.find(',', pos);
        if (end == std::string::npos) end = work.size();
        std::string item = work.substr(pos, end - pos);
        pos = end;
        char* stop = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(item.c_str(), &stop, base);
        // An item that strtoul does not use up whole, such as "12a" or "12 " with a trailing
        // space, ends the list there; the values before it are kept. Leading white space is
        // accepted.
        if (stop == item.c_str() || *stop != '\0') break;
        store(count, To32Bits(item, value, errno == ERANGE));
        ++count;
    }
    return count;
}
// A line of a user's file as a message may show it: at most 60 characters, control characters
// as '?'.
std::string Shown(std::u16string_view text) {
    std::u16string shown(text.substr(0, 60));
    // C0 controls, DEL and C1 controls become '?' before the line goes into a message; the cut is
    // at 60 UTF-16 units.
    for (char16_t& c : shown)
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = u'?';
    return platform::ToUtf8(shown) + (text.size() > 60 ? "..." : "");
}
}  // namespace

bool OptionsRecord::HasPassword() const {
    for (uint8_t b : PSD)
        if (b) return true;
    return false;
}

int ParseNumberList(std::u16string_view text, int maxCount, int32_t* out) {
    return ParseItems(text, 10, maxCount,
                      [out](int i, uint32_t v) { out[i] = static_cast<int32_t>(v); });
}

int ParseNumberList(std::u16string_view text, int base, int maxCount, uint8_t* out) {
    return ParseItems(text, base, maxCount,
                      [out](int i, uint32_t v) { out[i] = static_cast<uint8_t>(v & 0xFF); });
}

COLORREF ReadColour(const platform::IniFile& file, std::u16string_view key) {
    std::u16string text = file.GetString(kSection, key, u"", kValueChars);
    uint8_t rgb[3] = {};
    ParseNumberList(text, 10, 3, rgb);
    // Missing items stay 0, and each item keeps only its low byte. "255,128,0" gives 0x000080FF,
    // and an absent key gives 0.
    return COLORREF(rgb[0]) | COLORREF(rgb[1]) << 8 | COLORREF(rgb[2]) << 16;
}

std::u16string UserOptionsPath() {
    return platform::ToUtf16(platform::UserConfigFolder()) + u"/velmar/cfg.ini";
}

std::string LanguageSetting() {
    platform::IniFile file;
    file.Load(platform::ExeFolder() + u"cfg.ini");
    platform::IniFile user;
    std::u16string problem;
    // A missing or refused user file is passed over silently here; LoadOptions reports it.
    if (ReadUserOptions(UserOptionsPath(), &user, &problem)) file.Overlay(user);
    return platform::ToUtf8(file.GetString(kSection, u"Language", u"", kValueChars));
}

const OptionsFiles& LoadedOptionsFiles() {
    return g_files;
}

bool ReadUserOptions(const std::u16string& path, platform::IniFile* file, std::u16string* problem) {
    problem->clear();
    const platform::FileRead read =
        platform::ReadFileHead(platform::ToUtf8(path), kUserOptionsMaxBytes);
    if (read.missing()) return false;
    std::string why;
    if (read.unreadable()) {
        why = "it cannot be read (" + read.reason + ")";
    } else if (read.size >= kUserOptionsMaxBytes) {
        why = "it is " + std::to_string(read.size) + " bytes long, far more than settings take";
    } else {
        file->Parse(read.bytes);
        std::u16string stray;
        if (const int line = file->FirstStrayLine(&stray); line != 0)
            why = "line " + std::to_string(line) + " is no setting (\"" + Shown(stray) +
                  "\"); a setting is a line KEY=VALUE below a section line such as [OPT]";
    }
    // On refusal, the half-parsed file is replaced by an empty one, so a caller that ignores the
    // result overlays nothing.
    if (why.empty()) return true;
    *file = platform::IniFile();
    *problem =
        platform::ToUtf16("Your settings in " + platform::ToUtf8(path) + " are not used: " + why +
                          ". The settings that came with the program apply.");
    return false;
}

bool LoadOptions() {
    platform::IniFile file;
    const std::u16string path = platform::ExeFolder() + u"cfg.ini";
    platform::FileRead read;
    file.Load(path, &read);  // a missing file leaves every default
    // g_files is rebuilt on each call, so LoadedOptionsFiles describes only the latest load.
    g_files = OptionsFiles{};
    g_files.shipped = path;
    g_files.user = UserOptionsPath();
    platform::IniFile user;
    if (ReadUserOptions(g_files.user, &user, &g_files.userProblem)) {
        g_files.userUsed = true;
        g_files.fromUser = file.Overlay(user);
    }
    // The log comes first: every later step may log.
    LogInit(file.GetInt(kSection, u"Debug", 0));
    if (!g_files.userProblem.empty()) {
        Log("%s", platform::ToUtf8(g_files.userProblem).c_str());
        platform::ShowMessageBox(g_files.userProblem, u"Warning", platform::MessageIcon::Warning);
    } else if (g_files.userUsed) {
        Log("Settings of %s laid over %s: %zu keys", platform::ToUtf8(g_files.user).c_str(),
            platform::ToUtf8(path).c_str(), g_files.fromUser.size());
    }
    // An unreadable shipped file fails the start even when the user's file was good. Clearing
    // AppOptions and the sensor table leaves nothing from an earlier load and a null pSensorCfg.
    if (read.unreadable()) {
        // A file that is there but cannot be read is a broken installation: built-in defaults
        // would drive the mouse with another sensor and no password check.
        AppOptions = OptionsRecord{};
        ResetSensorTable();
        const std::string message = "Cannot read " + platform::ToUtf8(path) + ": " + read.reason;
        Log("%s", message.c_str());
        platform::ShowMessageBox(platform::ToUtf16(message), u"Error",
                                 platform::MessageIcon::Error);
        return false;
    }
    return ReadOptions(file);
}

bool ReadOptions(const platform::IniFile& file) {
    // Each field restarts from its OptionsRecord default, and pSensorCfg restarts from null. A key
    // missing from the file takes the readInt default, never an earlier value.
    AppOptions = OptionsRecord{};
    ResetSensorTable();

    OptionsRecord& o = AppOptions;
    auto readInt = [&](std::u16string_view key, int def) {
        return file.GetInt(kSection, key, def);
    };

    o.Debug = readInt(u"Debug", 0);

    o.Suwnd = readInt(u"Suwnd", 0);
    o.MatchStr = static_cast<uint16_t>(readInt(u"MatchStr", 0));
    o.Macro_Opt_X = static_cast<uint16_t>(readInt(u"Macro_Opt_X", 640));
    o.BtnTips = readInt(u"BtnTips", 0);
    o.MDSW = readInt(u"MDSW", 1);
    o.MenuItems = readInt(u"MenuItems", 14);
    // With MDSW 0 the menu loses one item: the default 14 becomes 13, and an explicit MenuItems is
    // lowered the same way.
    if (o.MDSW == 0) --o.MenuItems;
    o.VID = static_cast<uint16_t>(readInt(u"VID", 0));
    o.PID = static_cast<uint16_t>(readInt(u"PID", 0));
    o.Sensor = readInt(u"Sensor", 0x3050);
    o.Pop = readInt(u"Pop", 0);
    o.TrayIcon = readInt(u"TrayIcon", 2);
    o.AutoSw = readInt(u"AutoSw", 0);
    o.GoWithNoDev = readInt(u"GoWithNoDev", 0);

    o.USBString = file.GetString(kSection, u"USBString", u"", kUsbStringMaxChars);

    std::memset(o.PSD, 0, sizeof o.PSD);
    std::u16string psd = file.GetString(kSection, u"PSD", u"", kValueChars);
    // Six hex items make the password. Further items are not read, so seven still pass. Fewer than
    // six leading valid items show the message, clear PSD and set PSDInvalid. An absent or empty
    // PSD means no password, with no message.
    if (!psd.empty() && ParseNumberList(psd, 16, 6, o.PSD) != 6) {
        platform::ShowMessageBox(u"Psd value error", u"Error", platform::MessageIcon::Error);
        std::memset(o.PSD, 0, sizeof o.PSD);
        o.PSDInvalid = true;
    }

    o.Txt_clr = ReadColour(file, u"Txt_clr");
    o.Btn_txt_clr_nr = ReadColour(file, u"Btn_txt_clr_nr");
    o.Btn_txt_clr_ov = ReadColour(file, u"Btn_txt_clr_ov");
    o.Btn_txt_clr_dn = ReadColour(file, u"Btn_txt_clr_dn");
    o.Menu_txt_clr_nr = ReadColour(file, u"Menu_txt_clr_nr");
    o.Menu_txt_clr_ov = ReadColour(file, u"Menu_txt_clr_ov");
    o.Menu_txt_clr_dn = ReadColour(file, u"Menu_txt_clr_dn");
    o.LstBox_txt_clr_nr = ReadColour(file, u"LstBox_txt_clr_nr");
    o.LstBox_txt_clr_dn = ReadColour(file, u"LstBox_txt_clr_dn");
    o.LstBox_bkg_clr = ReadColour(file, u"LstBox_bkg_clr");
    o.LstBox_item_clr = ReadColour(file, u"LstBox_item_clr");

    // This runs last because it selects the sensor record from o.Sensor, set above. Its result is
    // the result of the whole read.
    return LoadSensorConfigs(file);
}

}  // namespace velmar
