/*
 * Reads a hidraw node's report descriptor from the sysfs report_descriptor file of the node named
 * by the path's last component, and falls back to the HIDIOCGRDESCSIZE and HIDIOCGRDESC ioctls on
 * the node itself, opened read-only.
 */
#include "hidraw_node.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace velmar::lowerdev {

std::vector<uint8_t> ReadDescriptor(const char* path) {
    std::string node = path;
    // With no '/' in the path, rfind gives npos, npos + 1 wraps to 0 and the whole path is the
    // name; "/dev/hidraw3" gives "hidraw3".
    std::string name = node.substr(node.rfind('/') + 1);
    std::ifstream in("/sys/class/hidraw/" + name + "/device/report_descriptor", std::ios::binary);
    if (in) {
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        // An empty sysfs file counts as unreadable and falls through to the ioctls.
        if (!bytes.empty()) return bytes;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    std::vector<uint8_t> bytes;
    int size = 0;
    hidraw_report_descriptor desc{};
    // The size is bounded because desc.value is an array of HID_MAX_DESCRIPTOR_SIZE bytes.
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
        desc.size = uint32_t(size);
        if (ioctl(fd, HIDIOCGRDESC, &desc) == 0) bytes.assign(desc.value, desc.value + size);
    }
    close(fd);
    return bytes;
}

}  // namespace velmar::lowerdev
