/*
 * Loads the device-access library with dlopen and drives the mouse through the entry points it
 * resolves. FindDev opens the key-block and general-block collections, and the notify collection
 * while the event thread runs. It then checks the product string, the password and the sensor read
 * from the general block. SendCommand and GetCommand wrap feature transfers in retries. The
 * library's device watch is shared process-wide: g_watchOwners records, under g_watchMutex, which
 * driver owns it. OnDeviceEvent runs on the library's thread and hands paths to the window through
 * the mailbox. LoadDeviceLibrary must precede FindDev, and the destructor stops the thread, closes
 * handles, then unloads.
 */
#include "device/usb_driver.h"

#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

#include "config/options.h"
#include "config/sensors.h"
#include "device/device_blocks.h"
#include "device/event_thread.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar {

const char16_t kHardwareId[] = u"VID_258A&PID_1007";

namespace {
// The product name FindDev compares against when the USBString option is empty.
constexpr char16_t kDefaultProduct[] = u"Gaming Mouse";

// The predicates: only the collection's feature report length decides, except for the
// collection that delivers input report 7, which has a 5-byte input report.
int32_t AcceptKeyBlock(uint32_t, uint32_t, uint32_t, uint32_t featureLength) {
    return featureLength == kKeyReportLength;
}
int32_t AcceptGeneralBlock(uint32_t, uint32_t, uint32_t, uint32_t featureLength) {
    return featureLength == kGeneralReportLength;
}
int32_t AcceptNotify(uint32_t, uint32_t inputLength, uint32_t, uint32_t) {
    return inputLength == kNotifyReportLength;
}

// Handles not above 0 are only reset, so calling this twice on the same handle closes it once.
void CloseHandle(intptr_t& handle) {
    if (handle > 0) close(int(handle));
    handle = LOWERDEV_NO_HANDLE;
}

// A name the library lacks gives nullptr: the required entry points are checked in
// LoadDeviceLibrary, the optional ones at each use.
template <typename F>
F Lookup(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

// A library has one watch: the driver it watches for, by the library's WatchDevices. A driver
// that was taken over must not stop the watch of the one that took it.
std::mutex g_watchMutex;
// Keyed by the WatchDevices address, so two drivers that load the same library share one entry,
// and the later StartWatch replaces the earlier owner.
std::map<PFN_WatchDevices, const CUSBDriver*> g_watchOwners;
}  // namespace

// Case-folded substring search: a path holding "258a:1007" or "258A:1007" anywhere matches.
bool IsOurDevicePath(std::u16string_view path) {
    constexpr std::u16string_view kOurs = u"258A:1007";
    return std::search(path.begin(), path.end(), kOurs.begin(), kOurs.end(),
                       [](char16_t a, char16_t b) {
                           return platform::FoldAscii(a) == platform::FoldAscii(b);
                       }) != path.end();
}

// When 64 paths are held, the oldest is dropped first, so a 65th Put makes the first number's Take
// give empty. Numbers run 1, 2, … up to INTPTR_MAX and wrap to 1, never giving 0 or a negative.
platform::LPARAM DevicePathMailbox::Put(std::u16string path) {
    std::lock_guard lock(mutex_);
    if (paths_.size() >= kCapacity) paths_.pop_front();
    platform::LPARAM number = next_;
    next_ = next_ == INTPTR_MAX ? 1 : next_ + 1;
    paths_.emplace_back(number, std::move(path));
    return number;
}

// A linear search over at most kCapacity entries; a taken number is erased, so a second Take of it
// gives empty.
std::u16string DevicePathMailbox::Take(platform::LPARAM number) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(paths_.begin(), paths_.end(),
                           [&](const auto& entry) { return entry.first == number; });
    if (it == paths_.end()) return {};
    std::u16string path = std::move(it->second);
    paths_.erase(it);
    return path;
}

std::string DeviceLibraryPath() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv("VELMAR_DEVICE_LIB"); env && *env) return env;
    std::string beside = platform::ToUtf8(platform::ExeFolder()) + "libLowerdev.so";
    if (platform::PathExists(beside)) return beside;
    return "libLowerdev.so";
}

CUSBDriver::~CUSBDriver() {
    // The event thread reads through this driver: it ends before the driver and its library go.
    StopEventThread();
    ClearHandle();
    FreeLibrary();
}

