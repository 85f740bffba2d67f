// The device library's description of a device's hidraw nodes: on a made-up system, where every
// node, attribute and tag is known, and through the real library's export on this machine.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "abi/lowerdev_abi.h"
#include "describe_nodes.h"
#include "report_descriptors.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using lowerdev::DescribeHidNodes;
using lowerdev::DescribeInput;
using lowerdev::DescriptionText;

constexpr uint16_t kVendor = 0x258A, kProduct = 0x1007;

// A made-up system under a temporary root: sysfs's hidraw class with each node's HID device,
// the nodes in /dev, and udev's database.
class FakeSystem {
  public:
    struct Node {
        std::string name;   // hidrawN
        std::string hidId;  // HID_ID of the HID device
        std::string hidName;
        std::vector<uint8_t> descriptor;
        int minor;
    };

    void Add(const Node& n) {
        const std::string device = "sys/devices/pci0000:00/usb1/1-2/1-2:1." +
                                   std::to_string(n.minor) + "/0003:HID." + std::to_string(n.minor);
        root_.Write(device + "/uevent",
                    "DRIVER=hid-generic\nHID_ID=" + n.hidId + "\nHID_NAME=" + n.hidName +
                        "\nHID_PHYS=usb-0000:00:14.0-2/input" + std::to_string(n.minor) + "\n");
        root_.Write(device + "/report_descriptor",
                    std::string(n.descriptor.begin(), n.descriptor.end()));
        const fs::path cls = root_.path() / "sys/class/hidraw" / n.name;
        fs::create_directories(cls);
        fs::create_symlink(root_.path() / device, cls / "device");
        root_.Write("sys/class/hidraw/" + n.name + "/dev", "245:" + std::to_string(n.minor) + "\n");
    }
    // The node in /dev as a file of the mode.
    std::string NodeFile(const std::string& name, mode_t mode) {
        const fs::path p = root_.Write("dev/" + name, "");
        ::chmod(p.c_str(), mode);
        return p.string();
    }
    void UdevEntry(int minor, const std::string& lines) {
        root_.Write("run/udev/data/c245:" + std::to_string(minor), lines);
    }

    DescribeInput Input(std::vector<std::string> hidapiPaths) const {
        DescribeInput in;
        in.root = root_.path().string();
        in.vendor = kVendor;
        in.product = kProduct;
        in.usagePage = 0xFF00;
        in.usage = 1;
        in.hidapiPaths = std::move(hidapiPaths);
        const std::string root = in.root;
        in.readDescriptor = [root](const std::string& path) {
            const std::string name = fs::path(path).filename().string();
            std::ifstream f(root + "/sys/class/hidraw/" + name + "/device/report_descriptor",
                            std::ios::binary);
            return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                        std::istreambuf_iterator<char>());
        };
        return in;
    }
    std::string Path(const std::string& relative) const {
        return (root_.path() / relative).string();
    }

  private:
    TempDir root_;
};

std::string UserName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : std::to_string(::geteuid());
}

