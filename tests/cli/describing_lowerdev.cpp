// A device library for the report's tests, standing in for the real one on a machine with the
// mouse attached: DescribeDevices gives the text of the file $VELMAR_FAKE_DESCRIPTION, and no
// mouse ever opens. With VELMAR_FAKE_OPEN_ERRNO set, OpenHidDevice finds a collection but cannot
// open it, and GetOpenFailure tells that errno and the node /dev/hidraw4.
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "abi/lowerdev_abi.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int OpenErrno() {
    const char* v = std::getenv("VELMAR_FAKE_OPEN_ERRNO");
    return v && *v ? std::atoi(v) : 0;
}
}  // namespace

FAKE_EXPORT intptr_t OpenHidDevice(uint16_t, uint16_t, const lowerdev_char16*, LowerdevFilter,
                                   uint32_t, uint32_t, int32_t, uint32_t, uint32_t* count) {
    const int err = OpenErrno();
    if (count) *count = err ? 1 : 0;
    errno = err ? err : ENOENT;
    return LOWERDEV_NO_HANDLE;
}

FAKE_EXPORT int32_t GetOpenFailure(char* path, uint32_t size) {
    const int err = OpenErrno();
    if (path && size > 0) std::snprintf(path, size, "%s", err ? "/dev/hidraw4" : "");
    return err;
}

FAKE_EXPORT uint8_t SetFeature(intptr_t, const uint8_t*, uint32_t) {
    errno = EBADF;
    return 0;
}

FAKE_EXPORT uint8_t GetFeature(intptr_t, uint8_t*, uint32_t) {
    errno = EBADF;
    return 0;
}

FAKE_EXPORT uint8_t GetProductString(intptr_t, lowerdev_char16*, uint32_t) {
    errno = EBADF;
    return 0;
}

FAKE_EXPORT int32_t GetInputReport(intptr_t, uint8_t*, uint32_t) {
    errno = EBADF;
    return -1;
}

FAKE_EXPORT uint32_t DescribeDevices(const lowerdev_char16*, uint16_t, uint16_t, char* buffer,
                                     uint32_t size) {
    const char* file = std::getenv("VELMAR_FAKE_DESCRIPTION");
    std::ifstream in(file ? file : "", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (buffer && size > 0) {
        const size_t n = text.size() < size ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return uint32_t(text.size());
}
