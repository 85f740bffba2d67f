// Plasma's pointer settings against a private config folder and a fake KWin on a private
// session bus: each setting is read, compared, and written (file and live call) only when it
// differs; files that cannot be read are never replaced.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kde_config.h"
#include "platform/pointer_settings.h"
#include "support/fake_session_bus.h"
#include "support/test_support.h"

namespace velmar::platform {
namespace {

namespace fs = std::filesystem;

// Introspection data for the two interfaces the fake serves. interfaces[0] is the manager, which
// lists device names. interfaces[1] is a device: read-only identity properties plus writable
// acceleration settings.
const char* const kDeviceXml = R"(<node>
  <interface name="org.kde.KWin.InputDeviceManager">
    <property name="devicesSysNames" type="as" access="read"/>
  </interface>
  <interface name="org.kde.KWin.InputDevice">
    <property name="name" type="s" access="read"/>
    <property name="vendor" type="u" access="read"/>
    <property name="product" type="u" access="read"/>
    <property name="pointer" type="b" access="read"/>
    <property name="touchpad" type="b" access="read"/>
    <property name="pointerAcceleration" type="d" access="readwrite"/>
    <property name="pointerAccelerationProfileFlat" type="b" access="readwrite"/>
    <property name="pointerAccelerationProfileAdaptive" type="b" access="readwrite"/>
  </interface>
</node>)";

// One device as KWin reports it. flat answers both profile properties, because the adaptive one is
// read as its negation.
struct FakeDevice {
    std::string sysName, name;
    uint32_t vendor, product;
    bool pointer, touchpad;
    double acceleration;
    bool flat;
};

// KWin's input devices: properties answered from the table, every write recorded.
class FakeKWin {
  public:
    // Objects are registered on the bus thread before the name is owned, so they exist once the
    // name can be seen.
    explicit FakeKWin(test::FakeSessionBus& bus, std::vector<FakeDevice> devices)
        : bus_(bus), devices_(std::move(devices)) {
        bus_.Run([this](GDBusConnection* c) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kDeviceXml, nullptr);
            // The method-call slot is null, so the fake answers property gets and sets only.
            static const GDBusInterfaceVTable vtable = {
                nullptr, &FakeKWin::GetProperty, &FakeKWin::SetProperty, {}};
            // The manager sits at the base path and each device at the base path plus its sysName,
            // all with this object as user data.
            objects_.push_back(g_dbus_connection_register_object(c, "/org/kde/KWin/InputDevice",
                                                                 info->interfaces[0], &vtable, this,
                                                                 nullptr, nullptr));
            for (const FakeDevice& d : devices_)
                objects_.push_back(g_dbus_connection_register_object(
                    c, ("/org/kde/KWin/InputDevice/" + d.sysName).c_str(), info->interfaces[1],
                    &vtable, this, nullptr, nullptr));
            g_dbus_node_info_unref(info);
            // Subscribes to notifyChange signals on /KGlobalSettings from any sender. Notified
            // counts them.
            subscription_ = g_dbus_connection_signal_subscribe(
                c, nullptr, "org.kde.KGlobalSettings", "notifyChange", "/KGlobalSettings", nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, &FakeKWin::Notified, this, nullptr);
        });
        // owned_ records whether the name was taken; each test that needs KWin asserts it first.
        owned_ = bus_.Own("org.kde.KWin");
    }
    // Nothing reaches this object once it is gone; the bus thread's last call is over before
    // its members are.
    ~FakeKWin() {
        bus_.Run([this](GDBusConnection* c) {
            for (guint id : objects_)
                g_dbus_connection_unregister_object(c, id);
            g_dbus_connection_signal_unsubscribe(c, subscription_);
        });
    }
    bool owned() const { return owned_; }

    // Callbacks run on the bus thread, so the accessors copy under the same mutex they take.
    std::vector<std::string> Writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    int Notifications() {
        std::lock_guard lock(mutex_);
        return notifications_;
    }

  private:
    // Maps an object path back to its device, or null when no device has that path.
    FakeDevice* Find(const gchar* path) {
        for (FakeDevice& d : devices_)
            if (std::string("/org/kde/KWin/InputDevice/") + d.sysName == path) return &d;
        return nullptr;
    }

    // devicesSysNames is answered in table order. Test 688 lists event9, event3, event7, so the
    // mouse under test comes last. Any other property is read from the device at path, and any
    // name not matched falls through to the adaptive profile, which is !flat.
    static GVariant* GetProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                                 const gchar* property, GError**, gpointer self) {
        FakeKWin* kwin = static_cast<FakeKWin*>(self);
        std::lock_guard lock(kwin->mutex_);
        if (std::string(property) == "devicesSysNames") {
            GVariantBuilder names;
            g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
            for (const FakeDevice& d : kwin->devices_)
                g_variant_builder_add(&names, "s", d.sysName.c_str());
            return g_variant_builder_end(&names);
        }
        const FakeDevice* d = kwin->Find(path);
        const std::string p = property;
        if (p == "name") return g_variant_new_string(d->name.c_str());
        if (p == "vendor") return g_variant_new_uint32(d->vendor);
        if (p == "product") return g_variant_new_uint32(d->product);
        if (p == "pointer") return g_variant_new_boolean(d->pointer);
        if (p == "touchpad") return g_variant_new_boolean(d->touchpad);
        if (p == "pointerAcceleration") return g_variant_new_double(d->acceleration);
        if (p == "pointerAccelerationProfileFlat") return g_variant_new_boolean(d->flat);
        return g_variant_new_boolean(!d->flat);
    }

    // Each write is recorded as "sysName property=value", with the value printed without type
    // annotations, e.g. "event7 pointerAcceleration=0.5". Only acceleration and flat change the
    // table. A write to the adaptive profile is recorded but not stored, since it is derived from
    // flat.
    static gboolean SetProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                                const gchar* property, GVariant* value, GError**, gpointer self) {
        FakeKWin* kwin = static_cast<FakeKWin*>(self);
        std::lock_guard lock(kwin->mutex_);
        FakeDevice* d = kwin->Find(path);
        const std::string p = property;
        gchar* shown = g_variant_print(value, FALSE);
        kwin->writes_.push_back(d->sysName + " " + p + "=" + shown);
        g_free(shown);
        if (p == "pointerAcceleration") d->acceleration = g_variant_get_double(value);
        if (p == "pointerAccelerationProfileFlat") d->flat = g_variant_get_boolean(value);
        return TRUE;
    }

    // Only signals whose two arguments are (3, 0) are counted; any other pair is ignored.
    static void Notified(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self) {
        FakeKWin* kwin = static_cast<FakeKWin*>(self);
        gint32 type = -1, category = -1;
        g_variant_get(parameters, "(ii)", &type, &category);
        std::lock_guard lock(kwin->mutex_);
        if (type == 3 && category == 0) ++kwin->notifications_;
    }

    test::FakeSessionBus& bus_;
    std::mutex mutex_;
    std::vector<FakeDevice> devices_;
    std::vector<std::string> writes_;
    int notifications_ = 0;
    bool owned_ = false;
    std::vector<guint> objects_;
    guint subscription_ = 0;
};