// A mouse with its pointer interface and its vendor interface, another vendor's mouse, and a
// node of ours that hidapi misses, whose descriptor is cut short and whose /dev entry is gone.
TEST(DescribeHidNodes, TellsEveryNodeOfTheDeviceAndTheCollectionsOffered) {
    FakeSystem sys;
    sys.Add({"hidraw0", "0003:0000046D:0000C077", "Other Mouse", kMouse, 0});
    sys.Add({"hidraw1", "0003:0000258A:00001007", "Gaming \xff Mouse", kMouse, 1});
    sys.Add({"hidraw2", "0003:0000258A:00001007", "Gaming Mouse", kVendorInterface, 2});
    sys.Add({"hidraw10", "0003:0000258a:00001007", "Gaming Mouse", {0x06, 0x00}, 10});
    sys.NodeFile("hidraw0", 0600);
    const std::string pointer = sys.Path("dev/hidraw1");
    fs::create_directories(pointer);  // a node no open succeeds on
    const std::string vendor = sys.NodeFile("hidraw2", 0660);
    sys.UdevEntry(1, "E:ID_INPUT=1\nG:seat\nQ:seat\n");
    sys.UdevEntry(2, "G:uaccess\nQ:uaccess\nG:seat\n");

    // hidapi lists the vendor node once per collection, and before the pointer node.
    const json doc = DescribeHidNodes(sys.Input({vendor, vendor, vendor, pointer}));
    EXPECT_EQ(doc["sysfs"]["readable"], true);
    ASSERT_EQ(doc["nodes"].size(), 3u) << doc.dump(2);
    EXPECT_EQ(doc["nodes"][0]["path"], vendor);
    EXPECT_EQ(doc["nodes"][1]["path"], pointer);
    EXPECT_EQ(doc["nodes"][2]["path"], sys.Path("dev/hidraw10"));

    const json& v = doc["nodes"][0];
    EXPECT_EQ(v["listed_by"], json({"hidapi", "sysfs"}));
    EXPECT_EQ(v["hid_device"], fs::canonical(sys.Path("sys/class/hidraw/hidraw2/device")).string());
    EXPECT_EQ(v["uevent"], json({{"DRIVER", "hid-generic"},
                                 {"HID_ID", "0003:0000258A:00001007"},
                                 {"HID_NAME", "Gaming Mouse"},
                                 {"HID_PHYS", "usb-0000:00:14.0-2/input2"}}));
    EXPECT_EQ(v["dev"], "245:2");
    EXPECT_EQ(v["file"]["kind"], "regular file");
    EXPECT_EQ(v["file"]["mode"], "0660");
    EXPECT_EQ(v["file"]["permissions"], "-rw-rw----");
    EXPECT_EQ(v["file"]["owner"], UserName());
    EXPECT_EQ(v["open"], json({{"read_write", true}}));
    EXPECT_EQ(v["udev"]["state"], "present");
    EXPECT_EQ(v["udev"]["entry"], sys.Path("run/udev/data/c245:2"));
    EXPECT_EQ(v["udev"]["tags"], json({"uaccess", "seat"}));
    EXPECT_EQ(v["udev"]["current_tags"], json({"uaccess"}));
    const json& d = v["descriptor"];
    EXPECT_EQ(d["ok"], true);
    EXPECT_EQ(d["size"], kVendorInterface.size());
    EXPECT_EQ(d["hex"].get<std::string>().substr(0, 26), "06 00 ff 09 01 a1 01 85 04");
    ASSERT_EQ(d["collections"].size(), 3u);
    EXPECT_EQ(
        d["collections"][1],
        json({{"usage_page", 0xFF00},
              {"usage", 1},
              {"input", 0},
              {"output", 0},
              {"feature", 1152},
              {"reports", json::array({{{"kind", "feature"}, {"id", 6}, {"bytes", 1152}}})}}));

    const json& p = doc["nodes"][1];
    EXPECT_EQ(p["open"],
              json({{"read_write", false}, {"errno", EISDIR}, {"error", std::strerror(EISDIR)}}));
    EXPECT_EQ(p["udev"]["tags"], json({"seat"}));
    EXPECT_EQ(p["descriptor"]["collections"][0]["usage_page"], 1);

    const json& late = doc["nodes"][2];
    EXPECT_EQ(late["listed_by"], json({"sysfs"}));
    EXPECT_EQ(late["file"], json({{"error", std::strerror(ENOENT)}}));
    EXPECT_EQ(late["open"]["errno"], ENOENT);
    EXPECT_EQ(late["udev"]["state"], "no entry");
    EXPECT_EQ(late["descriptor"]["ok"], false);
    EXPECT_FALSE(late["descriptor"]["error"].get<std::string>().empty());

    // OpenHidDevice's order: the vendor node's three collections; the pointer node has none of
    // the usage, and the node hidapi misses is never offered.
    const json offered = json::array({
        {{"path", vendor},
         {"collection", 0},
         {"input", 0},
         {"output", 0},
         {"feature", 154},
         {"opens", true}},
        {{"path", vendor},
         {"collection", 1},
         {"input", 0},
         {"output", 0},
         {"feature", 1152},
         {"opens", true}},
        {{"path", vendor},
         {"collection", 2},
         {"input", 5},
         {"output", 0},
         {"feature", 0},
         {"opens", true}},
    });
    EXPECT_EQ(doc["candidates"], offered);

    // A device name that is not UTF-8 still gives JSON.
    const std::string text = DescriptionText(doc);
    const json back = json::parse(text);
    EXPECT_EQ(back["nodes"][1]["uevent"]["HID_NAME"], "Gaming \xEF\xBF\xBD Mouse");

    // The vendor node no longer opens, and udev's database is gone.
    fs::remove(vendor);
    fs::create_directories(vendor);
    fs::remove_all(sys.Path("run/udev"));
    const json again = DescribeHidNodes(sys.Input({vendor, pointer}));
    ASSERT_EQ(again["candidates"].size(), 3u);
    for (const json& c : again["candidates"])
        EXPECT_EQ(c["opens"], false);
    EXPECT_EQ(again["nodes"][0]["open"]["errno"], EISDIR);
    EXPECT_EQ(again["nodes"][0]["udev"]["state"], "absent");
    EXPECT_EQ(again["nodes"][0]["udev"]["database"], sys.Path("run/udev/data"));
}

