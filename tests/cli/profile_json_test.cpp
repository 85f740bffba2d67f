// The JSON form of profile files: lossless both ways for any bytes a file may hold, within the
// repository's schema, in words where the words give the bytes back, and strict about what it
// reads.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "cli/json_schema.h"
#include "cli/profile_json.h"
#include "config/options.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/paths.h"
#include "store/profile_files.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Parses profile.schema.json from the build's binary folder; json::parse throws if the file is
// absent or not JSON, so every test of the fixture fails when it is constructed rather than
// checking against nothing.
json Schema() {
    std::ifstream in(BinDir() / "profile.schema.json");
    return json::parse(in);
}

// The default key table of sensor 0x3360's built-in configuration, as a new profile has it.
class ProfileJson : public ::testing::Test {
  protected:
    // Sensor=13152 is 0x3360 in decimal. The exe folder is pointed at the guard's folder before
    // LoadOptions so that this cfg.ini is the one read, and the key table is built only after the
    // options load; a failed load leaves SetUp through the ASSERT before the table is built.
    void SetUp() override {
        guard.dir().Write("cfg.ini", "[OPT]\nSensor=13152\n");
        platform::SetExeFolder(guard.dir().folder());
        ASSERT_TRUE(LoadOptions());
        BuildDefaultKeyTable();
    }
    // Resets the profile state so nothing built in one test reaches the next.
    void TearDown() override { ResetProfileState(); }

    // Lays out an exported file: kExportedProfileSize zero bytes, the profile at offset 0, then
    // the given macro records one after another, slot i at sizeof p + i * sizeof(MacroRecord);
    // slots not given stay all zero. Callers keep the profile and its slots within
    // kExportedProfileSize.
    static std::vector<uint8_t> Image(const ProfileData& p, std::vector<MacroRecord> slots = {}) {
        std::vector<uint8_t> image(kExportedProfileSize, 0);
        std::memcpy(image.data(), &p, sizeof p);
        for (size_t i = 0; i < slots.size(); ++i)
            std::memcpy(image.data() + sizeof p + i * sizeof(MacroRecord), &slots[i],
                        sizeof(MacroRecord));
        return image;
    }
    // A well-formed macro: the macro magic, the given id and name, auto delay on, one loop, and a
    // press then a release of key code 0x04 with delays 2 and 5, which the document writes as "a
    // down, 20ms, a up, 50ms".
    static MacroRecord Macro(uint32_t id, const char16_t* name) {
        MacroRecord m{};
        m.Magic = kMacroMagic;
        m.Id = id;
        m.bAutoDelay = 1;
        m.LoopCount = 1;
        SetFieldText(m.Name, name);
        m.Events[0].Set(true, 2, 0x04);
        m.Events[1].Set(false, 5, 0x04);
        return m;
    }
    // The document of an image, through its text, and the image it gives back.
    std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& image, ordered_json* doc = nullptr) {
        const ordered_json out = cli::ProfileFileJson(image);
        // The schema check and the read both take the dumped text parsed afresh, so they see what
        // a saved file would hold rather than the in-memory document; an empty list means no
        // violations.
        EXPECT_EQ(SchemaViolations(schema, json::parse(out.dump())), std::vector<std::string>{})
            << out.dump(2);
        std::vector<uint8_t> back;
        std::string error;
        EXPECT_TRUE(cli::ProfileFileFromJson(ordered_json::parse(out.dump()), &back, &error))
            << error << "\n"
            << out.dump(2);
        // The document goes out only when a caller asks for it to inspect its fields.
        if (doc) *doc = out;
        return back;
    }

    // The guard's folder is where SetUp writes cfg.ini.
    CoreStateGuard guard;
    // Loaded anew for each test, when the fixture is constructed.
    json schema = Schema();
};