void CUSBDriver::FreeLibrary() {
    // The watch runs in the library: it ends before the library's code goes.
    StopWatch();
    if (m_hLib) dlclose(m_hLib);
    m_hLib = nullptr;
    m_pOpenHidDevice = nullptr;
    m_pSetFeature = nullptr;
    m_pGetFeature = nullptr;
    m_pGetInputReport = nullptr;
    m_pGetProductString = nullptr;
    m_pWatchDevices = nullptr;
    m_pGetOpenFailure = nullptr;
    m_pDescribeDevices = nullptr;
}

// FreeLibrary comes first, so a reload stops the old watch and clears every pointer before new
// ones are looked up.
bool CUSBDriver::LoadDeviceLibrary(platform::WindowHandle window) {
    SetEventReceiver(window);
    FreeLibrary();
    std::string path = DeviceLibraryPath();
    m_hLib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_hLib) {
        m_pOpenHidDevice = Lookup<PFN_OpenHidDevice>(m_hLib, "OpenHidDevice");
        m_pSetFeature = Lookup<PFN_SetFeature>(m_hLib, "SetFeature");
        m_pGetFeature = Lookup<PFN_GetFeature>(m_hLib, "GetFeature");
        m_pGetInputReport = Lookup<PFN_GetInputReport>(m_hLib, "GetInputReport");
        m_pGetProductString = Lookup<PFN_GetProductString>(m_hLib, "GetProductString");
        m_pWatchDevices = Lookup<PFN_WatchDevices>(m_hLib, "WatchDevices");
        m_pGetOpenFailure = Lookup<PFN_GetOpenFailure>(m_hLib, "GetOpenFailure");
        m_pDescribeDevices = Lookup<PFN_DescribeDevices>(m_hLib, "DescribeDevices");
    } else {
        const char* why = dlerror();
        Log("dlopen %s: %s", path.c_str(), why ? why : "unknown error");
    }
    // Only OpenHidDevice, SetFeature and GetProductString are required; lacking any of them
    // unloads the library again.
    if (!m_hLib || !m_pOpenHidDevice || !m_pSetFeature || !m_pGetProductString) {
        Log("load dll failed.");
        FreeLibrary();
        return false;
    }
    // The thread starts only with the Pop option; StartEventThread starts it once, so a reload
    // adds no second thread.
    if (AppOptions.Pop) StartEventThread(this);
    // Restarts a watch registered before this load or on an earlier one.
    if (m_hNotifyWindow) StartWatch();
    return true;
}

intptr_t CUSBDriver::Open(LowerdevFilter filter, uint32_t* count) {
    if (!m_pOpenHidDevice) return LOWERDEV_NO_HANDLE;
    intptr_t h = m_pOpenHidDevice(kVendorUsagePage, kVendorUsage, kHardwareId, filter, 0, 0,
                                  AppOptions.Debug, LOWERDEV_FLAG_OVERLAPPED, count);
    // Results of 0 or below come back as LOWERDEV_NO_HANDLE.
    return h > 0 ? h : LOWERDEV_NO_HANDLE;
}

void CUSBDriver::NoteOpenFailure() {
    // FindDev resets m_openFailure, so within one search only the first reported failure is kept.
    if (!m_pGetOpenFailure || m_openFailure.error != 0) return;
    char node[256] = {};
    int err = m_pGetOpenFailure(node, sizeof node);
    if (err != 0) m_openFailure = {err, node};
}

bool CUSBDriver::DescribeDevices(std::string* json) {
    if (!json || !m_pDescribeDevices) return false;
    // The library returns the length it needs. A result below the buffer size means the text fit.
    // For example, 6000 from a 4096 buffer regrows it to 6001, and a second answer of 6000 then
    // fits and is trimmed to 6000. After 4 tries without fitting, the result is false.
    std::string text(4096, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint32_t need = m_pDescribeDevices(kHardwareId, kVendorUsagePage, kVendorUsage, text.data(),
                                           uint32_t(text.size()));
        if (need < text.size()) {
            text.resize(need);
            *json = std::move(text);
            return true;
        }
        text.assign(size_t(need) + 1, '\0');
    }
    return false;
}

