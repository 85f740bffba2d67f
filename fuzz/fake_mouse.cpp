// The device-access library of the fuzz targets: one mouse in memory, as fake_mouse.h describes.
#include "fake_mouse.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "abi/lowerdev_abi.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr uint32_t kGeneralLength = 154;
constexpr uint32_t kKeyLength = 1152;
constexpr uint32_t kGeneralSize = 153;

FakeMouseAnswers g_answers{};
uint32_t g_transfers = 0;
std::vector<uint8_t> g_written[256];

// Every collection of the mouse: usage, input, output and feature lengths.
struct Collection {
    uint32_t input, feature;
};
constexpr Collection kCollections[] = {{0, kGeneralLength}, {0, kKeyLength}, {5, 0}};

bool NextTransferFails() {
    const uint32_t n = g_transfers++;
    if (n < 32 && (g_answers.failures >> n & 1u)) {
        errno = EPIPE;
        return true;
    }
    return false;
}

// As the real libraries: no transfer on "no handle", which a caller that lost its handle passes.
bool Usable(intptr_t handle) {
    if (handle != LOWERDEV_NO_HANDLE) return true;
    errno = EBADF;
    return false;
}
}  // namespace

FAKE_EXPORT void FakeMouseSet(const FakeMouseAnswers* answers) {
    g_answers = *answers;
    g_transfers = 0;
    for (auto& w : g_written)
        w.clear();
}

FAKE_EXPORT const uint8_t* FakeMouseWritten(uint8_t reportId, uint32_t* length) {
    *length = uint32_t(g_written[reportId].size());
    return g_written[reportId].empty() ? nullptr : g_written[reportId].data();
}

FAKE_EXPORT intptr_t OpenHidDevice(uint16_t usagePage, uint16_t usage, const lowerdev_char16*,
                                   LowerdevFilter filter, uint32_t, uint32_t, int32_t, uint32_t,
                                   uint32_t* count) {
    uint32_t accepted = 0;
    for (uint32_t mouse = 0; mouse < g_answers.collections; ++mouse)
        for (const Collection& c : kCollections)
            if (!filter || filter(uint32_t(usagePage) << 16 | usage, c.input, 0, c.feature))
                ++accepted;
    if (count) *count = accepted;
    if (accepted == 0) {
        errno = ENOENT;
        return LOWERDEV_NO_HANDLE;
    }
    // A descriptor the driver can close; never 0 to 2.
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LOWERDEV_NO_HANDLE;
    int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return lifted < 0 ? LOWERDEV_NO_HANDLE : intptr_t(lifted);
}

FAKE_EXPORT uint8_t SetFeature(intptr_t handle, const uint8_t* report, uint32_t length) {
    if (!Usable(handle) || NextTransferFails() || length == 0) return 0;
    g_written[report[0]].assign(report, report + length);
    return 1;
}

FAKE_EXPORT uint8_t GetFeature(intptr_t handle, uint8_t* report, uint32_t length) {
    if (!Usable(handle) || NextTransferFails()) return 0;
    if (report[0] != 4 || length != kGeneralLength || !g_answers.general) {
        errno = EINVAL;
        return 0;
    }
    std::memcpy(report + 1, g_answers.general, kGeneralSize);
    return 1;
}

FAKE_EXPORT uint8_t GetProductString(intptr_t handle, lowerdev_char16* buffer, uint32_t chars) {
    if (!Usable(handle) || NextTransferFails() || chars == 0) return 0;
    const char16_t* p = g_answers.product ? g_answers.product : u"";
    uint32_t i = 0;
    for (; i + 1 < chars && p[i]; ++i)
        buffer[i] = p[i];
    buffer[i] = 0;
    return 1;
}

FAKE_EXPORT int32_t GetInputReport(intptr_t handle, uint8_t*, uint32_t) {
    errno = Usable(handle) ? EAGAIN : EBADF;
    return -1;
}
