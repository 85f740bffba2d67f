// velmarctl report against the simulated mouse: what it holds, what it never holds (the
// password), and how its file is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "cli/cli_run.h"
#include "lowerdev_sim.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;

// Bytes no other part of the simulated mouse's general block holds.
constexpr uint8_t kPassword[6] = {0xC5, 0x9E, 0xB7, 0xD3, 0xE9, 0xAF};
// The form the simulator's "set password" takes; ExpectNoPassword checks reports against
// kPassword, so the two must name the same bytes.
constexpr char kPasswordHex[] = "c59eb7d3e9af";
// The comma-separated form ConfigWithPsd writes after PSD= in cfg.ini; with it the report must
// call the mouse's password a match.
constexpr char kPsd[] = "c5,9e,b7,d3,e9,af";

// A plain substring test; an empty part is found in any text.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The values of the report's lines "NAME:   value" (name with its indent), in their order.
std::vector<std::string> Fields(const std::string& text, const std::string& name) {
    std::vector<std::string> values;
    // The key starts with a newline, so a name matches only at the start of a line, and its colon
    // keeps "message" from matching "messages:". Indented names must be passed with their indent,
    // as in "  password".
    const std::string key = "\n" + name + ":";
    // The search resumes one past each hit, so every occurrence is collected in order. With no hit
    // the vector stays empty, which the tests use to assert that a line is absent.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        size_t start = at + key.size();
        // Only the aligning blanks before the value are skipped. Trailing blanks stay, as the "Psd
        // unmatch!    " message expects.
        while (start < text.size() && text[start] == ' ')
            ++start;
        const size_t end = text.find('\n', start);
        // On a last line with no newline, end is npos and substr takes the rest; otherwise end -
        // start leaves the newline out.
        values.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    }
    return values;
}
using Values = std::vector<std::string>;

// Whether the text shows any of the password's bytes in any form a dump or a decoder would give
// them: a hex pair standing alone, the bytes in a row (hex with or without blanks, either case,
// or decimal).
void ExpectNoPassword(const std::string& text, const uint8_t (&password)[6] = kPassword) {
    // Lowercased runs of letters and digits. A byte counts here only as a pair standing alone:
    // "0xc5" forms the single word "0xc5", not "c5".
    std::set<std::string> words;
    std::string word;
    // The appended blank flushes a word that runs to the end of the text.
    for (char c : text + " ") {
        // The cast to unsigned char keeps chars with the high bit set from reaching isalnum as
        // negative values, which is undefined.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += char(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    // A lowercased copy, so rows of hex are found whatever their case.
    std::string lower;
    for (char c : text)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    std::string spaced, decimal;
    for (uint8_t b : password) {
        char pair[3];
        // "%02x" gives two lowercase digits, matching the lowercased words; for example, byte 0x0A
        // gives "0a".
        std::snprintf(pair, sizeof pair, "%02x", b);
        EXPECT_EQ(words.count(pair), 0u) << "password byte " << pair << " in:\n" << text;
        // For bytes 0x01 and 0x0A, spaced becomes "01 0a" and decimal becomes "1,10".
        spaced += (spaced.empty() ? "" : " ") + std::string(pair);
        decimal += (decimal.empty() ? "" : ",") + std::to_string(b);
    }
    std::string joined = spaced;
    // The same row with no blanks, as in "010a".
    joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
    EXPECT_FALSE(Has(lower, joined)) << text;
    EXPECT_FALSE(Has(lower, spaced)) << text;
    std::string compact;  // decimal lists with or without blanks after the commas
    for (char c : text)
        if (c != ' ') compact += c;
    // compact drops every blank from the original text, so "1, 10" and "1,10" both match decimal.
    EXPECT_FALSE(Has(compact, decimal)) << text;
}

// Each test gets its own folders for the simulator's state, for a cfg.ini copy and for written
// reports. Every run goes through Run with one device library or another.
class ReportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before SimReset is called. The overwrite flag 1 replaces any value already in the
        // environment.
        setenv("VELMAR_SIM_DIR", sim_.path().c_str(), 1);
        ASSERT_EQ(SimReset(), 1);
    }
    // Unsets the variable so it does not outlive this fixture's sim_ folder.
    void TearDown() override { unsetenv("VELMAR_SIM_DIR"); }

    std::string SimLibrary() const { return (BinDir() / "libLowerdevSim.so").string(); }
    // An empty library means the simulated one. Any other path is passed as given, as the "no
    // library" case does with a file that does not exist.
    CliResult Run(const std::vector<std::string>& args, const std::string& library = "") {
        return RunVelmarctl(args,
                            {"VELMAR_DEVICE_LIB=" + (library.empty() ? SimLibrary() : library)});
    }
    // The shipped cfg.ini, copied with PSD set to psd; gives the folder for --dir.
    std::string ConfigWithPsd(const std::string& psd) {
        // Binary mode copies the shipped file byte for byte, line endings included.
        std::ifstream in(BinDir() / "cfg.ini", std::ios::binary);
        std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Looks for an empty PSD line with a newline on each side. If PSD is the file's first line
        // or already holds a value, the EXPECT fails and the copy is written unchanged.
        const size_t at = cfg.find("\nPSD=\n");
        EXPECT_NE(at, std::string::npos) << "the shipped cfg.ini has an empty PSD";
        // 6 is the length of "\nPSD=\n".
        if (at != std::string::npos) cfg.replace(at, 6, "\nPSD=" + psd + "\n");
        // The copy goes into cfg_, and that folder is what --dir receives; each call rewrites the
        // same file.
        cfg_.Write("cfg.ini", cfg);
        return cfg_.path().string();
    }

    TempDir sim_;
    TempDir cfg_;
    TempDir out_;
};