// The hex ids read as decimal in the file's group names: 0x258A is 9610 and 0x1007 is 4103, and
// 0x46D is 1133 and 0xC077 is 49271 for the office mouse.
const FakeDevice kOurMouse = {"event7", "Gaming Mouse", 0x258A, 0x1007, true, false, -0.5, false};
const FakeDevice kTouchpad = {"event3", "Touchpad", 0x6CB, 0x7E7E, true, true, 0.3, false};
const FakeDevice kOtherMouse = {"event9", "Office Mouse", 0x46D, 0xC077, true, false, 0.0, true};

// system_ is initialised from dir_, so dir_ must be declared first. Backend uses dir_ as the
// user's config folder and system_ as the only system folder.
class KdePointerSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!bus_.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon missing)";
        fs::create_directories(system_);
    }
    std::unique_ptr<PointerSettings> Backend() {
        return MakeKdePointerSettings(dir_.path().string(), {system_.string()});
    }
    // A missing file reads as "(missing)", so its absence can be compared like any text.
    std::string UserFile(const std::string& name) {
        return fs::exists(dir_.path() / name) ? dir_.Read(name) : std::string("(missing)");
    }

    test::TempDir dir_;
    fs::path system_ = dir_.path() / "xdg";
    test::FakeSessionBus bus_;
};

