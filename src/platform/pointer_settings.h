#pragma once
// The desktop's pointer settings: double-click time, wheel lines, pointer acceleration, pointer
// speed and trails. Each can be read (nullopt when the desktop cannot say) and written; callers
// compare first and write only what differs. One backend serves the session, chosen once:
// Plasma's configuration files and KWin where the session is KDE's, GNOME's GSettings where its
// mouse schema exists and the session is a GNOME-family desktop, otherwise "none", which logs
// what it could not apply.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmar::platform {

// The acceleration triple: threshold 1, threshold 2, acceleration. 6, 10, 1 is acceleration
// on; 0, 0, 0 is off.
using MouseAcceleration = std::array<int, 3>;

class PointerSettings {
  public:
    virtual ~PointerSettings() = default;
    virtual std::string Name() const = 0;

    virtual std::optional<int> GetDoubleClickTime() = 0;
    virtual bool SetDoubleClickTime(int milliseconds) = 0;
    virtual std::optional<int> GetWheelLines() = 0;
    virtual bool SetWheelLines(int lines) = 0;
    virtual std::optional<MouseAcceleration> GetMouse() = 0;
    virtual bool SetMouse(const MouseAcceleration& values) = 0;
    virtual std::optional<int> GetMouseSpeed() = 0;  // 1 to 20
    virtual bool SetMouseSpeed(int speed) = 0;
    virtual std::optional<int> GetMouseTrails() = 0;
    virtual bool SetMouseTrails(int trails) = 0;
};

// The backend of this session, chosen on first use (or the one a test installed).
PointerSettings& CurrentPointerSettings();
// Installs a backend (nullptr returns to the session's own) and gives back the previous one.
PointerSettings* SetPointerSettings(PointerSettings* settings);

// Settings the desktop has no place for: each is said in the log, never pretended to be
// applied. The real backends build on it and override what their desktop offers.
class NoPointerSettings : public PointerSettings {
  public:
    std::string Name() const override { return "none"; }
    std::optional<int> GetDoubleClickTime() override { return std::nullopt; }
    bool SetDoubleClickTime(int v) override { return Skip("double-click time", v); }
    std::optional<int> GetWheelLines() override { return std::nullopt; }
    bool SetWheelLines(int v) override { return Skip("wheel lines", v); }
    std::optional<MouseAcceleration> GetMouse() override { return std::nullopt; }
    bool SetMouse(const MouseAcceleration& v) override {
        return Skip("pointer acceleration", v[2]);
    }
    std::optional<int> GetMouseSpeed() override { return std::nullopt; }
    bool SetMouseSpeed(int v) override { return Skip("pointer speed", v); }
    std::optional<int> GetMouseTrails() override { return std::nullopt; }
    bool SetMouseTrails(int v) override { return Skip("pointer trails", v); }

  protected:
    static bool Skip(const char* what, int value);
};

// The acceleration triples of acceleration on and off.
constexpr MouseAcceleration kAccelerationOn = {6, 10, 1};
constexpr MouseAcceleration kAccelerationOff = {0, 0, 0};

// Which backend a session gets: "kde", "gnome" or "none". desktop is $XDG_CURRENT_DESKTOP.
std::string ChoosePointerBackend(const char* desktop, bool gnomeSchemaPresent);

// The real backends.
std::unique_ptr<PointerSettings> MakeGnomePointerSettings();  // null without the schema
// Plasma: kdeglobals and kcminputrc in configFolder (written) and systemFolders (read, most
// important first), applied live through KWin's input devices and the settings signals on the
// session bus. Without arguments, the session's own folders.
std::unique_ptr<PointerSettings> MakeKdePointerSettings(std::string configFolder,
                                                        std::vector<std::string> systemFolders);
std::unique_ptr<PointerSettings> MakeKdePointerSettings();
std::unique_ptr<PointerSettings> MakeNoPointerSettings();

// Pointer speed 1..20 and libinput's pointer acceleration -1..1, which both GNOME's speed and
// Plasma's pointer acceleration are: (s - 10) / 10, and back, rounded.
double SpeedToLibinput(int speed);
int SpeedFromLibinput(double value);

// A backend for tests: holds values in memory and records every write, in order.
class RecordingPointerSettings : public PointerSettings {
  public:
    std::string Name() const override { return "recorder"; }
    std::optional<int> GetDoubleClickTime() override { return Read(doubleClickTime); }
    bool SetDoubleClickTime(int v) override { return Write("DoubleClickTime", doubleClickTime, v); }
    std::optional<int> GetWheelLines() override { return Read(wheelLines); }
    bool SetWheelLines(int v) override { return Write("WheelLines", wheelLines, v); }
    std::optional<MouseAcceleration> GetMouse() override;
    bool SetMouse(const MouseAcceleration& v) override;
    std::optional<int> GetMouseSpeed() override { return Read(speed); }
    bool SetMouseSpeed(int v) override { return Write("PointerSpeed", speed, v); }
    std::optional<int> GetMouseTrails() override { return Read(trails); }
    bool SetMouseTrails(int v) override { return Write("Trails", trails, v); }

    std::optional<int> doubleClickTime, wheelLines, speed, trails;
    std::optional<MouseAcceleration> mouse;
    bool failReads = false;
    bool failWrites = false;
    std::vector<std::string> writes;  // "Name=value" in order

  private:
    std::optional<int> Read(const std::optional<int>& v) const;
    bool Write(const char* name, std::optional<int>& slot, int v);
};

}  // namespace velmar::platform
