// velmarctl config: the options and the sensor table, loaded as the program loads them at start.
#include <cstdio>
#include <iostream>

#include "cli/commands.h"
#include "config/options.h"
#include "config/sensors.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar::cli {

namespace {
using json = nlohmann::ordered_json;

// The field order here is also the order of the text listing, since PrintText walks these items
// and ordered_json keeps insertion order.
json OptionsJson(const OptionsRecord& o) {
    return json{
        {"Debug", o.Debug},
        {"Suwnd", o.Suwnd},
        {"MatchStr", o.MatchStr},
        {"Macro_Opt_X", o.Macro_Opt_X},
        {"BtnTips", o.BtnTips},
        {"MDSW", o.MDSW},
        {"MenuItems", o.MenuItems},
        {"VID", o.VID},
        {"PID", o.PID},
        {"USBString", platform::ToUtf8(o.USBString)},
        {"Sensor", o.Sensor},
        {"Pop", o.Pop},
        {"TrayIcon", o.TrayIcon},
        {"AutoSw", o.AutoSw},
        {"GoWithNoDev", o.GoWithNoDev},
        // The password itself is never shown.
        {"PSD", o.PSDInvalid      ? "invalid"
                : o.HasPassword() ? "set"
                                  : "unset"},
        {"Txt_clr", o.Txt_clr},
        {"Btn_txt_clr_nr", o.Btn_txt_clr_nr},
        {"Btn_txt_clr_ov", o.Btn_txt_clr_ov},
        {"Btn_txt_clr_dn", o.Btn_txt_clr_dn},
        {"Menu_txt_clr_nr", o.Menu_txt_clr_nr},
        {"Menu_txt_clr_ov", o.Menu_txt_clr_ov},
        {"Menu_txt_clr_dn", o.Menu_txt_clr_dn},
        {"LstBox_txt_clr_nr", o.LstBox_txt_clr_nr},
        {"LstBox_txt_clr_dn", o.LstBox_txt_clr_dn},
        {"LstBox_bkg_clr", o.LstBox_bkg_clr},
        {"LstBox_item_clr", o.LstBox_item_clr},
    };
}

json SensorJson(const SensorCfg& s) {
    // Copies a fixed C array of any integer type into a JSON array of int32_t, every element
    // included, used or not.
    auto arr = [](const auto& a) { return json(std::vector<int32_t>(std::begin(a), std::end(a))); };
    return json{
        {"SensorCode", s.SensorCode},
        {"StageCount", s.StageCount},
        {"DefaultDpi", arr(s.DefaultDpi)},
        {"DpiAlias", arr(s.DpiAlias)},
        {"DefaultColour", arr(s.DefaultColour)},
        {"DpiRowPitch", s.DpiRowPitch},
        {"ModeCount", s.ModeCount},
        {"KeyCount", s.KeyCount},
        {"KeyTable", arr(s.KeyTable)},
        {"KeyRowGap", s.KeyRowGap},
        {"DefaultRate", s.DefaultRate},
        {"Rates", arr(s.Rates)},
    };
}

// Formats each value with the printf format and joins them with commas and no spaces: {400, 800}
// with "%d" gives "400,800". A count of 0 gives an empty string, and snprintf cuts any single
// value longer than 31 characters.
std::string JoinInts(const int32_t* values, int count, const char* format) {
    std::string out;
    char buf[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, format, values[i]);
        out += (i ? "," : "") + std::string(buf);
    }
    return out;
}

// The user's cfg.ini and the keys it gave ("SECTION/key"), beside the shipped one.
std::vector<std::string> KeysFromUser(const OptionsFiles& files) {
    std::vector<std::string> keys;
    // Each entry becomes "SECTION/key" in UTF-8; section OPT and key Sensor give "OPT/Sensor".
    for (const auto& k : files.fromUser)
        keys.push_back(platform::ToUtf8(k.section + u"/" + k.key));
    return keys;
}

// An empty userProblem becomes null in the JSON rather than an empty string.
json FilesJson(const OptionsFiles& files) {
    return json{
        {"shipped", platform::ToUtf8(files.shipped)},
        {"user", platform::ToUtf8(files.user)},
        {"userUsed", files.userUsed},
        {"userProblem",
         files.userProblem.empty() ? json(nullptr) : json(platform::ToUtf8(files.userProblem))},
        {"fromUser", KeysFromUser(files)}};
}