// Each value set here has a word form, so the document must give the same bytes back with no raw
// field. Stored and shown numbers differ: KeyMode 2 is keyMode 3 and Key[0][3] is button 4, both
// counted from 1, and colour 0x0080FF is "#ff8000" because the stored low byte is red.
TEST_F(ProfileJson, AProfileOfTheWindowIsWrittenInWords) {
    ProfileData p;
    NewProfile(&p);
    SetFieldText(p.Name, u"Sniper \u00c5");
    p.KeyMode = 2;
    p.XYSeparate = 1;
    p.DPI[1] = {1600, 800, 0x0080FF, 0};
    p.DPI[5].bDisable = 1;
    p.swRGB = {4, 2, 10, 0};
    p.nrRGB = {8, 2, 9};
    // A wheel setting of -1 is written as scrollLines "screen".
    p.WinMouse.WheelLines = -1;
    // Combo bytes 0x03 and 0x4B give "key ctrl+shift+k"; the next key refers to macro id 0x123456,
    // which the document names by the macro Dash held in slot 1.
    p.Key[0][3] = {0x020000A1, {}, 4, 0, {0x03, 0x4B, 0, 0}, {}};
    p.Key[0][4] = {0x05000000, {}, 5, 0x123456, {}, {}};
    // The fire entry {3, 20, ...} is written "fire left-click 20 3", its second byte before its
    // first.
    p.Key[1][5] = {0x080000A4, {}, 6, 0, {}, {3, 20, 0xF0, 0}};
    p.Key[2][6] = {0x04000028, {}, 7, 0, {}, {}};
    const MacroRecord dash = Macro(0x123456, u"Dash");
    const std::vector<uint8_t> image = Image(p, {dash});
    ordered_json doc;
    EXPECT_EQ(RoundTrip(image, &doc), image);

    const ordered_json& profile = doc["profile"];
    EXPECT_EQ(profile["name"], "Sniper \u00c5");
    EXPECT_EQ(profile["keyMode"], 3);
    // 500 is the rate NewProfile sets; this test does not touch ReportRate.
    EXPECT_EQ(profile["rate"], 500);
    EXPECT_EQ(profile["xySplit"], true);
    EXPECT_EQ(profile["dpiStages"][1],
              (ordered_json{{"x", 1600}, {"y", 800}, {"colour", "#ff8000"}, {"on", true}}));
    EXPECT_EQ(profile["dpiStages"][5]["on"], false);
    EXPECT_EQ(profile["lighting"], (ordered_json{{"mode", "neon"},
                                                 {"speed", "2hz"},
                                                 {"level", "10"},
                                                 {"effect", "steady"},
                                                 {"brightness", "85%"}}));
    EXPECT_EQ(profile["pointer"]["scrollLines"], "screen");
    const ordered_json& keys = profile["keyModes"][0]["buttons"];
    EXPECT_EQ(keys[0], (ordered_json{{"button", 1}, {"function", "left-click"}}));
    EXPECT_EQ(keys[3], (ordered_json{{"button", 4}, {"function", "key ctrl+shift+k"}}));
    EXPECT_EQ(keys[4], (ordered_json{{"button", 5}, {"function", "macro Dash"}}));
    EXPECT_EQ(profile["keyModes"][1]["buttons"][5]["function"], "fire left-click 20 3");
    EXPECT_EQ(profile["keyModes"][2]["buttons"][6]["function"], "media mute");
    EXPECT_EQ(doc["macros"],
              (ordered_json::parse(R"([{"slot": 1, "id": "0x123456", "name": "Dash", "loop": 1,
                                        "autoDelay": true,
                                        "events": "a down, 20ms, a up, 50ms"}])")));
    // Words alone: no stored value needs its raw form.
    const std::string text = doc.dump();
    // Each string is a stem of the raw fields, such as keyModeValue, comboBytes, functionCode and
    // nameUnits, so any hit means some value fell back to its raw form.
    for (const char* raw : {"Value", "Bytes", "Code", "Units", "rect", "matrixPos", "reserved"})
        EXPECT_EQ(text.find(raw), std::string::npos) << raw;
}

