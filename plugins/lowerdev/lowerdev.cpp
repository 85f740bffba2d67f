// libLowerdev.so: the device-access functions on Linux hidraw. hidapi enumerates the devices
// (node paths, identities, product strings); each node's report descriptor is parsed here to
// find its top-level collections and their report lengths; transfers are hidraw ioctls on a
// descriptor of our own, which the caller can poll for input reports.
//
// One hidraw node serves every collection of its USB interface, so two collections of one
// interface give handles to the same node.
#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <hidapi/hidapi.h>

#include "abi/hardware_id.h"
#include "abi/lowerdev_abi.h"
#include "abi/utf16_writer.h"
#include "hidraw_node.h"
#include "report_descriptor.h"

#define LOWERDEV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using velmar::lowerdev::ParsedDescriptor;
using velmar::lowerdev::ParseReportDescriptor;
using velmar::lowerdev::ReadDescriptor;

void Diag(int32_t logLevel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Diag(int32_t logLevel, const char* format, ...) {
    if (logLevel <= 0) return;
    va_list args;
    va_start(args, format);
    std::fputs("lowerdev: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

// A descriptor number of 3 or more, so that no handle collides with "no handle" (0) or stdio.
int LiftFd(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    errno = saved;
    return lifted;
}

// Why the last OpenHidDevice of this thread found a collection but gave no handle.
struct OpenFailureRecord {
    int error = 0;
    std::string node;
};
thread_local OpenFailureRecord t_openFailure;

bool ValidHandle(intptr_t handle) {
    if (handle <= 2 || handle > INT32_MAX) {
        errno = EBADF;
        return false;
    }
    return true;
}

}  // namespace

LOWERDEV_EXPORT intptr_t OpenHidDevice(uint16_t usagePage, uint16_t usage,
                                       const lowerdev_char16* hardwareId, LowerdevFilter filter,
                                       uint32_t /*reserved1*/, uint32_t /*reserved2*/,
                                       int32_t logLevel, uint32_t flags, uint32_t* count) {
    if (count) *count = 0;
    t_openFailure = {};
    uint16_t vid = 0, pid = 0;
    if (!velmar::lowerdev::ParseHardwareId(hardwareId, &vid, &pid)) {
        Diag(logLevel, "no VID_xxxx&PID_xxxx in the hardware identity");
        errno = EINVAL;
        return LOWERDEV_NO_HANDLE;
    }
    hid_device_info* devices = hid_enumerate(vid, pid);
    std::set<std::string> seen;  // hidapi lists a node once per collection
    uint32_t matches = 0;
    int fd = -1;
    int openErrno = ENOENT;
    for (hid_device_info* d = devices; d; d = d->next) {
        if (!d->path || !seen.insert(d->path).second) continue;
        std::vector<uint8_t> bytes = ReadDescriptor(d->path);
        ParsedDescriptor parsed = ParseReportDescriptor(bytes.data(), bytes.size());
        if (!parsed.ok) {
            Diag(logLevel, "%s: report descriptor refused: %s", d->path, parsed.error.c_str());
            continue;
        }
        for (const auto& c : parsed.collections) {
            if (c.usagePage != usagePage || c.usage != usage) continue;
            uint32_t u = uint32_t(c.usagePage) << 16 | c.usage;
            if (filter && !filter(u, c.inputLength, c.outputLength, c.featureLength)) continue;
            ++matches;
            Diag(logLevel, "%s: collection %04x:%04x, input %u, output %u, feature %u", d->path,
                 c.usagePage, c.usage, c.inputLength, c.outputLength, c.featureLength);
            if (fd >= 0) continue;
            int mode = O_RDWR | O_CLOEXEC;
            if (flags & LOWERDEV_FLAG_OVERLAPPED) mode |= O_NONBLOCK;
            fd = LiftFd(open(d->path, mode));
            if (fd < 0) {
                openErrno = errno;
                if (t_openFailure.error == 0) t_openFailure = {errno, d->path};
                Diag(logLevel, "%s: cannot open: %s", d->path, std::strerror(errno));
            } else {
                Diag(logLevel, "%s: opened for collection %04x:%04x, feature %u", d->path,
                     c.usagePage, c.usage, c.featureLength);
            }
        }
    }
    hid_free_enumeration(devices);
    if (count) *count = matches;
    if (fd < 0) {
        errno = openErrno;
        return LOWERDEV_NO_HANDLE;
    }
    t_openFailure = {};  // a later collection opened: nothing to tell
    return intptr_t(fd);
}

LOWERDEV_EXPORT int32_t GetOpenFailure(char* path, uint32_t size) {
    if (path && size > 0) {
        size_t n = std::min<size_t>(t_openFailure.node.size(), size - 1);
        std::memcpy(path, t_openFailure.node.data(), n);
        path[n] = 0;
    }
    return t_openFailure.error;
}

LOWERDEV_EXPORT uint8_t SetFeature(intptr_t handle, const uint8_t* report, uint32_t length) {
    if (!ValidHandle(handle)) return 0;
    if (!report || length == 0 || length > HID_MAX_DESCRIPTOR_SIZE * 4) {
        errno = EINVAL;
        return 0;
    }
    int n = ioctl(int(handle), HIDIOCSFEATURE(length), report);
    if (n < 0) return 0;
    // Part of a report is not the report: the mouse did not take it.
    if (uint32_t(n) != length) {
        errno = EIO;
        return 0;
    }
    return 1;
}

LOWERDEV_EXPORT uint8_t GetFeature(intptr_t handle, uint8_t* report, uint32_t length) {
    if (!ValidHandle(handle)) return 0;
    if (!report || length == 0 || length > HID_MAX_DESCRIPTOR_SIZE * 4) {
        errno = EINVAL;
        return 0;
    }
    const uint8_t asked = report[0];
    int n = ioctl(int(handle), HIDIOCGFEATURE(length), report);
    if (n < 0) return 0;
    // A read is good only when the whole report came back under the number asked for: the
    // rest of a short answer is whatever the buffer held, and a caller that wrote such a block
    // back would overwrite the mouse's own bytes (its password among them) with it.
    if (uint32_t(n) != length || report[0] != asked) {
        std::memset(report, 0, length);
        report[0] = asked;
        errno = EPROTO;
        return 0;
    }
    return 1;
}

LOWERDEV_EXPORT uint8_t GetProductString(intptr_t handle, lowerdev_char16* buffer, uint32_t chars) {
    if (!ValidHandle(handle)) return 0;
    if (!buffer || chars == 0) {
        errno = EINVAL;
        return 0;
    }
    struct stat own {};
    if (fstat(int(handle), &own) != 0) return 0;
    uint8_t found = 0;
    hid_device_info* devices = hid_enumerate(0, 0);
    for (hid_device_info* d = devices; d && !found; d = d->next) {
        struct stat st {};
        if (d->path && stat(d->path, &st) == 0 && st.st_rdev == own.st_rdev) {
            // hidapi's wide strings are UTF-32 on Linux.
            velmar::utf16::CopyTerminated(d->product_string, buffer, chars);
            found = 1;
        }
    }
    hid_free_enumeration(devices);
    if (!found) errno = ENODEV;
    return found;
}

LOWERDEV_EXPORT int32_t GetInputReport(intptr_t handle, uint8_t* report, uint32_t length) {
    if (!ValidHandle(handle)) return -1;
    if (!report || length == 0) {
        errno = EINVAL;
        return -1;
    }
    pollfd p{int(handle), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) {
        errno = EAGAIN;
        return -1;
    }
    ssize_t n = read(int(handle), report, length);
    return n < 0 ? -1 : int32_t(n);
}
