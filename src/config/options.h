#pragma once
// The options of section OPT of cfg.ini, read once at start into the process-wide AppOptions.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace velmar {

using COLORREF = uint32_t;  // 0x00BBGGRR

struct OptionsRecord {
    int Debug = 0;
    int Suwnd = 0;
    uint16_t MatchStr = 0;
    uint16_t Macro_Opt_X = 0;
    int BtnTips = 0;
    int MDSW = 0;
    int MenuItems = 0;
    uint16_t VID = 0;
    uint16_t PID = 0;
    std::u16string USBString;  // at most 29 characters
    int Sensor = 0;
    int Pop = 0;
    int TrayIcon = 0;
    int AutoSw = 0;
    int GoWithNoDev = 0;
    uint8_t PSD[6] = {};  // the device password; all zero means none. Never logged or shown.
    // PSD was given but is not six numbers: the password is then none, and the mouse goes
    // unchecked. Callers that must not run so (the command-line tool) look here.
    bool PSDInvalid = false;
    COLORREF Txt_clr = 0;
    COLORREF Btn_txt_clr_nr = 0;
    COLORREF Btn_txt_clr_ov = 0;
    COLORREF Btn_txt_clr_dn = 0;
    COLORREF Menu_txt_clr_nr = 0;
    COLORREF Menu_txt_clr_ov = 0;
    COLORREF Menu_txt_clr_dn = 0;
    COLORREF LstBox_txt_clr_nr = 0;
    COLORREF LstBox_txt_clr_dn = 0;
    COLORREF LstBox_bkg_clr = 0;
    COLORREF LstBox_item_clr = 0;

    bool HasPassword() const;
};

extern OptionsRecord AppOptions;

constexpr size_t kUsbStringMaxChars = 29;

// Reads ExeFolder + "cfg.ini", the shipped options, with the user's own file (UserOptionsPath)
// laid over it key by key: the log level (opening the log), section OPT, then the sensor
// sections. True when start-up may go on. A missing shipped file gives the built-in defaults;
// one that is there but cannot be read is an error (a message box naming the file and why, and
// false). A user's file that cannot be read or is no settings file is told in a message box
// (title "Warning") and left out: the shipped values stand.
bool LoadOptions();

// $XDG_CONFIG_HOME/velmar/cfg.ini (else ~/.config/velmar/cfg.ini): the user's own settings.
std::u16string UserOptionsPath();

// The Language key of section OPT, the user's file over the shipped one: the language of the
// texts, or empty to follow the desktop. Read before the text table, so before LoadOptions: it
// says nothing of files it cannot use (LoadOptions tells that).
std::string LanguageSetting();

// Where the options of the last LoadOptions came from.
struct OptionsFiles {
    std::u16string shipped;  // ExeFolder + "cfg.ini"
    std::u16string user;     // UserOptionsPath()
    bool userUsed = false;   // the user's file was there and was laid over the shipped one
    // Why a user's file that is there was left out; empty when it was used or is missing.
    std::u16string userProblem;
    std::vector<platform::IniFile::KeyName> fromUser;  // the keys the user's file gave
};
const OptionsFiles& LoadedOptionsFiles();

// A user's settings file of these many bytes or more is no settings file.
constexpr size_t kUserOptionsMaxBytes = 1 << 20;
// Reads the user's file at path: true with file filled when it is there and is a settings file;
// false when it is missing (problem left empty) or cannot be used (problem says why).
bool ReadUserOptions(const std::u16string& path, platform::IniFile* file, std::u16string* problem);
// Section OPT and the sensor sections of a file already read, as LoadOptions reads them; the log
// is left as it is.
bool ReadOptions(const platform::IniFile& file);

// Splits text at commas (runs of commas are one separator, commas at the ends are ignored) and
// converts each item as the C library's unsigned conversion does with a 32-bit unsigned long (a
// magnitude beyond 4294967295 gives 0xFFFFFFFF); stops at maxCount values or at the first item
// that is not used up whole. Gives the count stored.
int ParseNumberList(std::u16string_view text, int maxCount, int32_t* out);            // decimal
int ParseNumberList(std::u16string_view text, int base, int maxCount, uint8_t* out);  // low byte

// One colour key of section OPT: "red,green,blue" as 0x00BBGGRR.
COLORREF ReadColour(const platform::IniFile& file, std::u16string_view key);

}  // namespace velmar
