// A device library that behaves as a faulty one might, for the driver's tests. What it does is
// set through the environment, read at every call:
//   VELMAR_FAKE_OPEN_ERRNO  OpenHidDevice finds a collection but cannot open it: gives none, and
//                           GetOpenFailure tells this errno and the node /dev/hidraw7
//   VELMAR_FAKE_GET_ID      GetFeature claims success but answers under this report number
//   VELMAR_FAKE_WATCH_ERRNO WatchDevices fails with this errno
// Otherwise it opens /dev/null and every transfer succeeds with a block of 0x5A bytes.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "abi/lowerdev_abi.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int EnvInt(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : 0;
}
}  // namespace

FAKE_EXPORT intptr_t OpenHidDevice(uint16_t, uint16_t, const lowerdev_char16*,
                                   LowerdevFilter filter, uint32_t, uint32_t, int32_t, uint32_t,
                                   uint32_t* count) {
    // One vendor node with both feature collections, as the mouse has.
    uint32_t accepted = 0;
    if (filter) {
        accepted += filter(0xFF000001u, 0, 0, 154) ? 1 : 0;
        accepted += filter(0xFF000001u, 0, 0, 1152) ? 1 : 0;
        accepted += filter(0xFF000001u, 5, 0, 0) ? 1 : 0;
    }
    if (count) *count = accepted;
    if (accepted == 0) {
        errno = ENOENT;
        return LOWERDEV_NO_HANDLE;
    }
    if (int err = EnvInt("VELMAR_FAKE_OPEN_ERRNO")) {
        errno = err;
        return LOWERDEV_NO_HANDLE;
    }
    int fd = fcntl(open("/dev/null", O_RDWR | O_CLOEXEC), F_DUPFD_CLOEXEC, 3);
    return fd < 0 ? LOWERDEV_NO_HANDLE : intptr_t(fd);
}

FAKE_EXPORT int32_t GetOpenFailure(char* path, uint32_t size) {
    int err = EnvInt("VELMAR_FAKE_OPEN_ERRNO");
    if (path && size > 0) std::snprintf(path, size, "%s", err ? "/dev/hidraw7" : "");
    return err;
}

FAKE_EXPORT uint8_t SetFeature(intptr_t, const uint8_t*, uint32_t) {
    return 1;
}

FAKE_EXPORT uint8_t GetFeature(intptr_t, uint8_t* report, uint32_t length) {
    if (!report || length < 2) return 0;
    std::memset(report + 1, 0x5A, length - 1);
    if (int id = EnvInt("VELMAR_FAKE_GET_ID")) report[0] = uint8_t(id);
    return 1;
}

FAKE_EXPORT uint8_t GetProductString(intptr_t, lowerdev_char16* buffer, uint32_t chars) {
    if (!buffer || chars == 0) return 0;
    buffer[0] = 0;
    return 1;
}

FAKE_EXPORT int32_t GetInputReport(intptr_t, uint8_t*, uint32_t) {
    errno = EAGAIN;
    return -1;
}

// Watches, but no device ever comes or goes; or, with VELMAR_FAKE_WATCH_ERRNO, cannot watch.
FAKE_EXPORT int32_t WatchDevices(LowerdevDeviceCallback, void*) {
    if (int err = EnvInt("VELMAR_FAKE_WATCH_ERRNO")) {
        errno = err;
        return 0;
    }
    return 1;
}
