#pragma once
// The desktop's pointer settings: double-click time, wheel lines, pointer acceleration, pointer
// speed and trails. Each can be read (nullopt when the desktop cannot say) and written; callers
// compare first and write only what differs. One backend serves the session, chosen once:
// GNOME's GSettings where its mouse schema exists and the session is a GNOME-family desktop,
// otherwise "none", which logs what it could not apply.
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

// Which backend a session gets: "gnome" or "none". desktop is $XDG_CURRENT_DESKTOP.
std::string ChoosePointerBackend(const char* desktop, bool gnomeSchemaPresent);

// The real backends.
std::unique_ptr<PointerSettings> MakeGnomePointerSettings();  // null without the schema
std::unique_ptr<PointerSettings> MakeNoPointerSettings();

// Pointer speed 1..20 and the GNOME speed -1..1: (s - 10) / 10, and back, rounded.
double SpeedToGnome(int speed);
int SpeedFromGnome(double value);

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
