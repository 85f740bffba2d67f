/*
 * Tests the pointer settings layer. It covers the mapping between an integer speed and libinput's
 * -1 to 1 range, and the choice of backend from a session string. It also covers the backend that
 * applies nothing and logs each refused value, and the GNOME backend reading and writing a mouse
 * schema.
 */
#include "platform/pointer_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"

namespace velmar::platform {
namespace {

// Linear with 10 at zero and a tenth per step, so 15 gives 0.5; speeds outside 0 to 20 clamp to
// the range ends, and each of 0 to 20 round-trips.
TEST(PointerSettings, SpeedMapsOntoLibinputRange) {
    struct Case {
        int speed;
        double libinput;
    } cases[] = {{1, -0.9}, {10, 0.0}, {15, 0.5}, {20, 1.0}, {30, 1.0}, {-5, -1.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SpeedToLibinput(c.speed), c.libinput) << c.speed;
    for (int s = 0; s <= 20; ++s)
        EXPECT_EQ(SpeedFromLibinput(SpeedToLibinput(s)), s);
}

// A colon-separated part must equal GNOME or KDE exactly. gnome also needs the second argument
// true, while kde does not, and a null session gives none.
TEST(PointerSettings, BackendFollowsTheSession) {
    EXPECT_EQ(ChoosePointerBackend("GNOME", true), "gnome");
    EXPECT_EQ(ChoosePointerBackend("ubuntu:GNOME", true), "gnome");
    EXPECT_EQ(ChoosePointerBackend("GNOME-Flashback:GNOME", true), "gnome");
    EXPECT_EQ(ChoosePointerBackend("GNOME", false), "none");
    EXPECT_EQ(ChoosePointerBackend("KDE", true), "kde");
    EXPECT_EQ(ChoosePointerBackend("KDE", false), "kde");
    EXPECT_EQ(ChoosePointerBackend("neon:KDE", false), "kde");
    EXPECT_EQ(ChoosePointerBackend("KDEx", true), "none");
    EXPECT_EQ(ChoosePointerBackend("XFCE", true), "none");
    EXPECT_EQ(ChoosePointerBackend(nullptr, true), "none");
}

// Each refused set logs the setting's name and the value.
TEST(PointerSettings, NoneBackendLogsWhatItCannotApply) {
    test::CoreStateGuard guard;
    test::LogRecorder log;
    LogInit(1);
    auto none = MakeNoPointerSettings();
    EXPECT_FALSE(none->GetWheelLines());
    EXPECT_FALSE(none->SetWheelLines(3));
    EXPECT_FALSE(none->SetMouseTrails(7));
    EXPECT_TRUE(log.Contains("no wheel lines setting, 3 not applied"));
    EXPECT_TRUE(log.Contains("no pointer trails setting, 7 not applied"));
}

// The GNOME backend against a real GSettings, with a compiled copy of the mouse schema and the
// in-memory settings backend, so the user's desktop is never touched.
class GnomeBackend : public ::testing::Test {
  protected:
    // Runs once before the suite. The schema is compiled, and both variables are set before any
    // backend is made, so GSettings finds the test schema and keeps its values in memory.
    static void SetUpTestSuite() {
        schemaDir = new test::TempDir;
        schemaDir->Write("mouse.gschema.xml", R"(<schemalist>
  <enum id="velmar.test.AccelProfile">
    <value nick="default" value="0"/><value nick="flat" value="1"/>
    <value nick="adaptive" value="2"/>
  </enum>
  <schema id="org.gnome.desktop.peripherals.mouse" path="/org/gnome/desktop/peripherals/mouse/">
    <key name="speed" type="d"><range min="-1" max="1"/><default>0.0</default></key>
    <key name="accel-profile" enum="velmar.test.AccelProfile"><default>'default'</default></key>
    <key name="double-click" type="i"><default>400</default></key>
  </schema>
</schemalist>)");
        std::string cmd = "glib-compile-schemas '" + schemaDir->path().string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        setenv("GSETTINGS_SCHEMA_DIR", schemaDir->path().c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }
    static void TearDownTestSuite() { delete schemaDir; }
    static test::TempDir* schemaDir;
};
test::TempDir* GnomeBackend::schemaDir = nullptr;

TEST_F(GnomeBackend, ReadsAndWritesTheMouseSchema) {
    auto gnome = MakeGnomePointerSettings();
    ASSERT_NE(gnome, nullptr);
    EXPECT_EQ(gnome->Name(), "gnome");

    // The schema's default speed of 0.0 reads as 10.
    EXPECT_EQ(gnome->GetMouseSpeed(), 10);
    EXPECT_TRUE(gnome->SetMouseSpeed(15));
    EXPECT_EQ(gnome->GetMouseSpeed(), 15);

    EXPECT_FALSE(gnome->GetMouse());  // "default" is neither on nor off
    EXPECT_TRUE(gnome->SetMouse({6, 10, 1}));
    EXPECT_EQ(gnome->GetMouse(), (MouseAcceleration{6, 10, 1}));
    EXPECT_TRUE(gnome->SetMouse({0, 0, 0}));
    EXPECT_EQ(gnome->GetMouse(), (MouseAcceleration{0, 0, 0}));

    // 400 is the schema's default for the integer key.
    EXPECT_EQ(gnome->GetDoubleClickTime(), 400);
    EXPECT_TRUE(gnome->SetDoubleClickTime(550));
    EXPECT_EQ(gnome->GetDoubleClickTime(), 550);

    // GNOME has no place for wheel lines or trails.
    EXPECT_FALSE(gnome->GetWheelLines());
    EXPECT_FALSE(gnome->SetWheelLines(3));
    EXPECT_FALSE(gnome->GetMouseTrails());
}

}  // namespace
}  // namespace velmar::platform