bool CUSBDriver::FindDev() {
    ClearHandle();
    m_openFailure = {};
    // A collection that is there but cannot be opened is remembered, so that the user hears why
    // instead of "no mouse". Only the search does this: counting the mice tells nothing of it.
    m_hDevice = Open(AcceptKeyBlock, nullptr);
    if (!m_hDevice) NoteOpenFailure();
    m_hGeneral = Open(AcceptGeneralBlock, nullptr);
    if (!m_hGeneral) NoteOpenFailure();
    // The input reports are read only while the event thread runs.
    if (m_hDevice && m_hGeneral && EventThreadRunning())
        SetNotifyHandle(Open(AcceptNotify, nullptr));
    Log("m_hDevice=0x%x, m_hGeneral=0x%x, g_hNotify=0x%x", unsigned(m_hDevice),
        unsigned(m_hGeneral), unsigned(g_hNotify.load()));
    if (!m_hDevice || !m_hGeneral) {
        ClearHandle();
        return false;
    }

    if (AppOptions.MatchStr) {
        std::array<char16_t, LOWERDEV_PRODUCT_CHARS> product{};
        // A failed read leaves an empty name, and zeroing the last element keeps the string
        // terminated for the u16string constructor.
        if (!m_pGetProductString(m_hDevice, product.data(), LOWERDEV_PRODUCT_CHARS)) product[0] = 0;
        product.back() = 0;
        std::u16string ours = AppOptions.USBString.empty() ? kDefaultProduct : AppOptions.USBString;
        std::u16string theirs(product.data());
        Log("Usb String=%s, Our Str=%s", platform::ToUtf8(theirs).c_str(),
            platform::ToUtf8(ours).c_str());
        if (!platform::EqualsNoCase(theirs, ours)) {
            ClearHandle();
            return false;
        }
    }

    uint8_t block[kGeneralBlockSize] = {};
    if (!GetCommand(block, kGeneralBlockSize, m_hGeneral)) {
        Log("FindDev: Get general data error, err=0x%x", unsigned(errno));
        ClearHandle();
        return false;
    }

    // The password sits at kGeneralPasswordOffset in the block just read and is compared byte for
    // byte over kPasswordSize.
    if (AppOptions.HasPassword() &&
        std::memcmp(block + kGeneralPasswordOffset, AppOptions.PSD, kPasswordSize) != 0) {
        Log("FindDev: the device password does not match the configured one");
        platform::ShowMessageBox(u"     Psd unmatch!    ", u"Warning");
        ClearHandle();
        return false;
    }

    // The high nibble of byte 71 goes to GetSenosr. A result of 0 warns but keeps the device,
    // returning true with its handles open. With AutoSw the device's sensor is adopted; otherwise
    // it must equal the configured one.
    int code = GetSenosr(block[71] >> 4);
    if (code == 0) {
        platform::ShowMessageBox(u"     Senr error    ", u"Warning");
        return true;
    }
    if (AppOptions.AutoSw) {
        SelectSensor(code);
        return true;
    }
    if (code == AppOptions.Sensor) return true;
    ClearHandle();
    return false;
}

void CUSBDriver::ClearHandle() {
    Log("ClearHandle");
    CloseHandle(m_hDevice);
    CloseHandle(m_hGeneral);
    CloseNotifyHandle();
}

bool CUSBDriver::SendCommand(uint8_t reportId, const uint8_t* data, uint32_t length,
                             intptr_t handle) {
    if (!data) return false;
    // One byte of the buffer holds the report number, so length must stay below 2048: a 154-byte
    // general block goes out as 155 bytes.
    if (length >= kReportBufferSize || !m_pSetFeature) {
        Log("SendCommand err=%d", !m_pSetFeature ? ENOSYS : EINVAL);
        return false;
    }
    std::array<uint8_t, kReportBufferSize> report;
    int err = 0;
    // Up to 3 tries, 200 ms apart, so a transfer that keeps failing takes about 600 ms. errno is
    // set again after Log so the caller sees the last transfer error.
    for (int attempt = 0; attempt < kTransferTries; ++attempt) {
        report.fill(0);
        report[0] = reportId;
        std::memcpy(report.data() + 1, data, length);
        if (m_pSetFeature(handle, report.data(), length + 1)) return true;
        err = errno;
        platform::Sleep(kRetryWaitMs);
    }
    Log("SendCommand err=%d", err);
    errno = err;
    return false;
}