// Every value here is one the words cannot give back, so it is carried raw beside or instead of
// its word form, and the bytes must still come back whole. Slots 1 and 3 are all zero and are not
// listed, so odd and leftOver appear as slots 2 and 4.
TEST_F(ProfileJson, StoredValuesTheWordsCannotGiveAreCarriedRaw) {
    ProfileData p;
    NewProfile(&p);
    p.reserved1[7] = 0x5A;
    p.reserved3[27] = 1;
    p.Name[0] = u'A';
    p.Name[1] = 0;
    p.Name[5] = u'x';  // left over behind the terminating zero
    p.KeyMode = 7;
    p.ReportRate = 0x12A;  // not a rate's digits
    p.XYSeparate = 5;
    // A colour with a nonzero high byte does not fit #rrggbb, so it goes as colourValue.
    p.DPI[0].Color = 0xFF0000FF;
    p.DPI[1].bDisable = 3;
    p.swRGB = {4, 12, 3, 0};  // speed 12 Hz is none of the panel's
    p.Key[0][1] = {0x020000A1, {}, 2, 0, {0, 0x41, 0, 9}, {}};  // no modifier, byte 3 used
    // This fire entry is written by its hex function code, with matrixPos 9 beside it.
    p.Key[0][2] = {0x080000A4, {1, 2, 3, 4}, 9, 0, {}, {1, 2, 0x41, 0}};  // speed 2
    p.Key[0][3] = {0x05000000, {}, 4, 0x777777, {}, {}};                  // a macro the file lacks
    p.Key[0][4] = {0x0A000000, {}, 5, 0, {}, {}};
    p.Key[0][5] = {0, {}, 6, 0x44, {}, {}};
    MacroRecord odd = Macro(0x222222, u"Odd");
    odd.Magic = 1;
    odd.Mode = 7;
    odd.LoopCount = 0;
    odd.bAutoDelay = 2;
    odd.BufferID = 5;
    odd.reserved = 0x1234;
    odd.Events[2].Set(true, 3000, 0x05);  // 30 s, longer than the mouse holds
    MacroRecord leftOver{};
    leftOver.Events[0].Set(true, 0, 0);
    leftOver.Events[1].Set(true, 1, 0x04);  // behind the end of the list
    const std::vector<uint8_t> image = Image(p, {MacroRecord{}, odd, MacroRecord{}, leftOver});
    ordered_json doc;
    EXPECT_EQ(RoundTrip(image, &doc), image);
    const ordered_json& profile = doc["profile"];
    EXPECT_EQ(profile["keyModeValue"], 7);
    EXPECT_EQ(profile["rateValue"], 0x12A);
    EXPECT_EQ(profile["xySplit"], 5);
    EXPECT_EQ(profile["dpiStages"][0]["colourValue"], 0xFF0000FFu);
    EXPECT_EQ(profile["dpiStages"][1]["disabled"], 3);
    EXPECT_EQ(profile["lighting"]["effectParameter1"], 12);
    EXPECT_TRUE(profile.contains("nameUnits"));
    EXPECT_TRUE(profile.contains("reserved1"));
    const ordered_json& keys = profile["keyModes"][0]["buttons"];
    EXPECT_EQ(keys[1]["functionCode"], "0x020000a1");
    EXPECT_EQ(keys[1]["comboBytes"], "00410009");
    EXPECT_EQ(keys[2]["function"], "0x080000a4");
    EXPECT_EQ(keys[2]["matrixPos"], 9);
    EXPECT_EQ(keys[3]["function"], "0x05000000");
    EXPECT_EQ(keys[3]["macroId"], "0x777777");
    EXPECT_EQ(keys[4]["function"], "0x0a000000");
    EXPECT_EQ(doc["macros"][0]["slot"], 2);
    EXPECT_EQ(doc["macros"][0]["mode"], 7);
    EXPECT_TRUE(doc["macros"][0].contains("eventBytes"));
    EXPECT_EQ(doc["macros"][1]["slot"], 4);
}

// Whatever bytes a file holds, the document gives them back and holds to the schema.
TEST_F(ProfileJson, AnyBytesRoundTrip) {
    // A fixed seed makes a failing round repeat on every run.
    std::mt19937 random(20260302);
    for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> image(kExportedProfileSize);
        for (uint8_t& b : image)
            b = uint8_t(random());
        // Some rounds start from a profile, to reach the words with damage here and there.
        if (round % 3 == 0) {
            // The base is a new profile with one macro and an empty slot; the six overwrites land
            // anywhere in the image, possibly on the same byte twice.
            ProfileData p;
            NewProfile(&p);
            std::vector<uint8_t> base = Image(p, {Macro(0x10, u"M"), MacroRecord{}});
            for (int hits = 0; hits < 6; ++hits)
                base[random() % base.size()] = uint8_t(random());
            image = base;
        }
        // ASSERT stops at the first round that fails and names it.
        ASSERT_EQ(RoundTrip(image), image) << "round " << round;
    }
}