// Nodes are found in sysfs whatever hidapi says, in the order of their numbers.
TEST(DescribeHidNodes, FindsNodesHidapiMissesInNumberOrder) {
    FakeSystem sys;
    for (int n : {11, 2, 1})
        sys.Add(
            {"hidraw" + std::to_string(n), "0003:0000258A:00001007", "Gaming Mouse", kMouse, n});
    sys.Add({"hidraw3", "0005:0000258A:00001008", "Other product", kMouse, 3});
    EXPECT_EQ(lowerdev::SysfsHidrawNodes(sys.Path(""), kVendor, kProduct),
              (std::vector<std::string>{"hidraw1", "hidraw2", "hidraw11"}));

    const json doc = DescribeHidNodes(sys.Input({}));
    ASSERT_EQ(doc["nodes"].size(), 3u);
    EXPECT_EQ(doc["nodes"][2]["path"], sys.Path("dev/hidraw11"));
    EXPECT_EQ(doc["candidates"], json::array());

    // No sysfs at all: said so, and hidapi's nodes are still described.
    FakeSystem bare;
    const std::string node = bare.NodeFile("hidraw4", 0600);
    const json lone = DescribeHidNodes(bare.Input({node}));
    EXPECT_EQ(lone["sysfs"]["readable"], false);
    ASSERT_EQ(lone["nodes"].size(), 1u);
    EXPECT_EQ(lone["nodes"][0]["listed_by"], json({"hidapi"}));
    EXPECT_EQ(lone["nodes"][0]["uevent"], nullptr);
    EXPECT_EQ(lone["nodes"][0]["dev"], nullptr);
    EXPECT_EQ(lone["nodes"][0]["descriptor"]["error"], "cannot be read");
}

// The real library's export on this machine, which has no such mouse: valid JSON with no nodes,
// and the cut-to-fit contract of lowerdev_abi.h.
TEST(DescribeDevices, RealLibraryGivesWholeOrCutText) {
    if (!lowerdev::SysfsHidrawNodes("", kVendor, kProduct).empty())
        GTEST_SKIP() << "this machine has the mouse attached";
    const std::string path = (BinDir() / "libLowerdev.so").string();
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto describe = reinterpret_cast<PFN_DescribeDevices>(dlsym(lib, "DescribeDevices"));
    ASSERT_NE(describe, nullptr);

    const uint32_t length = describe(u"VID_258A&PID_1007", 0xFF00, 1, nullptr, 0);
    ASSERT_GT(length, 2u);
    std::vector<char> whole(length + 1 + 16, '\x7f');
    EXPECT_EQ(describe(u"VID_258A&PID_1007", 0xFF00, 1, whole.data(), length + 1), length);
    EXPECT_EQ(whole[length], '\0');
    EXPECT_EQ(whole[length + 1], '\x7f');  // nothing beyond size is touched
    const std::string text(whole.data(), length);
    const json doc = json::parse(text);
    EXPECT_FALSE(doc["hidapi"].get<std::string>().empty());
    EXPECT_TRUE(doc["libudev"].contains("built_with"));
    EXPECT_EQ(doc["vendor"], kVendor);
    EXPECT_EQ(doc["product"], kProduct);
    EXPECT_EQ(doc["nodes"], json::array());
    EXPECT_EQ(doc["candidates"], json::array());

    // Too small a buffer: cut, terminated, and the whole length given.
    for (uint32_t size : {1u, 8u, length}) {
        SCOPED_TRACE(size);
        std::vector<char> small(size + 16, '\x7f');
        EXPECT_EQ(describe(u"VID_258A&PID_1007", 0xFF00, 1, small.data(), size), length);
        EXPECT_EQ(std::string(small.data()), text.substr(0, size - 1));
        EXPECT_EQ(small[size], '\x7f');
    }

    const uint32_t bad = describe(u"no identity", 0xFF00, 1, whole.data(), uint32_t(whole.size()));
    ASSERT_LT(bad, whole.size());
    EXPECT_TRUE(json::parse(std::string(whole.data(), bad)).contains("error"));
    dlclose(lib);
}

}  // namespace
}  // namespace velmar::test
