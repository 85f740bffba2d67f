/*
 * Chooses and serves the session's pointer-settings backend, and implements the GNOME one on top
 * of NoPointerSettings. The session backend is chosen once, from XDG_CURRENT_DESKTOP and whether
 * GNOME's mouse schema exists. A backend installed with SetPointerSettings is used instead of it
 * but never replaces it. GnomePointerSettings works through GSettings: it converts speed to
 * libinput's range and the acceleration triple to a profile name, and syncs after each write.
 * RecordingPointerSettings keeps values in memory and records each write, failed or not.
 */
#include "platform/pointer_settings.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/log.h"

namespace velmar::platform {

namespace {
constexpr const char* kMouseSchema = "org.gnome.desktop.peripherals.mouse";

// GNOME: speed, acceleration profile and double-click time live in the mouse schema; wheel
// lines and trails have no GNOME setting.
class GnomePointerSettings : public NoPointerSettings {
  public:
    // Whether the schema has double-click is checked once here. MakeGnomePointerSettings drops its
    // own schema reference right after this.
    explicit GnomePointerSettings(GSettingsSchema* schema)
        : hasDoubleClick_(g_settings_schema_has_key(schema, "double-click")),
          settings_(g_settings_new_full(schema, nullptr, nullptr)) {}
    ~GnomePointerSettings() override { g_object_unref(settings_); }
    std::string Name() const override { return "gnome"; }

    std::optional<int> GetDoubleClickTime() override {
        if (!hasDoubleClick_) return std::nullopt;
        return g_settings_get_int(settings_, "double-click");
    }
    bool SetDoubleClickTime(int v) override {
        if (!hasDoubleClick_) return Skip("double-click time", v);
        return Done(g_settings_set_int(settings_, "double-click", v));
    }
    std::optional<MouseAcceleration> GetMouse() override {
        gchar* profile = g_settings_get_string(settings_, "accel-profile");
        std::optional<MouseAcceleration> result;
        // "default" leaves the choice to the device: neither on nor off, so it is written.
        if (std::strcmp(profile, "adaptive") == 0) result = kAccelerationOn;
        if (std::strcmp(profile, "flat") == 0) result = kAccelerationOff;
        g_free(profile);
        return result;
    }
    bool SetMouse(const MouseAcceleration& v) override {
        // Any nonzero member counts as on, so {0, 0, 1} writes adaptive; only all zeros writes
        // flat.
        bool on = v[0] != 0 || v[1] != 0 || v[2] != 0;
        return Done(g_settings_set_string(settings_, "accel-profile", on ? "adaptive" : "flat"));
    }
    std::optional<int> GetMouseSpeed() override {
        // A stored 0.25 reads back as lround(12.5) = 13, so values between steps round to the
        // nearest speed.
        return SpeedFromLibinput(g_settings_get_double(settings_, "speed"));
    }
    // Speed 15 writes 0.5; speeds below 0 or above 20 clamp to -1 and 1.
    bool SetMouseSpeed(int v) override {
        return Done(g_settings_set_double(settings_, "speed", SpeedToLibinput(v)));
    }

  private:
    // The result is the set call's own flag; the sync only flushes what was written.
    static bool Done(gboolean written) {
        g_settings_sync();
        return written;
    }
    bool hasDoubleClick_;
    GSettings* settings_;
};

GSettingsSchema* LookUpMouseSchema() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // Without a default source there is no schema, and both the GNOME backend and its choice are
    // ruled out.
    return source ? g_settings_schema_source_lookup(source, kMouseSchema, TRUE) : nullptr;
}

// Atomic so that a backend can be installed from any thread. The pointee is not owned here.
std::atomic<PointerSettings*> g_override{nullptr};

PointerSettings& SessionPointerSettings() {
    // The static initialiser runs once, so the choice and its log line happen only on the first
    // call.
    static std::unique_ptr<PointerSettings> session = [] {
        GSettingsSchema* schema = LookUpMouseSchema();
        std::string backend = ChoosePointerBackend(std::getenv("XDG_CURRENT_DESKTOP"), schema);
        // The schema only tells ChoosePointerBackend whether it exists, so it is released at once.
        if (schema) g_settings_schema_unref(schema);
        std::unique_ptr<PointerSettings> chosen;
        if (backend == "kde") chosen = MakeKdePointerSettings();
        if (backend == "gnome") chosen = MakeGnomePointerSettings();
        // A null from a factory, such as GNOME without the schema, falls back to the none backend.
        if (!chosen) chosen = MakeNoPointerSettings();
        Log("Pointer settings backend: %s", chosen->Name().c_str());
        return chosen;
    }();
    return *session;
}
}  // namespace

PointerSettings& CurrentPointerSettings() {
    PointerSettings* installed = g_override.load();
    return installed ? *installed : SessionPointerSettings();
}

PointerSettings* SetPointerSettings(PointerSettings* settings) {
    return g_override.exchange(settings);
}

bool NoPointerSettings::Skip(const char* what, int value) {
    Log("Pointer settings: this desktop offers no %s setting, %d not applied", what, value);
    return false;
}

std::string ChoosePointerBackend(const char* desktop, bool gnomeSchemaPresent) {
    if (!desktop) return "none";
    // XDG_CURRENT_DESKTOP is a colon-separated list, e.g. "ubuntu:GNOME".
    std::string list = std::string(":") + desktop + ":";
    // KDE is chosen whether or not the GNOME schema exists.
    if (list.find(":KDE:") != std::string::npos) return "kde";
    if (!gnomeSchemaPresent) return "none";
    static const char* kGnomeFamily[] = {"GNOME", "Unity", "Budgie", "Pantheon", "Cinnamon"};
    // A name followed by '-' also matches, so an entry such as "GNOME-Flashback" counts as GNOME.
    for (const char* name : kGnomeFamily)
        if (list.find(std::string(":") + name + ":") != std::string::npos ||
            list.find(std::string(":") + name + "-") != std::string::npos)
            return "gnome";
    return "none";
}

std::unique_ptr<PointerSettings> MakeGnomePointerSettings() {
    GSettingsSchema* schema = LookUpMouseSchema();
    if (!schema) return nullptr;
    auto settings = std::make_unique<GnomePointerSettings>(schema);
    g_settings_schema_unref(schema);
    return settings;
}

std::unique_ptr<PointerSettings> MakeNoPointerSettings() {
    return std::make_unique<NoPointerSettings>();
}

double SpeedToLibinput(int speed) {
    // Speed 10 maps to 0, 1 to -0.9 and 20 to 1.
    return std::clamp((speed - 10) / 10.0, -1.0, 1.0);
}

int SpeedFromLibinput(double value) {
    return int(std::lround(value * 10.0 + 10.0));
}

std::optional<int> RecordingPointerSettings::Read(const std::optional<int>& v) const {
    // failReads hides the stored values, as for a desktop that cannot say.
    return failReads ? std::nullopt : v;
}

bool RecordingPointerSettings::Write(const char* name, std::optional<int>& slot, int v) {
    writes.push_back(std::string(name) + "=" + std::to_string(v));
    // A failed write is still recorded but leaves the stored value unchanged.
    if (failWrites) return false;
    slot = v;
    return true;
}

std::optional<MouseAcceleration> RecordingPointerSettings::GetMouse() {
    return failReads ? std::nullopt : mouse;
}

bool RecordingPointerSettings::SetMouse(const MouseAcceleration& v) {
    writes.push_back("Mouse=" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," +
                     std::to_string(v[2]));
    if (failWrites) return false;
    mouse = v;
    return true;
}

}  // namespace velmar::platform