TEST_F(ProfileJson, DocumentsThatAreNotProfilesAreRefusedWithTheirPlace) {
    ProfileData p;
    NewProfile(&p);
    p.Key[0][4] = {0x05000000, {}, 5, 0x123456, {}, {}};
    // Key[0][4] refers to Dash, so the macros list has one entry and the key reads "macro Dash",
    // which the macro name and slot cases rely on.
    const ordered_json good = cli::ProfileFileJson(Image(p, {Macro(0x123456, u"Dash")}));
    struct Case {
        const char* what;
        std::function<void(ordered_json&)> change;
        std::string error;
    } cases[] = {
        {"format", [](ordered_json& d) { d["format"] = "other"; },
         "format: must be velmar-profile"},
        {"unknown field", [](ordered_json& d) { d["profile"]["colour"] = "red"; },
         "profile: has no field 'colour'"},
        {"missing field", [](ordered_json& d) { d["profile"].erase("pointer"); },
         "profile: needs the field 'pointer'"},
        {"both forms", [](ordered_json& d) { d["profile"]["keyModeValue"] = 1; },
         "needs either 'keyMode' or 'keyModeValue'"},
        {"type", [](ordered_json& d) { d["profile"]["dpiStages"][2]["x"] = "1000"; },
         "profile.dpiStages[2].x: must be a whole number"},
        {"range", [](ordered_json& d) { d["profile"]["dpiStages"][2]["x"] = 1LL << 40; },
         "profile.dpiStages[2].x: must be from -2147483648 to 2147483647"},
        {"stages", [](ordered_json& d) { d["profile"]["dpiStages"].erase(0); },
         "must hold 6 stages"},
        {"function",
         [](ordered_json& d) {
             d["profile"]["keyModes"][1]["buttons"][2]["function"] = "teleport";
         },
         "profile.keyModes[1].buttons[2].function: 'teleport' is no function of the menu"},
        {"button order",
         [](ordered_json& d) { d["profile"]["keyModes"][0]["buttons"][3]["button"] = 5; },
         "buttons[3].button: must be from 4 to 4"},
        {"macro name", [](ordered_json& d) { d["macros"][0]["name"] = "Other"; },
         "no macro of the file is named Dash"},
        {"events", [](ordered_json& d) { d["macros"][0]["events"] = "a sideways"; },
         "macros[0].events: 'a sideways' is neither"},
        {"slot", [](ordered_json& d) { d["macros"].push_back(d["macros"][0]); },
         "macros[1].slot: is given twice"},
        {"lighting",
         [](ordered_json& d) {
             // Only a mode is given, and it is none of the four.
             d["profile"]["lighting"] = {{"mode", "strobe"}};
         },
         "profile.lighting.mode: must be steady, pulse, neon or fixed"},
        {"lighting value",
         [](ordered_json& d) {
             d["profile"]["lighting"] = {{"mode", "steady"}, {"brightness", "99%"}};
         },
         "profile.lighting: '99%' is no value of brightness"},
        {"colour", [](ordered_json& d) { d["profile"]["dpiStages"][0]["colour"] = "red"; },
         "must be #rrggbb"},
        {"name", [](ordered_json& d) { d["profile"]["name"] = std::string(20, 'n'); },
         "profile.name: has more than 19 characters"},
        {"not an object", [](ordered_json& d) { d = ordered_json::array(); },
         "the document: must be an object"},
    };
    // Each case changes a fresh copy of the good document, so no change carries into the next; the
    // expected text is matched as a substring, which lets most cases check the path the reader
    // names.
    for (const Case& c : cases) {
        ordered_json doc = good;
        c.change(doc);
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(cli::ProfileFileFromJson(doc, &image, &error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        // The schema refuses what the reader refuses, where the schema can tell.
        const std::string what = c.what;
        // These five turn on the menu of functions, a button's position, a name looked up in
        // another section, event text, or a slot repeated across entries, which the schema does
        // not check.
        if (what != "function" && what != "button order" && what != "macro name" &&
            what != "events" && what != "slot") {
            EXPECT_FALSE(SchemaViolations(schema, json::parse(doc.dump())).empty()) << c.what;
        }
    }
}

}  // namespace
}  // namespace velmar::test