TEST_F(KdePointerSettingsTest, GlobalsAreReadAndWrittenOnlyWhenTheyDiffer) {
    FakeKWin kwin(bus_, {});
    ASSERT_TRUE(kwin.owned());
    // The user's file has only the double-click entry and the system file only the wheel entry.
    // Each key is read from the user's file when it is there, and from the system's otherwise.
    const std::string globals = "# mine\n[General]\nfont=Sans\n\n[KDE]\nDoubleClickInterval=400\n";
    dir_.Write("kdeglobals", globals);
    std::ofstream(system_ / "kdeglobals") << "[KDE]\nWheelScrollLines=5\n";
    auto kde = Backend();
    EXPECT_EQ(kde->Name(), "kde");

    EXPECT_EQ(kde->GetDoubleClickTime(), 400);
    EXPECT_EQ(kde->GetWheelLines(), 5);  // the system's, the user file has none

    // Values equal to the user's own leave the file as it was, byte for byte.
    EXPECT_TRUE(kde->SetDoubleClickTime(400));
    EXPECT_EQ(UserFile("kdeglobals"), globals);

    // The changed value is rewritten in place, and the new key is added at the end of [KDE]. The
    // comment, the blank line and [General] stay untouched.
    EXPECT_TRUE(kde->SetDoubleClickTime(550));
    EXPECT_TRUE(kde->SetWheelLines(7));
    EXPECT_EQ(
        UserFile("kdeglobals"),
        "# mine\n[General]\nfont=Sans\n\n[KDE]\nDoubleClickInterval=550\nWheelScrollLines=7\n");
    EXPECT_EQ(kde->GetDoubleClickTime(), 550);
    EXPECT_EQ(kde->GetWheelLines(), 7);
    // Running applications are told twice, once for each change, and not of the value that was
    // already there.
    EXPECT_TRUE(test::FakeSessionBus::WaitFor([&] { return kwin.Notifications() >= 2; }));
    // Waits a while longer so that a third notification, if one were sent, would be seen.
    EXPECT_FALSE(test::FakeSessionBus::WaitFor([&] { return kwin.Notifications() > 2; }, 300));
}

// No KWin and no files: the built-in defaults are 400 and 3. Trails have no setting here, so
// reading gives nullopt, setting fails, and no file is created.
TEST_F(KdePointerSettingsTest, DefaultsWhenNothingIsConfigured) {
    auto kde = Backend();
    EXPECT_EQ(kde->GetDoubleClickTime(), 400);
    EXPECT_EQ(kde->GetWheelLines(), 3);
    EXPECT_EQ(kde->GetMouseTrails(), std::nullopt);
    EXPECT_FALSE(kde->SetMouseTrails(5));
    EXPECT_EQ(UserFile("kdeglobals"), "(missing)");
    EXPECT_EQ(UserFile("kcminputrc"), "(missing)");
}

TEST_F(KdePointerSettingsTest, PointerSettingsGoToEveryMouseLiveAndInTheFile) {
    FakeKWin kwin(bus_, {kOtherMouse, kTouchpad, kOurMouse});
    ASSERT_TRUE(kwin.owned());
    auto kde = Backend();

    // Read from our mouse (listed last, asked first): KWin's values while the file says nothing.
    EXPECT_EQ(kde->GetMouseSpeed(), 5);
    // Per these expectations, speed and acceleration map as acceleration = (speed - 10) / 10.
    // KWin's -0.5 reads as 5, and speed 15 is written as 0.5.
    EXPECT_EQ(kde->GetMouse(), kAccelerationOn);

    EXPECT_TRUE(kde->SetMouseSpeed(15));
    EXPECT_TRUE(kde->SetMouse(kAccelerationOff));
    // The touchpad is left alone; the office mouse was flat already, so KWin hears nothing of it.
    EXPECT_EQ(kwin.Writes(), (std::vector<std::string>{
                                 "event7 pointerAcceleration=0.5", "event9 pointerAcceleration=0.5",
                                 "event7 pointerAccelerationProfileFlat=true",
                                 "event7 pointerAccelerationProfileAdaptive=false"}));
    // Each non-touchpad mouse gets a group keyed by decimal vendor, product and name, and
    // PointerAccelerationProfile=1 goes with the flat setting.
    EXPECT_EQ(UserFile("kcminputrc"),
              "[Libinput][9610][4103][Gaming Mouse]\nPointerAcceleration=0.5\n"
              "PointerAccelerationProfile=1\n\n"
              "[Libinput][1133][49271][Office Mouse]\nPointerAcceleration=0.5\n"
              "PointerAccelerationProfile=1\n");
    EXPECT_EQ(kde->GetMouseSpeed(), 15);
    EXPECT_EQ(kde->GetMouse(), kAccelerationOff);

    // The same again: no file is rewritten, no call is made.
    const fs::file_time_type written = fs::last_write_time(dir_.path() / "kcminputrc");
    EXPECT_TRUE(kde->SetMouseSpeed(15));
    EXPECT_TRUE(kde->SetMouse(kAccelerationOff));
    EXPECT_EQ(kwin.Writes().size(), 4u);
    EXPECT_EQ(fs::last_write_time(dir_.path() / "kcminputrc"), written);
}

// The file says 0.2, which is speed 12, and profile 1, which is off. KWin says -0.5 and adaptive,
// but the file wins.
TEST_F(KdePointerSettingsTest, TheFileOutranksKWinWhenTheyDisagree) {
    FakeKWin kwin(bus_, {kOurMouse});
    ASSERT_TRUE(kwin.owned());
    dir_.Write("kcminputrc",
               "[Libinput][9610][4103][Gaming Mouse]\nPointerAcceleration=0.2\n"
               "PointerAccelerationProfile=1\n");
    auto kde = Backend();
    EXPECT_EQ(kde->GetMouseSpeed(), 12);
    EXPECT_EQ(kde->GetMouse(), kAccelerationOff);
}