// True when the user's cfg.ini gave this key in the OPT section; section and key are both compared
// without regard to case.
bool FromUser(const OptionsFiles& files, std::string_view key) {
    for (const auto& k : files.fromUser)
        if (platform::EqualsNoCase(k.section, u"OPT") && platform::EqualsNoCase(k.key, key))
            return true;
    return false;
}

void PrintText(bool ok) {
    json options = OptionsJson(AppOptions);
    const OptionsFiles& files = LoadedOptionsFiles();
    // The folder is joined to the file name with no separator added, as in PasswordOptionUsable's
    // message.
    std::cout << "cfg.ini: " << platform::ToUtf8(platform::ExeFolder()) << "cfg.ini\n";
    // The note is empty when the user's file was used, "(not used)" when it had a problem and
    // "(none)" otherwise.
    std::cout << "user's cfg.ini: " << Printable(files.user)
              << (files.userUsed              ? ""
                  : files.userProblem.empty() ? " (none)"
                                              : " (not used)")
              << "\n";
    if (files.userUsed) {
        std::cout << "  keys taken from it:";
        for (const std::string& key : KeysFromUser(files))
            std::cout << " " << Printable(key);
        std::cout << "\n";
    }
    std::cout << "LoadOptions: " << (ok ? "ok" : "failed") << "\n[OPT]\n";
    // String values come from the file and go through Printable; numbers and booleans are dumped
    // as JSON literals.
    for (auto& [key, value] : options.items())
        std::cout << "  " << key << " = "
                  << (value.is_string() ? Printable(value.get<std::string>()) : value.dump())
                  << (FromUser(files, key) ? "  (user's cfg.ini)" : "") << "\n";
    for (const SensorCfg& s : SensorTable) {
        if (s.SensorCode == 0) continue;  // not read: loading stopped before this record
        // The selected record is recognised by address, so it is marked only when pSensorCfg
        // points into SensorTable itself.
        std::printf("[SENSOR_%04x]%s\n", unsigned(s.SensorCode),
                    &s == pSensorCfg ? "  (selected)" : "");
        // All kMaxStages entries are listed, whatever StageCount says.
        std::printf("  stages %d: %s\n", s.StageCount,
                    JoinInts(s.DefaultDpi, kMaxStages, "%d").c_str());
        std::printf("  colours: %s\n", JoinInts(s.DefaultColour, kMaxStages, "0x%06x").c_str());
        std::printf("  aliases: %s\n", JoinInts(s.DpiAlias, kMaxAliases, "%d").c_str());
        std::printf("  modes %d, keys %d, key table: %s\n", s.ModeCount, s.KeyCount,
                    JoinInts(s.KeyTable, kMaxKeys, "0x%06x").c_str());
        std::printf("  rates: %s (default %x Hz), DPIH %d, KEYH %d\n",
                    JoinInts(s.Rates, kRateCount, "%x").c_str(), unsigned(s.DefaultRate),
                    s.DpiRowPitch, s.KeyRowGap);
    }
    std::fflush(stdout);
}
}  // namespace

int RunConfig(Context& ctx) {
    // --dir has to be applied before LoadOptions, so that cfg.ini is read from that folder.
    ApplyConfigFolder(ctx);
    bool ok = LoadOptions();
    if (ctx.json) {
        // The JSON lists every SensorTable record, including unread ones with SensorCode 0, which
        // the text listing skips.
        json sensors = json::array();
        for (const SensorCfg& s : SensorTable)
            sensors.push_back(SensorJson(s));
        PrintJson(json{{"ok", ok},
                       {"options", OptionsJson(AppOptions)},
                       {"sensors", sensors},
                       {"selected", pSensorCfg ? json(pSensorCfg->SensorCode) : json(nullptr)},
                       {"files", FilesJson(LoadedOptionsFiles())}});
    } else {
        PrintText(ok);
    }
    // A password that cannot be used is a failure of the file, though start-up goes on.
    if (!PasswordOptionUsable()) ok = false;
    return ok ? kExitOk : kExitFailure;
}

}  // namespace velmar::cli
