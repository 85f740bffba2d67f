#pragma once
// The device link: loads the device-access library, finds, checks and opens the mouse's two
// vendor collections (the general block, feature report 4 of 154 bytes, and the key block,
// feature report 6 of 1152 bytes) and transfers feature reports with retries.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "abi/lowerdev_abi.h"
#include "platform/window_message.h"

namespace velmar {

// "VID_258A&PID_1007": the mouse's hardware identity.
extern const char16_t kHardwareId[];
constexpr uint16_t kVendorUsagePage = 0xFF00;
constexpr uint16_t kVendorUsage = 1;
constexpr uint32_t kGeneralReportLength = 154;
constexpr uint32_t kKeyReportLength = 1152;
constexpr uint32_t kNotifyReportLength = 5;
constexpr int kTransferTries = 3;
constexpr uint32_t kRetryWaitMs = 200;
constexpr uint32_t kReportBufferSize = 2048;

// The window message that tells of devices coming and going, with the event in wParam. lParam
// is a number to hand to CUSBDriver::TakeDevicePath for the device's path.
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t DBT_DEVICEARRIVAL = LOWERDEV_DEVICE_ARRIVAL;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = LOWERDEV_DEVICE_REMOVE_COMPLETE;

// True when a device path names the mouse: it holds "258A:1007", the vendor and product as the
// system writes them in a HID device's name, in any letter case.
bool IsOurDevicePath(std::u16string_view path);

// Device paths on their way to the window that receives WM_DEVICECHANGE: a message carries only
// numbers, so the path waits here under a number until the window takes it. Thread-safe. Holds
// the latest kCapacity paths: a receiver that never takes them costs no more than that.
class DevicePathMailbox {
  public:
    static constexpr size_t kCapacity = 64;

    // Keeps the path and gives its number (never 0).
    platform::LPARAM Put(std::u16string path);
    // The path kept under the number, which is then forgotten; empty when there is none (taken
    // already, pushed out by later ones, or never given).
    std::u16string Take(platform::LPARAM number);

  private:
    std::mutex mutex_;
    std::deque<std::pair<platform::LPARAM, std::u16string>> paths_;
    platform::LPARAM next_ = 1;
};

// The library to load: $VELMAR_DEVICE_LIB when set, else libLowerdev.so beside the executable
// when it is there, else the name for the loader's normal search.
std::string DeviceLibraryPath();

class CUSBDriver {
  public:
    CUSBDriver() = default;
    virtual ~CUSBDriver();
    CUSBDriver(const CUSBDriver&) = delete;
    CUSBDriver& operator=(const CUSBDriver&) = delete;

    // Loads the library and, with the option Pop, starts the device event thread that posts to
    // window.
    bool LoadDeviceLibrary(platform::WindowHandle window);
    // Finds, opens and checks the mouse: true when m_hDevice and m_hGeneral are open and
    // accepted.
    bool FindDev();
    // Closes m_hDevice, m_hGeneral and g_hNotify.
    void ClearHandle();
    // Writes feature report reportId with the length data bytes.
    bool SendCommand(uint8_t reportId, const uint8_t* data, uint32_t length, intptr_t handle);
    // Reads feature report 4: the length data bytes after the report number.
    bool GetCommand(uint8_t* data, uint32_t length, intptr_t handle);
    // How many general-block collections of the mouse are attached.
    int CountDevices();
    bool StopEventThread();

    // Tells window of every device that arrives or is removed, until UnregisterDeviceNotification
    // or the destructor: WM_DEVICECHANGE posted from a thread of the library, with
    // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE in wParam and, in lParam, the number under
    // which TakeDevicePath gives the device's path. Events of every HID device come: the
    // receiver picks the mouse's with IsOurDevicePath. May come before LoadDeviceLibrary, as in
    // the main window's start-up: the watch then starts when the library is loaded (and again
    // whenever it is loaded anew). False when the library, if loaded, cannot watch (it lacks
    // WatchDevices, or the watch failed): then no events come. A library watches for one driver
    // at a time: registering another driver takes the watch over.
    bool RegisterDeviceNotification(platform::WindowHandle window);
    // Ends the events; when it returns none is posted any more.
    void UnregisterDeviceNotification();
    // Why the registered window hears of no device coming and going although the library is
    // loaded: ENOSYS when the library cannot watch, else the watch's own errno; 0 when it hears.
    int DeviceWatchError() const { return m_watchError; }
    // The path of the device that a WM_DEVICECHANGE message names by its lParam, once; empty when
    // there is none.
    std::u16string TakeDevicePath(platform::LPARAM lParam) { return m_devicePaths.Take(lParam); }

    bool IsLibraryLoaded() const { return m_hLib != nullptr; }

    // Why the last FindDev found no mouse although one is attached: the node it could not open
    // and the reason (error EACCES: the user may not open it). error 0 when FindDev did not fail
    // that way, or the library cannot tell (it lacks GetOpenFailure).
    struct OpenFailure {
        int error = 0;
        std::string node;
    };
    const OpenFailure& LastOpenFailure() const { return m_openFailure; }

    // The library's description of every node of the mouse (JSON text, see DescribeDevices in
    // lowerdev_abi.h) into json. False when the library is not loaded or cannot describe.
    bool DescribeDevices(std::string* json);

    // The callback the library's watch calls, with the driver as its context: keeps the path and
    // posts WM_DEVICECHANGE to the registered window. A test may stand in for the library.
    static void OnDeviceEvent(void* context, uint32_t event, const char* devicePath);

    intptr_t m_hDevice = LOWERDEV_NO_HANDLE;   // the key block's collection
    intptr_t m_hGeneral = LOWERDEV_NO_HANDLE;  // the general block's collection

  private:
    void FreeLibrary();
    intptr_t Open(LowerdevFilter filter, uint32_t* count);
    // After an Open of FindDev that gave nothing: keeps the library's reason, if it has one.
    void NoteOpenFailure();
    bool StartWatch();
    void StopWatch();

    void* m_hLib = nullptr;
    PFN_OpenHidDevice m_pOpenHidDevice = nullptr;
    PFN_SetFeature m_pSetFeature = nullptr;
    PFN_GetFeature m_pGetFeature = nullptr;
    PFN_GetInputReport m_pGetInputReport = nullptr;
    PFN_GetProductString m_pGetProductString = nullptr;
    PFN_WatchDevices m_pWatchDevices = nullptr;        // optional
    PFN_GetOpenFailure m_pGetOpenFailure = nullptr;    // optional
    PFN_DescribeDevices m_pDescribeDevices = nullptr;  // optional
    OpenFailure m_openFailure;
    int m_watchError = 0;

    platform::WindowHandle m_hNotifyWindow = 0;  // the window registered for device events
    DevicePathMailbox m_devicePaths;
};

}  // namespace velmar