// The report number asked for is always kGeneralReportId, whatever handle is given.
bool CUSBDriver::GetCommand(uint8_t* data, uint32_t length, intptr_t handle) {
    if (!data) return false;
    if (length >= kReportBufferSize || !m_pGetFeature) {
        Log("GetCommand err=%d", !m_pGetFeature ? ENOSYS : EINVAL);
        return false;
    }
    std::array<uint8_t, kReportBufferSize> report;
    int err = 0;
    for (int attempt = 0; attempt < kTransferTries; ++attempt) {
        report.fill(0);
        report[0] = kGeneralReportId;
        if (m_pGetFeature(handle, report.data(), length + 1)) {
            // An answer under another report number is no general block, whatever the library
            // made of it: it counts as a failed read, and nothing is taken from it.
            if (report[0] == kGeneralReportId) {
                std::memcpy(data, report.data() + 1, length);
                return true;
            }
            err = EPROTO;
        } else {
            err = errno;
        }
        platform::Sleep(kRetryWaitMs);
    }
    Log("GetCommand err=%d", err);
    errno = err;
    return false;
}

int CUSBDriver::CountDevices() {
    uint32_t count = 0;
    // The library fills count while opening; the handle itself is closed at once.
    intptr_t h = Open(AcceptGeneralBlock, &count);
    CloseHandle(h);  // only the count is wanted
    return int(count);
}

bool CUSBDriver::StopEventThread() {
    return velmar::StopEventThread();
}

bool CUSBDriver::RegisterDeviceNotification(platform::WindowHandle window) {
    // Unregistering first stops this driver's earlier watch and clears m_watchError before the new
    // window is stored.
    UnregisterDeviceNotification();
    if (!window) return false;
    m_hNotifyWindow = window;
    // With no library loaded this returns true, since nothing can have failed yet.
    return !m_hLib || StartWatch();  // else the watch starts when the library is loaded
}

void CUSBDriver::UnregisterDeviceNotification() {
    StopWatch();
    m_hNotifyWindow = 0;
    m_watchError = 0;
}

bool CUSBDriver::StartWatch() {
    if (!m_pWatchDevices) {
        Log("RegisterDeviceNotification: the device library reports no devices");
        m_watchError = ENOSYS;
        return false;
    }
    // The lock is held across the library call and the map update, so a start and a stop by
    // different drivers cannot interleave.
    std::lock_guard lock(g_watchMutex);
    if (!m_pWatchDevices(&CUSBDriver::OnDeviceEvent, this)) {
        // An errno of 0 becomes EIO, so a failed start never leaves m_watchError at 0.
        m_watchError = errno ? errno : EIO;
        Log("RegisterDeviceNotification failed, err=%d", m_watchError);
        g_watchOwners.erase(m_pWatchDevices);  // a failed start leaves nothing watched
        return false;
    }
    // Replacing the former owner makes its later StopWatch return without touching the watch.
    g_watchOwners[m_pWatchDevices] = this;
    m_watchError = 0;
    return true;
}

void CUSBDriver::StopWatch() {
    if (!m_pWatchDevices) return;
    std::lock_guard lock(g_watchMutex);
    auto owner = g_watchOwners.find(m_pWatchDevices);
    // Only the owning driver stops the watch, so a driver whose watch was taken over leaves it
    // running.
    if (owner == g_watchOwners.end() || owner->second != this) return;
    // Fails only when called from the watch's own thread, which must not wait for itself.
    if (!m_pWatchDevices(nullptr, nullptr))
        Log("UnregisterDeviceNotification failed, err=%d", errno);
    g_watchOwners.erase(owner);
}

void CUSBDriver::OnDeviceEvent(void* context, uint32_t event, const char* devicePath) {
    // Runs on the library's thread; events other than arrival and removal are ignored.
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    auto* self = static_cast<CUSBDriver*>(context);
    try {
        platform::LPARAM number =
            self->m_devicePaths.Put(platform::ToUtf16(devicePath ? devicePath : ""));
        // Without a window nobody will take the path.
        if (!platform::PostMessage(self->m_hNotifyWindow, WM_DEVICECHANGE, event, number))
            self->m_devicePaths.Take(number);
    } catch (...) {
        // Out of memory: this event is lost; nothing may cross into the library's thread.
    }
}

}  // namespace velmar
