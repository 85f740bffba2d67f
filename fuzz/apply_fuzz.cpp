// What a mouse answers, and the profile and macros of a damaged data file, through the device
// link and the apply sequence: FindDev checks the general block the mouse reports (password,
// sensor, product string) and ApplySettings fills it with the profile and builds the key block.
// Input: one byte of options, four bytes of transfer failures, the 153-byte general block, the
// sensor to configure, a profile record, then macro records; the product string is the tail.
#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/options.h"
#include "config/sensors.h"
#include "device/apply.h"
#include "device/device_blocks.h"
#include "device/usb_driver.h"
#include "fake_mouse.h"
#include "fuzz_quiet.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/keyboard_layout.h"
#include "platform/pointer_settings.h"

using namespace velmar;

namespace {

constexpr uint8_t kPassword[kPasswordSize] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr int kSensorCodes[] = {0x5050, 0x3050, 0x9800, 0x3212, 0x3320, 0x3330, 0x3360, 0x3610};

// Takes bytes from the front of the input; what is missing reads as zero.
struct Reader {
    const uint8_t* data;
    size_t size;
    void Take(void* out, size_t n) {
        std::memset(out, 0, n);
        const size_t got = std::min(n, size);
        if (got) std::memcpy(out, data, got);
        data += got;
        size -= got;
    }
};

CUSBDriver& Driver() {
    static CUSBDriver* driver = [] {
        fuzz::Quiet();
        static platform::FakeClock clock;
        platform::SetClock(&clock);
        static platform::RecordingPointerSettings pointer;
        platform::SetPointerSettings(&pointer);
        platform::SelectKeyboardLayout("builtin");
        // The driver loads the library this target is linked with.
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&FakeMouseSet), &info) || !info.dli_fname) std::abort();
        setenv("VELMAR_DEVICE_LIB", info.dli_fname, 1);
        auto* d = new CUSBDriver;
        if (!d->LoadDeviceLibrary(0)) std::abort();
        return d;
    }();
    return *driver;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CUSBDriver& driver = Driver();
    Reader in{data, size};

    uint8_t flags = 0;
    uint32_t failures = 0;
    uint8_t general[kGeneralBlockSize];
    uint8_t sensor = 0;
    in.Take(&flags, 1);
    in.Take(&failures, sizeof failures);
    in.Take(general, sizeof general);
    in.Take(&sensor, 1);

    // The built-in sensor table, the options the flags choose.
    ReadOptions(platform::IniFile());
    AppOptions.MatchStr = flags & 1;
    AppOptions.AutoSw = flags >> 1 & 1;
    AppOptions.GoWithNoDev = flags >> 2 & 1;
    if (flags & 8) std::memcpy(AppOptions.PSD, kPassword, kPasswordSize);
    if (flags & 16) std::memcpy(general + kGeneralPasswordOffset, kPassword, kPasswordSize);
    SelectSensor(kSensorCodes[sensor % std::size(kSensorCodes)]);
    BuildDefaultKeyTable();

    ProfileData profile;
    in.Take(&profile, sizeof profile);
    if (flags & 32) profile.Id |= 1;  // often a profile the sequence takes
    ResetMacroList();
    while (in.size >= sizeof(MacroRecord) + 2) {
        MacroRecord macro;
        in.Take(&macro, sizeof macro);
        AddMacroCopy(&macro);
    }
    std::u16string product(in.size / 2, u'\0');
    std::memcpy(product.data(), in.data, product.size() * 2);
    product.push_back(u'\0');

    const FakeMouseAnswers answers{general, product.c_str(), (flags & 64) ? failures : 0,
                                   (flags & 128) ? 2u : 1u};
    FakeMouseSet(&answers);
    const bool found = driver.FindDev();
    ApplySent sent;
    const bool applied = ApplySettings(&profile, 0, &driver, &sent);

    // The key block carries the mouse's password copy; a block that reached the mouse was
    // built from a general block that was read from it.
    if (sent.keyBuilt && std::memcmp(sent.key + kKeyPasswordOffset,
                                     sent.general + kGeneralPasswordOffset, kPasswordSize) != 0)
        __builtin_trap();
    uint32_t length = 0;
    if (const uint8_t* key = FakeMouseWritten(kKeyReportId, &length)) {
        if (length != kKeyBlockSize + 1 || !sent.keyBuilt ||
            std::memcmp(key + 1, sent.key, kKeyBlockSize) != 0)
            __builtin_trap();
        if (std::memcmp(key + 1 + kKeyPasswordOffset, general + kGeneralPasswordOffset,
                        kPasswordSize) != 0)
            __builtin_trap();
    }
    (void)found;
    (void)applied;
    driver.ClearHandle();
    ResetMacroList();
    return 0;
}
