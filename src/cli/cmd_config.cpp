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

std::string JoinInts(const int32_t* values, int count, const char* format) {
    std::string out;
    char buf[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, format, values[i]);
        out += (i ? "," : "") + std::string(buf);
    }
    return out;
}

void PrintText(bool ok) {
    json options = OptionsJson(AppOptions);
    std::cout << "cfg.ini: " << platform::ToUtf8(platform::ExeFolder()) << "cfg.ini\n";
    std::cout << "LoadOptions: " << (ok ? "ok" : "failed") << "\n[OPT]\n";
    for (auto& [key, value] : options.items())
        std::cout << "  " << key << " = "
                  << (value.is_string() ? Printable(value.get<std::string>()) : value.dump())
                  << "\n";
    for (const SensorCfg& s : SensorTable) {
        if (s.SensorCode == 0) continue;  // not read: loading stopped before this record
        std::printf("[SENSOR_%04x]%s\n", unsigned(s.SensorCode),
                    &s == pSensorCfg ? "  (selected)" : "");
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
    if (!ctx.args.empty()) return UsageError("config takes no arguments");
    ApplyConfigFolder(ctx);
    bool ok = LoadOptions();
    if (ctx.json) {
        json sensors = json::array();
        for (const SensorCfg& s : SensorTable)
            sensors.push_back(SensorJson(s));
        PrintJson(json{{"ok", ok},
                       {"options", OptionsJson(AppOptions)},
                       {"sensors", sensors},
                       {"selected", pSensorCfg ? json(pSensorCfg->SensorCode) : json(nullptr)}});
    } else {
        PrintText(ok);
    }
    // A password that cannot be used is a failure of the file, though start-up goes on.
    if (!PasswordOptionUsable()) ok = false;
    return ok ? kExitOk : kExitFailure;
}

}  // namespace velmar::cli