// -0.3 reads as speed 7, and speed 20 writes 1. The flat flag is appended to [Mouse], and
// cursorTheme is kept.
TEST_F(KdePointerSettingsTest, WithoutKWinTheX11SessionEntriesAreUsed) {
    // The bus is there, KWin is not on it.
    dir_.Write("kcminputrc", "[Mouse]\nXLbInptPointerAcceleration=-0.3\ncursorTheme=breeze\n");
    auto kde = Backend();
    EXPECT_EQ(kde->GetMouseSpeed(), 7);
    EXPECT_EQ(kde->GetMouse(), std::nullopt);  // nothing says: it is written
    EXPECT_TRUE(kde->SetMouseSpeed(20));
    EXPECT_TRUE(kde->SetMouse(kAccelerationOn));
    EXPECT_EQ(UserFile("kcminputrc"),
              "[Mouse]\nXLbInptPointerAcceleration=1\ncursorTheme=breeze\n"
              "XLbInptAccelProfileFlat=false\n");
}

// Reading kdeglobals fails because it is a folder, so its getters give nullopt and its setters
// refuse to write. "fast" is not a number, so no speed is derived from it.
TEST_F(KdePointerSettingsTest, FilesThatCannotBeReadAreNeverReplaced) {
    // A folder where the file should be, and a file of numbers the desktop would not take.
    fs::create_directories(dir_.path() / "kdeglobals");
    dir_.Write("kcminputrc", "[Mouse]\nXLbInptPointerAcceleration=fast\n");
    auto kde = Backend();
    EXPECT_EQ(kde->GetDoubleClickTime(), std::nullopt);
    EXPECT_FALSE(kde->SetDoubleClickTime(500));
    EXPECT_FALSE(kde->SetWheelLines(4));
    EXPECT_TRUE(fs::is_directory(dir_.path() / "kdeglobals"));
    EXPECT_EQ(kde->GetMouseSpeed(), std::nullopt);
}

// Set returns false and leaves the text untouched when the entry or its group carries [$i]. Group
// names escape brackets as \x5b and \x5d, and values keep edge spaces as \s.
TEST(KdeConfigFile, EditsKeepEverythingElse) {
    struct Case {
        const char* name;
        const char* before;
        KdeGroup group;
        const char* key;
        const char* value;
        bool set;
        const char* after;
    } cases[] = {
        {"new group at the end", "a=1\n", {"KDE"}, "k", "v", true, "a=1\n\n[KDE]\nk=v\n"},
        {"into the group's last section",
         "[KDE]\nx=1\n\n[Other]\ny=2\n[KDE]\nz=3\n\n",
         {"KDE"},
         "k",
         "v",
         true,
         "[KDE]\nx=1\n\n[Other]\ny=2\n[KDE]\nz=3\nk=v\n\n"},
        {"last entry of a key counts",
         "[KDE]\nk=1\nk=2\n",
         {"KDE"},
         "k",
         "9",
         true,
         "[KDE]\nk=1\nk=9\n"},
        {"translations are other entries",
         "[KDE]\nk[de]=x\n",
         {"KDE"},
         "k",
         "v",
         true,
         "[KDE]\nk[de]=x\nk=v\n"},
        {"locked entry", "[KDE]\nk[$i]=1\n", {"KDE"}, "k", "2", false, "[KDE]\nk[$i]=1\n"},
        {"locked group", "[KDE][$i]\nk=1\n", {"KDE"}, "k", "2", false, "[KDE][$i]\nk=1\n"},
        {"nested group, names escaped",
         "",
         {"Libinput", "1", "2", "A [b]"},
         "k",
         " v ",
         true,
         "[Libinput][1][2][A \\x5bb\\x5d]\nk=\\sv\\s\n"},
        {"comments and blanks stay",
         "# c\n[KDE]\n  k = 1 \n# d\n",
         {"KDE"},
         "k",
         "2",
         true,
         "# c\n[KDE]\nk=2\n# d\n"},
    };
    // Each case starts from a fresh file. A successful Set is checked by reparsing the text and
    // reading the value back, so the escapes must decode to what was set.
    for (const Case& c : cases) {
        KdeConfigFile file;
        file.Parse(c.before);
        EXPECT_EQ(file.Set(c.group, c.key, c.value), c.set) << c.name;
        EXPECT_EQ(file.Text(), c.after) << c.name;
        if (c.set) {
            KdeConfigFile again;
            again.Parse(file.Text());
            EXPECT_EQ(again.Get(c.group, c.key), std::string(c.value)) << c.name;
        }
    }
}

}  // namespace
}  // namespace velmar::platform
