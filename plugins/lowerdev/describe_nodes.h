#pragma once
// The description of a device's hidraw nodes that DescribeDevices gives (describe.cpp has the
// JSON layout): which nodes there are (hidapi's list and sysfs, so that nodes the user may not
// open are named too), and for each its HID device in sysfs, device number, permissions, udev
// tags, report descriptor and collections, and which collections OpenHidDevice would offer its
// caller's predicate. Every system path is taken under a root folder, "" for the running
// system, so that a made-up tree can stand in for it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmar::lowerdev {

struct DescribeInput {
    std::string root;  // prefixed to /sys, /dev and /run/udev; "" for the running system
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    // The node paths as hid_enumerate lists them for the vendor and product, in its order, a
    // node once for each of its collections.
    std::vector<std::string> hidapiPaths;
    // The report descriptor of a node (empty when it cannot be read).
    std::function<std::vector<uint8_t>(const std::string& path)> readDescriptor;
};

// The names (hidrawN) under root/sys/class/hidraw whose HID device has the vendor and product,
// whatever the bus, in the order of their numbers.
std::vector<std::string> SysfsHidrawNodes(const std::string& root, uint16_t vendor,
                                          uint16_t product);

// The description object: "sysfs", "nodes" and "candidates" (see describe.cpp).
nlohmann::ordered_json DescribeHidNodes(const DescribeInput& input);

// The object as compact JSON text; text that is not UTF-8 (a device name is bytes) is replaced,
// never a reason to fail.
std::string DescriptionText(const nlohmann::ordered_json& description);

// Copies text into buffer, zero-terminated and cut to fit size bytes (nothing for a null buffer
// or size 0). Gives the length of the whole text.
uint32_t CopyCutToFit(std::string_view text, char* buffer, uint32_t size);

}  // namespace velmar::lowerdev