TEST_F(ReportCommand, DescribesTheMouseWithItsPasswordMasked) {
    ASSERT_EQ(RunVelmarSim({"set", "password", kPasswordHex}).exitCode, 0);
    CliResult r = Run({"--dir", ConfigWithPsd(kPsd), "report"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& report = r.out;
    // rfind with position 0 compares only at the start, so this is a prefix test.
    EXPECT_EQ(report.rfind("Velmar report\n", 0), 0u) << report;
    // The count is asserted before [0] is read, so a missing line fails here instead of indexing
    // an empty vector.
    ASSERT_EQ(Fields(report, "velmar").size(), 1u) << report;
    EXPECT_TRUE(
        std::regex_match(Fields(report, "velmar")[0], std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    ASSERT_EQ(Fields(report, "kernel").size(), 1u);
    EXPECT_EQ(Fields(report, "kernel")[0].rfind("Linux ", 0), 0u);
    ASSERT_EQ(Fields(report, "systemd-udevd").size(), 1u);
    EXPECT_TRUE(Has(report, "PSD set")) << report;
    // The value also names where the path came from, here the environment variable Run sets.
    EXPECT_EQ(Fields(report, "device library"), Values{SimLibrary() + " (from VELMAR_DEVICE_LIB)"});
    // The simulated mouse has no hidraw nodes to tell of.
    EXPECT_EQ(Fields(report, "hidraw nodes"),
              Values{"unknown: the device library cannot describe its devices"});
    EXPECT_EQ(Fields(report, "attached"), Values{"1"});
    EXPECT_EQ(Fields(report, "mouse"), Values{"found"});
    // The two-space indent selects the lines nested under "mouse".
    EXPECT_EQ(Fields(report, "  password"), Values{"matches"});
    EXPECT_EQ(Fields(report, "  stages"), Values{"6"});
    // The block sixteen bytes a line under their offsets, the password masked.
    EXPECT_EQ(Fields(report, "  000"), Values{"01 8a 25 07 10 03 00 41 02 04 00 00 00 00 00 00"});
    EXPECT_EQ(Fields(report, "  112"), Values{"c6 03 fa 03 6a 00 00 00 00 00 00 00 00 00 00 00"});
    EXPECT_EQ(Fields(report, "  144"), Values{"00 00 00 xx xx xx xx xx xx"}) << report;
    EXPECT_EQ(Fields(report, "messages"), Values{"none"});
    ExpectNoPassword(report);
    // Standard error is held to the same rule as the report.
    ExpectNoPassword(r.err);

    // Only the general block is read; the key block never is.
    SimMouseState st{};
    ASSERT_EQ(SimGetState(&st), 1);
    // reads[4] and reads[6] are the counters this test takes for the general and key blocks.
    EXPECT_GT(st.reads[4], 0u);
    EXPECT_EQ(st.reads[6], 0u);

    // A password that differs: the mouse is refused, and neither password shows.
    const uint8_t other[6] = {0x3C, 0xA6, 0x5F, 0xE2, 0x7B, 0xD8};
    // Only the simulated mouse's password changes. cfg.ini still carries kPsd, so the two now
    // differ.
    ASSERT_EQ(RunVelmarSim({"set", "password", "3ca65fe27bd8"}).exitCode, 0);
    r = Run({"--dir", ConfigWithPsd(kPsd), "report"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Fields(r.out, "mouse"), Values{"not found"});
    // Values keep their trailing blanks because Fields strips only the blanks after the colon.
    EXPECT_EQ(Fields(r.out, "message"), Values{"Warning:      Psd unmatch!    "});
    // No block dump is printed once the mouse is refused.
    EXPECT_TRUE(Fields(r.out, "general block").empty()) << r.out;
    ExpectNoPassword(r.out);
    // Checking with other as well makes sure the mouse's actual password leaks in no form.
    ExpectNoPassword(r.out, other);
    ExpectNoPassword(r.err);
    ExpectNoPassword(r.err, other);
}

// Whatever keeps the mouse from being read, the report is written and says why.
TEST_F(ReportCommand, IsWrittenWhenTheMouseCannotBeRead) {
    struct Case {
        const char* name;
        bool plugged;
        std::string psd;  // empty: the shipped cfg.ini
        std::string library;
        Values mouse;
        Values libraryLine;
    };
    // A path that cannot be loaded, so velmarctl has no device library.
    const std::string missing = "/nonexistent/libLowerdev.so";
    // The line expected whenever Run falls back to the simulated library.
    const Values simulated = {SimLibrary() + " (from VELMAR_DEVICE_LIB)"};
    const Case cases[] = {
        {"no mouse", false, "", "", {"not found"}, simulated},
        {"no library",
         true,
         "",
         missing,
         {"not looked for: the device library is not loaded"},
         {missing + " (from VELMAR_DEVICE_LIB): cannot be loaded"}},
        {"unusable PSD",
         true,
         "11,22,33",
         "",
         {"not looked for: PSD in cfg.ini is unusable, so the mouse's password would go "
          "unchecked"},
         simulated},
    };
    // Each case starts from a reset simulator, so no case's state carries into the next.
    // SCOPED_TRACE labels failures with the case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SimReset(), 1);
        ASSERT_EQ(SimSetPassword(kPassword), 1);
        ASSERT_EQ(SimSetPlugged(c.plugged ? 1 : 0), 1);
        std::vector<std::string> args = {"report"};
        // inserts the pair before "report", giving {"--dir", folder, "report"}. An empty psd runs
        // with no --dir at all.
        if (!c.psd.empty()) args.insert(args.begin(), {"--dir", ConfigWithPsd(c.psd)});
        CliResult r = Run(args, c.library);
        // Every case exits 0, because the report is written even when the mouse cannot be read.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind("Velmar report\n", 0), 0u);
        EXPECT_EQ(Fields(r.out, "mouse"), c.mouse) << r.out;
        EXPECT_EQ(Fields(r.out, "device library"), c.libraryLine);
        // No case reads the mouse, so no block dump may appear.
        EXPECT_TRUE(Fields(r.out, "general block").empty()) << r.out;
        ExpectNoPassword(r.out);
    }
}

// What the real library tells of a mouse with a node the user may not open: a pointer node, the
// vendor node (no access), a second vendor node with only the general block, and a node only
// sysfs knows. Every node is named, and each use of the mouse says which collection it gets and
// why, or why none.
constexpr char kDescription[] = R"({
  "hidapi": "0.13.1",
  "libudev": {"file": "/usr/lib/x86_64-linux-gnu/libudev.so.1.7.5", "built_with": "252"},
  "vendor": 9610, "product": 4103, "usage_page": 65280, "usage": 1,
  "sysfs": {"class": "/sys/class/hidraw", "readable": true},
  "nodes": [
    {"path": "/dev/hidraw3", "listed_by": ["hidapi", "sysfs"],
     "hid_device": "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:258A:1007.0001",
     "uevent": {"DRIVER": "hid-generic", "HID_ID": "0003:0000258A:00001007",
                "HID_NAME": "Gaming Mouse", "HID_PHYS": "usb-0000:00:14.0-2/input0"},
     "dev": "245:3",
     "file": {"kind": "character device", "mode": "0660", "permissions": "crw-rw----",
              "uid": 0, "owner": "root", "gid": 0, "group": "root", "rdev": "245:3",
              "acl": ["user::rw-", "user:alice:rw-", "group::rw-", "mask::rw-", "other::---"]},
     "open": {"read_write": true},
     "udev": {"database": "/run/udev/data", "entry": "/run/udev/data/c245:3", "state": "present",
              "tags": ["seat", "uaccess"], "current_tags": ["seat", "uaccess"]},
     "descriptor": {"size": 4, "hex": "05 01 09 02", "ok": true, "collections": [
       {"usage_page": 1, "usage": 2, "input": 5, "output": 0, "feature": 0,
        "reports": [{"kind": "input", "id": 0, "bytes": 5}]}]}},
    {"path": "/dev/hidraw4", "listed_by": ["hidapi", "sysfs"],
     "hid_device": "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:258A:1007.0003",
     "uevent": {"DRIVER": "hid-generic", "HID_ID": "0003:0000258A:00001007",
                "HID_NAME": "Gaming Mouse", "HID_PHYS": "usb-0000:00:14.0-2/input2"},
     "dev": "245:4",
     "file": {"kind": "character device", "mode": "0600", "permissions": "crw-------",
              "uid": 0, "owner": "root", "gid": 0, "group": "root", "rdev": "245:4", "acl": []},
     "open": {"read_write": false, "errno": 13, "error": "Permission denied"},
     "udev": {"database": "/run/udev/data", "entry": "/run/udev/data/c245:4", "state": "no entry"},
     "descriptor": {"size": 18, "hex": "06 00 ff 09 01 a1 01 85 04 75 08 96 99 00 09 01 b1 02",
                    "ok": true, "collections": [
       {"usage_page": 65280, "usage": 1, "input": 0, "output": 0, "feature": 154,
        "reports": [{"kind": "feature", "id": 4, "bytes": 154}]},
       {"usage_page": 65280, "usage": 1, "input": 0, "output": 0, "feature": 1152,
        "reports": [{"kind": "feature", "id": 6, "bytes": 1152}]},
       {"usage_page": 65280, "usage": 1, "input": 5, "output": 0, "feature": 0,
        "reports": [{"kind": "input", "id": 7, "bytes": 5}]}]}},
    {"path": "/dev/hidraw5", "listed_by": ["hidapi"], "hid_device": null, "uevent": null,
     "dev": null, "file": {"error": "No such file or directory"},
     "open": {"read_write": true},
     "udev": {"database": "/run/udev/data", "state": "absent"},
     "descriptor": {"size": 0, "hex": "", "ok": true, "collections": [
       {"usage_page": 65280, "usage": 1, "input": 0, "output": 0, "feature": 154,
        "reports": [{"kind": "feature", "id": 4, "bytes": 154}]}]}},
    {"path": "/dev/hidraw9", "listed_by": ["sysfs"], "hid_device": null, "uevent": null,
     "dev": "245:9", "file": {"error": "No such file or directory"},
     "open": {"read_write": false, "errno": 2, "error": "No such file or directory"},
     "udev": {"database": "/run/udev/data", "state": "absent"},
     "descriptor": {"size": 2, "hex": "06 00", "ok": false, "error": "cut-off item",
                    "collections": []}}
  ],
  "candidates": [
    {"path": "/dev/hidraw4", "collection": 0, "input": 0, "output": 0, "feature": 154, "opens": false},
    {"path": "/dev/hidraw4", "collection": 1, "input": 0, "output": 0, "feature": 1152, "opens": false},
    {"path": "/dev/hidraw4", "collection": 2, "input": 5, "output": 0, "feature": 0, "opens": false},
    {"path": "/dev/hidraw5", "collection": 0, "input": 0, "output": 0, "feature": 154, "opens": true}
  ]
})";

TEST_F(ReportCommand, TellsTheNodesAndWhyEachCollectionWasChosen) {
    // This library is handed the description through VELMAR_FAKE_DESCRIPTION instead of the
    // simulator. RunVelmarctl is called directly, so Run's simulated library is not used.
    const std::string library = (BinDir() / "libLowerdevDescribing.so").string();
    const fs::path description = out_.Write("description.json", kDescription);
    CliResult r = RunVelmarctl({"report"}, {"VELMAR_DEVICE_LIB=" + library,
                                            "VELMAR_FAKE_DESCRIPTION=" + description.string(),
                                            "VELMAR_FAKE_OPEN_ERRNO=13"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& report = r.out;
    EXPECT_EQ(Fields(report, "hidapi"), Values{"0.13.1"});
    EXPECT_EQ(Fields(report, "libudev"),
              Values{"/usr/lib/x86_64-linux-gnu/libudev.so.1.7.5 (built with libudev 252)"});
    // All four nodes count, including /dev/hidraw9, which only sysfs lists.
    EXPECT_EQ(Fields(report, "hidraw nodes of 258A:1007"), Values{"4"});
    for (const char* node : {"/dev/hidraw3", "/dev/hidraw4", "/dev/hidraw5", "/dev/hidraw9"})
        EXPECT_TRUE(Has(report, "\n" + std::string(node) + "\n")) << node << " in\n" << report;
    // Only the two nodes with a uevent object get these lines; the null uevents give none.
    EXPECT_EQ(Fields(report, "  HID_NAME"), (Values{"Gaming Mouse", "Gaming Mouse"}));
    // [1] belongs to /dev/hidraw4, the second node with a uevent.
    EXPECT_EQ(Fields(report, "  HID_PHYS")[1], "usb-0000:00:14.0-2/input2");
    EXPECT_EQ(Fields(report, "  driver"), (Values{"hid-generic", "hid-generic"}));
    // One value per node in description order. /dev/hidraw5 has a null dev, so it shows "unknown".
    EXPECT_EQ(Fields(report, "  device number"), (Values{"245:3", "245:4", "unknown", "245:9"}));
    // Built from the file object: permissions, owner and group, then mode, uid and gid in
    // parentheses, then kind and rdev.
    EXPECT_EQ(Fields(report, "  node")[1],
              "crw------- root root (mode 0600, uid 0, gid 0), character device 245:4");
    // Only /dev/hidraw3 has entries; the empty list of /dev/hidraw4 gives no line. Entries are
    // joined by single blanks.
    EXPECT_EQ(Fields(report, "  access list"),
              Values{"user::rw- user:alice:rw- group::rw- mask::rw- other::---"});
    // Failed opens show the description's error text and errno.
    EXPECT_EQ(Fields(report, "  read-write open"),
              (Values{"yes", "no: Permission denied (errno 13)", "yes",
                      "no: No such file or directory (errno 2)"}));
    // A present entry with tags gives yes and lists the tags and current tags. The state "no
    // entry" gives no, naming the entry path, and "absent" gives unknown, naming the database
    // folder.
    EXPECT_EQ(Fields(report, "  uaccess tag"),
              (Values{"yes (/run/udev/data/c245:3: tags seat uaccess; current seat uaccess)",
                      "no: udev's database has no entry /run/udev/data/c245:4",
                      "unknown: udev's database is absent (/run/udev/data)",
                      "unknown: udev's database is absent (/run/udev/data)"}));
    // /dev/hidraw9 is the only node that sysfs alone lists, so there is one note.
    EXPECT_EQ(Fields(report, "  note"),
              Values{"hidapi does not list this node: the program never chooses it"});
    // [3] is /dev/hidraw9, whose descriptor has ok false. The line shows its size and its error.
    EXPECT_EQ(Fields(report, "  report descriptor")[3],
              "2 bytes, refused: cut-off item (the program passes this node over)");
    // The 18 descriptor bytes wrap after 16 per line, with a four-space indent.
    EXPECT_TRUE(Has(report, "\n    06 00 ff 09 01 a1 01 85 04 75 08 96 99 00 09 01\n    b1 02\n"))
        << report;
    // Collections are numbered from #0, so #1 is the second collection of /dev/hidraw4. 65280 and
    // 1 print as 0xff00 and 0x0001.
    EXPECT_TRUE(Has(report,
                    "\n    #1 usage page 0xff00 usage 0x0001: input 0, output 0, feature "
                    "1152; reports: feature 6 (1152 bytes)\n"))
        << report;

    // /dev/hidraw4 #0 fits first, but its candidate has opens false. The choice falls to
    // /dev/hidraw5 #0, and the report names what was passed over and why.
    EXPECT_EQ(Fields(report, "  general block"),
              Values{"/dev/hidraw5 #0: usage page 0xff00 usage 0x0001 and feature length 154 "
                     "(passed over: /dev/hidraw4 #0 fits but cannot be opened: Permission "
                     "denied)"});
    // The only candidate with feature 1152 is /dev/hidraw4 #1, which does not open, so the key
    // block gets none.
    EXPECT_EQ(Fields(report, "  key block"),
              Values{"none: /dev/hidraw4 #1 fits but cannot be opened: Permission denied"});
    // Input length 5 appears only in /dev/hidraw4 #2, which does not open either.
    EXPECT_EQ(Fields(report, "  events"),
              Values{"none: /dev/hidraw4 #2 fits but cannot be opened: Permission denied"});
    // The device link says why it found no mouse.
    EXPECT_EQ(Fields(report, "mouse"), Values{"not found"});
    // Lists each node that failed to open, with its error.
    EXPECT_EQ(Fields(report, "  cannot open"), Values{"/dev/hidraw4: Permission denied"});

    // No collection of the lengths the program needs; no node at all; no description.
    nlohmann::json other = nlohmann::json::parse(kDescription);
    // The nodes are kept, but the single candidate has feature 65 and input 0. Neither the general
    // block nor events find a fitting length, and the report quotes the lengths it saw.
    other["candidates"] = nlohmann::json::array({{{"path", "/dev/hidraw4"},
                                                  {"collection", 0},
                                                  {"input", 0},
                                                  {"output", 0},
                                                  {"feature", 65},
                                                  {"opens", true}}});
    nlohmann::json none = nlohmann::json::parse(kDescription);
    // Emptying both arrays leaves neither hidapi nor sysfs any node.
    none["nodes"] = none["candidates"] = nlohmann::json::array();
    const struct {
        std::string text;
        Values general, events, nodes;
    } cases[] = {
        {other.dump(),
         {"none: no collection with usage page 0xff00 usage 0x0001 has feature length 154 (they "
          "have 65)"},
         {"none: no collection with usage page 0xff00 usage 0x0001 has input length 5 (they have "
          "0)"},
         {"4"}},
        {none.dump(),
         {"none: the mouse has no hidraw node"},
         {"none: the mouse has no hidraw node"},
         {"none (hidapi lists none, and sysfs has none)"}},
        {"not json", {}, {}, {}},
    };
    // Each case rewrites the same file that VELMAR_FAKE_DESCRIPTION names. This time no open errno
    // is passed.
    for (const auto& c : cases) {
        // The first 40 characters are enough to tell the cases apart.
        SCOPED_TRACE(c.text.substr(0, 40));
        out_.Write("description.json", c.text);
        r = RunVelmarctl({"report"}, {"VELMAR_DEVICE_LIB=" + library,
                                      "VELMAR_FAKE_DESCRIPTION=" + description.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Fields(r.out, "  general block"), c.general) << r.out;
        EXPECT_EQ(Fields(r.out, "  events"), c.events);
        EXPECT_EQ(Fields(r.out, "hidraw nodes of 258A:1007"), c.nodes);
        // Only the "not json" case expects no lines at all. For it, the general "hidraw nodes"
        // line must give the reason instead.
        if (c.nodes.empty()) {
            EXPECT_EQ(Fields(r.out, "hidraw nodes"),
                      Values{"unknown: the device library's description is no JSON object"});
        }
    }
}

// The udev rule line follows what is installed in udev's folders.
TEST_F(ReportCommand, NamesTheInstalledUdevRule) {
    std::string installed;
    // The first folder in this list that holds the rule wins, and break keeps that order.
    for (const char* folder :
         {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        // The error_code overload makes a folder that cannot be checked count as lacking the rule,
        // instead of throwing.
        std::error_code ec;
        if (fs::exists(fs::path(folder) / "70-velmar.rules", ec)) {
            installed = std::string(folder) + "/70-velmar.rules";
            break;
        }
    }
    CliResult r = Run({"report"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Values rule = Fields(r.out, "udev rule");
    ASSERT_FALSE(rule.empty()) << r.out;
    // What is expected depends on the machine the test runs on.
    if (installed.empty())
        EXPECT_EQ(rule, Values{"not installed (no 70-velmar.rules in /etc/udev/rules.d, "
                               "/run/udev/rules.d, /usr/lib/udev/rules.d, /lib/udev/rules.d)"});
    else
        EXPECT_EQ(rule[0].rfind("installed: " + installed + " (in use", 0), 0u) << rule[0];
}

// FILE is replaced whole, by a new file renamed over it; a link keeps pointing at the report.
TEST_F(ReportCommand, WritesFileAtomically) {
    const fs::path file = out_.Write("report.txt", "an older report\n");
    struct stat before {};
    // The old file's inode is kept for comparison after the write.
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    CliResult r = Run({"report", file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With a file argument, standard output carries only the confirmation.
    EXPECT_EQ(r.out, "report written to " + file.string() + "\n");
    const std::string written = out_.Read("report.txt");
    EXPECT_EQ(written.rfind("Velmar report\n", 0), 0u) << written;
    // The masked password row must reach the file too.
    EXPECT_TRUE(Has(written, "xx xx xx xx xx xx\n"));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // Writing in place would keep the inode; a new file renamed over the old one gets a different
    // one.
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not renamed over";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out_.path()))
        names.push_back(e.path().filename().string());
    // Only report.txt may remain, so no temporary file is left beside it.
    EXPECT_EQ(names, std::vector<std::string>{"report.txt"}) << "a temporary was left";

    const fs::path link = out_.path() / "latest";
    // Writing through the link must leave it a link and put the report in its target.
    fs::create_symlink(file, link);
    r = Run({"report", link.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(out_.Read("report.txt").rfind("Velmar report\n", 0), 0u);
}

// What is not a regular file is never written into nor replaced: exit 1 with the reason, and
// nothing changes.
TEST_F(ReportCommand, RefusesWhatCannotTakeTheReport) {
    const fs::path dir = out_.path();
    fs::create_directory(dir / "folder");
    // mkfifo returns 0 on success; the fifo must survive every case unchanged.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // plain is a regular file, so "plain/report.txt" fails with "Not a directory".
    out_.Write("plain", "x");
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {(dir / "folder").string(), "it is a directory"},
        {(dir / "fifo").string(), "it is not a regular file"},
        {(dir / "link-to-fifo").string(), "it is not a regular file"},
        {(dir / "dangling").string(), "it is a link to nothing"},
        {(dir / "missing" / "report.txt").string(), "No such file or directory"},
        {(dir / "plain" / "report.txt").string(), "Not a directory"},
    };
    // Lists everything under dir, with links tagged " link". Replacing a link by a file, or
    // leaving a new file behind, changes the set.
    auto listing = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            names.insert(e.path().string() + (fs::is_symlink(e.symlink_status()) ? " link" : ""));
        return names;
    };
    // This snapshot is compared after each refused case.
    const std::set<std::string> before = listing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CliResult r = Run({"report", c.file});
        // Exit 1 with nothing on standard output, only the reason on standard error.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(
            Has(r.err, "velmarctl: cannot write the report to " + c.file + ": " + c.reason + "\n"))
            << r.err;
        EXPECT_EQ(listing(), before);
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));

    // Usage errors exit 2: two files, or an option that is not known.
    EXPECT_EQ(Run({"report", "a", "b"}).exitCode, 2);
    EXPECT_EQ(Run({"report", "--count"}).exitCode, 2);
}

// A report that cannot reach standard output is a failure, not a success.
TEST_F(ReportCommand, FailsWhenStandardOutputCannotTakeIt) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The shell sends standard output to /dev/full, where writes fail with ENOSPC. The path after
    // the script becomes $0, and exec hands the exit code straight from velmarctl.
    ProgramResult r = RunProgram(
        "/bin/sh", {"-c", "exec \"$0\" report >/dev/full", (BinDir() / "velmarctl").string()},
        {"VELMAR_DEVICE_LIB=" + SimLibrary()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err,
                    "velmarctl: cannot write the report to standard output: No space "
                    "left on device\n"))
        << r.err;
}

}  // namespace
}  // namespace velmar::test
