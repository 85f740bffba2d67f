// DescribeDevices of libLowerdev.so: what a maintainer needs to know of a user's mouse without
// having it. It reads what the system says of the device's hidraw nodes and opens each node only
// to see whether it can be opened; no report is sent or read.
//
// The text is one JSON object:
//   "hidapi":      hid_version_str() of the hidapi in use
//   "libudev":     {"file": the libudev loaded (links resolved, so the name carries its
//                  version) or null, "built_with": the libudev version the library was built
//                  against}
//   "vendor", "product", "usage_page", "usage": what was asked for (numbers)
//   "error":       only when the hardware identity holds no vendor and product; then nothing
//                  else follows
//   "sysfs":       {"class": "/sys/class/hidraw", "readable": bool, "error"?: text}
//   "nodes":       every hidraw node of the vendor and product: first those hidapi lists, in its
//                  order, then those only sysfs knows (hidapi may miss nodes that sysfs shows).
//                  Each is
//     "path":        "/dev/hidrawN"
//     "listed_by":   ["hidapi", "sysfs"], either or both
//     "hid_device":  the HID device's folder in sysfs, or null
//     "uevent":      the HID device's uevent as an object (DRIVER, HID_ID, HID_NAME, HID_PHYS,
//                    ...), or null
//     "dev":         "major:minor" from sysfs, or null
//     "file":        the node in /dev: {"kind", "mode" ("0660"), "permissions" ("crw-rw----"),
//                    "uid", "owner", "gid", "group", "rdev" (character devices),
//                    "acl": ["user:alice:rw-", ...] (empty without an access control list)},
//                    or {"error": text} when it cannot be looked at
//     "open":        {"read_write": true} or {"read_write": false, "errno": n, "error": text}:
//                    what this user's read-write open gave
//     "udev":        {"database": "/run/udev/data", "state": "absent" | "no entry" |
//                    "unreadable" | "unknown device number" | "present", "entry"?: the file
//                    c<major>:<minor>, "tags"?: its G: lines, "current_tags"?: its Q: lines,
//                    "error"?: text}
//     "descriptor":  {"size", "hex" (lower-case pairs, blank-separated), "ok", "error"?: why it
//                    was refused, "collections": [{"usage_page", "usage", "input", "output",
//                    "feature" (longest report of each kind in bytes with the report number, 0
//                    for none), "reports": [{"kind", "id", "bytes"}]}]}
//   "candidates":  the collections OpenHidDevice offers its caller's predicate for the usage page
//                  and usage, in the order it offers them: {"path", "collection" (index in the
//                  node's "collections"), "input", "output", "feature", "opens" (the node's
//                  read-write open succeeded)}. OpenHidDevice gives the first accepted collection
//                  whose node opens; nodes only sysfs lists and nodes whose descriptor is refused
//                  are never offered.
#include <dlfcn.h>
#include <libudev.h>
#include <limits.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <hidapi/hidapi.h>

#include "abi/hardware_id.h"
#include "abi/lowerdev_abi.h"
#include "describe_nodes.h"
#include "hidraw_node.h"

#define LOWERDEV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using json = nlohmann::ordered_json;

// The file of the libudev this library runs with; its name ends in the library's version.
json LibudevFile() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&udev_new), &info) || !info.dli_fname) return nullptr;
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved)) return std::string(resolved);
    return std::string(info.dli_fname);
}

json Describe(const lowerdev_char16* hardwareId, uint16_t usagePage, uint16_t usage) {
    const char* hidapiVersion = hid_version_str();
    json doc{{"hidapi", hidapiVersion ? hidapiVersion : ""},
             {"libudev", json{{"file", LibudevFile()}, {"built_with", LOWERDEV_LIBUDEV_VERSION}}}};
    uint16_t vid = 0, pid = 0;
    if (!velmar::lowerdev::ParseHardwareId(hardwareId, &vid, &pid)) {
        doc["error"] = "no VID_xxxx&PID_xxxx in the hardware identity";
        return doc;
    }
    doc["vendor"] = vid;
    doc["product"] = pid;
    doc["usage_page"] = usagePage;
    doc["usage"] = usage;

    velmar::lowerdev::DescribeInput input;
    input.vendor = vid;
    input.product = pid;
    input.usagePage = usagePage;
    input.usage = usage;
    hid_device_info* devices = hid_enumerate(vid, pid);
    for (hid_device_info* d = devices; d; d = d->next)
        if (d->path) input.hidapiPaths.push_back(d->path);
    hid_free_enumeration(devices);
    input.readDescriptor = [](const std::string& path) {
        return velmar::lowerdev::ReadDescriptor(path.c_str());
    };
    doc.update(velmar::lowerdev::DescribeHidNodes(input));
    return doc;
}

}  // namespace

LOWERDEV_EXPORT uint32_t DescribeDevices(const lowerdev_char16* hardwareId, uint16_t usagePage,
                                         uint16_t usage, char* buffer, uint32_t size) {
    try {
        const std::string text =
            velmar::lowerdev::DescriptionText(Describe(hardwareId, usagePage, usage));
        return velmar::lowerdev::CopyCutToFit(text, buffer, size);
    } catch (...) {
        // Nothing may cross the C interface (out of memory); the caller still gets an object.
        return velmar::lowerdev::CopyCutToFit("{\"error\":\"the description could not be made\"}",
                                              buffer, size);
    }
}
