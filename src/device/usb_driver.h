#pragma once
// The device link: loads the device-access library, finds, checks and opens the mouse's two
// vendor collections (the general block, feature report 4 of 154 bytes, and the key block,
// feature report 6 of 1152 bytes) and transfers feature reports with retries.
#include <cstdint>
#include <string>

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

    bool IsLibraryLoaded() const { return m_hLib != nullptr; }

    intptr_t m_hDevice = LOWERDEV_NO_HANDLE;   // the key block's collection
    intptr_t m_hGeneral = LOWERDEV_NO_HANDLE;  // the general block's collection

  private:
    void FreeLibrary();
    intptr_t Open(LowerdevFilter filter, uint32_t* count);

    void* m_hLib = nullptr;
    PFN_OpenHidDevice m_pOpenHidDevice = nullptr;
    PFN_SetFeature m_pSetFeature = nullptr;
    PFN_GetFeature m_pGetFeature = nullptr;
    PFN_GetInputReport m_pGetInputReport = nullptr;
    PFN_GetProductString m_pGetProductString = nullptr;
};

}  // namespace velmar
