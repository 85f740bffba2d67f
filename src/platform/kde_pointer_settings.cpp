// KDE Plasma's pointer settings. The double-click interval and the wheel's scroll lines live in
// kdeglobals ([KDE]); pointer speed and acceleration profile belong to each pointing device, in
// kcminputrc under [Libinput][vendor][product][name], and KWin applies them live through its
// input-device objects on the session bus. Without KWin on the bus (a Plasma X11 session, or no
// bus at all) the X11 session's [Mouse] entries are used instead. Every value is read first and
// only what differs is written.
#include <gio/gio.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kde_config.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/pointer_settings.h"
#include "platform/session_bus.h"

namespace velmar::platform {

namespace {

// Every call to this service carries G_DBUS_CALL_FLAGS_NO_AUTO_START, so when KWin is not running
// the calls fail instead of starting it.
constexpr const char* kKWinService = "org.kde.KWin";
constexpr const char* kDeviceManagerPath = "/org/kde/KWin/InputDevice";
constexpr const char* kDeviceManagerInterface = "org.kde.KWin.InputDeviceManager";
constexpr const char* kDeviceInterface = "org.kde.KWin.InputDevice";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// What Plasma assumes when kdeglobals says nothing.
constexpr int kDefaultDoubleClickMs = 400;
constexpr int kDefaultWheelLines = 3;

// libinput's acceleration profiles as kcminputrc numbers them.
constexpr int kProfileFlat = 1;
constexpr int kProfileAdaptive = 2;

// The whole text must be a number: "400" gives 400. "400ms", "", " 400" or a value out of int
// range give nothing.
std::optional<int> ParseInt(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    int value = 0;
    const char* end = text->data() + text->size();
    const auto [at, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

// Numbers in these files are written and read the C way whatever the user's locale.
std::optional<double> ParseDouble(const std::optional<std::string>& text) {
    // "-0.5" gives -0.5, while "0,5" gives nothing because parsing stops at the ','.
    if (!text) return std::nullopt;
    double value = 0;
    const char* end = text->data() + text->size();
    const auto [at, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

std::optional<bool> ParseBool(const std::optional<std::string>& text) {
    // Only these exact lowercase spellings count; "True" gives nothing.
    if (!text) return std::nullopt;
    if (*text == "true" || *text == "1" || *text == "on" || *text == "yes") return true;
    if (*text == "false" || *text == "0" || *text == "off" || *text == "no") return false;
    return std::nullopt;
}

std::string FormatDouble(double value) {
    // to_chars without a format writes the shortest text that reads back to the same double, for
    // example 0.2 as "0.2" and -1 as "-1". If it fails, "0" is written.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// A pointing device as KWin lists it.
struct KWinDevice {
    std::string path;  // its object on the bus
    KdeGroup group;    // its group in kcminputrc
    // Empty when KWin did not report the property.
    std::optional<double> acceleration;
    std::optional<bool> flat;
};

// Each call opens its own session-bus connection and rereads the files, so only the two folders
// are kept between calls. Where KWin lists pointer devices, their kcminputrc groups are used;
// otherwise the [Mouse] group is used.
class KdePointerSettings : public NoPointerSettings {
  public:
    KdePointerSettings(std::string configFolder, std::vector<std::string> systemFolders)
        : configFolder_(std::move(configFolder)), systemFolders_(std::move(systemFolders)) {}
    std::string Name() const override { return "kde"; }

    std::optional<int> GetDoubleClickTime() override {
        return ReadGlobal("DoubleClickInterval", kDefaultDoubleClickMs);
    }
    bool SetDoubleClickTime(int v) override { return WriteGlobal("DoubleClickInterval", v); }
    std::optional<int> GetWheelLines() override {
        return ReadGlobal("WheelScrollLines", kDefaultWheelLines);
    }
    bool SetWheelLines(int v) override { return WriteGlobal("WheelScrollLines", v); }

    std::optional<MouseAcceleration> GetMouse() override {
        SessionBusConnection bus;
        const std::vector<KWinDevice> devices = PointerDevices(bus);
        std::optional<bool> flat;
        if (devices.empty()) {
            flat = ParseBool(ReadInput({"Mouse"}, "XLbInptAccelProfileFlat"));
        } else {
            // Only the first device, the one PointerDevices puts first, is consulted. Its stored
            // profile number wins over KWin's live flag, and any number other than 1 (2, say)
            // reads as not flat and gives kAccelerationOn.
            const KWinDevice& d = devices.front();
            if (auto profile = ParseInt(ReadInput(d.group, "PointerAccelerationProfile")))
                flat = *profile == kProfileFlat;
            else
                flat = d.flat;
        }
        if (!flat) return std::nullopt;
        return *flat ? kAccelerationOff : kAccelerationOn;
    }
    bool SetMouse(const MouseAcceleration& v) override {
        // Acceleration counts as off only when all three values are 0; anything else selects the
        // adaptive profile.
        const bool flat = v[0] == 0 && v[1] == 0 && v[2] == 0;
        SessionBusConnection bus;
        const std::vector<KWinDevice> devices = PointerDevices(bus);
        if (devices.empty())
            return WriteInput({{{"Mouse"}, "XLbInptAccelProfileFlat", flat ? "true" : "false"}});
        std::vector<Entry> entries;
        for (const KWinDevice& d : devices)
            entries.push_back({d.group, "PointerAccelerationProfile",
                               std::to_string(flat ? kProfileFlat : kProfileAdaptive)});
        // The files are written for every device first. The live properties follow only for
        // devices whose reported profile differs, and a device that reported none (an empty flag)
        // always differs.
        bool ok = WriteInput(entries);
        for (const KWinDevice& d : devices) {
            if (d.flat == flat) continue;
            // The call comes before && ok, so each property is still set after an earlier failure.
            // Both profile properties are set, with opposite values.
            ok = SetProperty(bus, d, "pointerAccelerationProfileFlat",
                             g_variant_new_boolean(flat)) &&
                 ok;
            ok = SetProperty(bus, d, "pointerAccelerationProfileAdaptive",
                             g_variant_new_boolean(!flat)) &&
                 ok;
        }
        return ok;
    }

    std::optional<int> GetMouseSpeed() override {
        SessionBusConnection bus;
        const std::vector<KWinDevice> devices = PointerDevices(bus);
        std::optional<double> acceleration;
        if (devices.empty()) {
            acceleration = ParseDouble(ReadInput({"Mouse"}, "XLbInptPointerAcceleration"));
        } else {
            // The stored value is preferred to KWin's live one. The live value serves only when
            // kcminputrc has none or it is not a number.
            acceleration = ParseDouble(ReadInput(devices.front().group, "PointerAcceleration"));
            if (!acceleration) acceleration = devices.front().acceleration;
        }
        if (!acceleration) return std::nullopt;
        return SpeedFromLibinput(*acceleration);
    }
    bool SetMouseSpeed(int v) override {
        const double acceleration = SpeedToLibinput(v);
        // Formatted once, so every device's entry gets the same text.
        const std::string text = FormatDouble(acceleration);
        SessionBusConnection bus;
        const std::vector<KWinDevice> devices = PointerDevices(bus);
        if (devices.empty()) return WriteInput({{{"Mouse"}, "XLbInptPointerAcceleration", text}});
        std::vector<Entry> entries;
        for (const KWinDevice& d : devices)
            entries.push_back({d.group, "PointerAcceleration", text});
        bool ok = WriteInput(entries);
        // Compared exactly. A device that reported no acceleration always gets the property set.
        for (const KWinDevice& d : devices)
            if (d.acceleration != acceleration)
                ok = SetProperty(bus, d, "pointerAcceleration",
                                 g_variant_new_double(acceleration)) &&
                     ok;
        return ok;
    }

  private:
    struct Entry {
        KdeGroup group;
        std::string key;
        std::string value;
    };

    // The first Load is only a readability check: a missing user file loads empty and passes, so
    // the value may still come from a system file or the default. Absent everywhere,
    // DoubleClickInterval gives 400; present but not a whole number, it gives nothing rather than
    // the default.
    std::optional<int> ReadGlobal(const char* key, int fallback) {
        // A user file that cannot be read hides what the desktop uses: nothing can be said.
        KdeConfigFile file;
        if (!file.Load(configFolder_ + "/kdeglobals")) return std::nullopt;
        const std::optional<std::string> text =
            ReadKdeSetting(configFolder_, systemFolders_, "kdeglobals", {"KDE"}, key);
        if (!text) return fallback;
        return ParseInt(text);
    }

    bool WriteGlobal(const char* key, int value) {
        bool changed = false;
        // changed becomes true only when the file is saved with a new value, so the signal below
        // is sent only then.
        if (!WriteFile("kdeglobals", {{{"KDE"}, key, std::to_string(value)}}, &changed))
            return false;
        // Running applications reread their mouse settings on this signal.
        SessionBusConnection bus;
        if (changed && bus) {
            constexpr int kSettingsChanged = 3, kSettingsMouse = 0;
            GError* error = nullptr;
            // A failed signal is logged, but the setting still counts as written, since the file
            // already holds the new value.
            if (!g_dbus_connection_emit_signal(
                    bus.get(), nullptr, "/KGlobalSettings", "org.kde.KGlobalSettings",
                    "notifyChange", g_variant_new("(ii)", kSettingsChanged, kSettingsMouse),
                    &error) ||
                !g_dbus_connection_flush_sync(bus.get(), nullptr, &error)) {
                Log("Pointer settings: the desktop was not told of the change: %s",
                    error ? error->message : "no bus");
                g_clear_error(&error);
            }
        }
        return true;
    }

    std::optional<std::string> ReadInput(const KdeGroup& group, const char* key) {
        return ReadKdeSetting(configFolder_, systemFolders_, "kcminputrc", group, key);
    }
    bool WriteInput(const std::vector<Entry>& entries) { return WriteFile("kcminputrc", entries); }

    // Sets the entries that differ, and saves the file only when one did (changed says whether).
    // A file that cannot be read is never replaced: what it holds would be lost.
    bool WriteFile(const char* name, const std::vector<Entry>& entries, bool* changed = nullptr) {
        const std::string path = configFolder_ + "/" + name;
        KdeConfigFile file;
        if (!file.Load(path)) {
            Log("Pointer settings: cannot read %s, nothing written", path.c_str());
            return false;
        }
        bool ok = true;
        for (const Entry& e : entries) {
            // An entry that already holds the value is skipped. Set checks the lock before it
            // compares values, so a locked entry that already has the wanted value would otherwise
            // count as a failure.
            if (file.Get(e.group, e.key) == e.value) continue;
            // A locked entry makes the result false but does not stop the other entries from being
            // set and saved.
            if (!file.Set(e.group, e.key, e.value)) {
                Log("Pointer settings: %s in %s is locked", e.key.c_str(), path.c_str());
                ok = false;
            }
        }
        if (file.Changed() && !file.Save(path)) {
            Log("Pointer settings: cannot write %s", path.c_str());
            return false;
        }
        // Not touched on the early returns, so the caller sets its flag beforehand.
        if (changed) *changed = file.Changed();
        return ok;
    }

    // The mice KWin knows (pointers that are not touchpads), our own first.
    std::vector<KWinDevice> PointerDevices(const SessionBusConnection& bus) {
        std::vector<KWinDevice> devices;
        // No bus, no KWin, or a reply of the wrong type gives an empty list, and every caller then
        // falls back to the [Mouse] entries.
        if (!bus) return devices;
        GVariant* names = GetProperty(bus, kDeviceManagerPath, kDeviceManagerInterface,
                                      "devicesSysNames", G_VARIANT_TYPE("as"));
        if (!names) return devices;
        GVariantIter iter;
        g_variant_iter_init(&iter, names);
        const gchar* sysName = nullptr;
        while (g_variant_iter_next(&iter, "&s", &sysName)) {
            KWinDevice d;
            d.path = std::string(kDeviceManagerPath) + "/" + sysName;
            GVariant* all = GetAll(bus, d.path);
            // A device whose properties cannot be fetched is skipped.
            if (!all) continue;
            gboolean pointer = FALSE, touchpad = FALSE, flat = FALSE;
            guint32 vendor = 0, product = 0;
            const gchar* name = nullptr;
            gdouble acceleration = 0;
            g_variant_lookup(all, "pointer", "b", &pointer);
            g_variant_lookup(all, "touchpad", "b", &touchpad);
            // Without a name, vendor and product, the device's kcminputrc group cannot be formed,
            // so the device is skipped.
            const bool named = g_variant_lookup(all, "name", "&s", &name) &&
                               g_variant_lookup(all, "vendor", "u", &vendor) &&
                               g_variant_lookup(all, "product", "u", &product);
            if (pointer && !touchpad && named) {
                // Vendor and product go into the group in decimal. name points into all, so it is
                // copied here, before all is released below.
                d.group = {"Libinput", std::to_string(vendor), std::to_string(product), name};
                if (g_variant_lookup(all, "pointerAcceleration", "d", &acceleration))
                    d.acceleration = acceleration;
                if (g_variant_lookup(all, "pointerAccelerationProfileFlat", "b", &flat))
                    d.flat = flat;
                // This one vendor and product pair goes to the front, so the getters read it. All
                // other devices keep KWin's order.
                const bool ours = vendor == 0x258A && product == 0x1007;
                devices.insert(ours ? devices.begin() : devices.end(), std::move(d));
            }
            g_variant_unref(all);
        }
        g_variant_unref(names);
        return devices;
    }

    // The caller owns the returned value and must unref it. The result is nullptr when KWin gives
    // no reply or the value is not of the type asked for.
    static GVariant* GetProperty(const SessionBusConnection& bus, const std::string& path,
                                 const char* interface, const char* property,
                                 const GVariantType* type) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus.get(), kKWinService, path.c_str(), kPropertiesInterface, "Get",
            g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kSessionBusTimeoutMs, nullptr, nullptr);
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        // The "(v)" format takes a new reference to the boxed value, so the reply can be released
        // at once.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        if (!g_variant_is_of_type(value, type)) {
            g_variant_unref(value);
            return nullptr;
        }
        return value;
    }

    static GVariant* GetAll(const SessionBusConnection& bus, const std::string& path) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus.get(), kKWinService, path.c_str(), kPropertiesInterface, "GetAll",
            g_variant_new("(s)", kDeviceInterface), G_VARIANT_TYPE("(a{sv})"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kSessionBusTimeoutMs, nullptr, nullptr);
        if (!reply) return nullptr;
        // Child 0 is the a{sv} dictionary. It holds its own reference, so it outlives the reply.
        GVariant* all = g_variant_get_child_value(reply, 0);
        g_variant_unref(reply);
        return all;
    }

    static bool SetProperty(const SessionBusConnection& bus, const KWinDevice& d,
                            const char* property, GVariant* value) {
        GError* error = nullptr;
        // value is a floating reference that g_variant_new takes over, so callers pass a fresh
        // g_variant_new_* result. No reply type is given, so any reply counts as success.
        GVariant* reply = g_dbus_connection_call_sync(
            bus.get(), kKWinService, d.path.c_str(), kPropertiesInterface, "Set",
            g_variant_new("(ssv)", kDeviceInterface, property, value), nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kSessionBusTimeoutMs, nullptr, &error);
        if (!reply) {
            Log("Pointer settings: KWin did not take %s for %s: %s", property, d.path.c_str(),
                error ? error->message : "no answer");
            g_clear_error(&error);
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

    // The user's folder without a final '/': file paths are built as folder + "/" + name.
    std::string configFolder_;
    // Searched in this order after the user's folder.
    std::vector<std::string> systemFolders_;
};

}  // namespace

std::unique_ptr<PointerSettings> MakeKdePointerSettings(std::string configFolder,
                                                        std::vector<std::string> systemFolders) {
    return std::make_unique<KdePointerSettings>(std::move(configFolder), std::move(systemFolders));
}

std::unique_ptr<PointerSettings> MakeKdePointerSettings() {
    // Takes both folders from the environment when the object is created. The other overload lets
    // them be given directly.
    return MakeKdePointerSettings(UserConfigFolder(), SystemConfigFolders());
}

}  // namespace velmar::platform
