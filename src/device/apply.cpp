#include "device/apply.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/options.h"
#include "config/sensors.h"
#include "device/device_blocks.h"
#include "device/usb_driver.h"
#include "model/key_codes.h"
#include "model/macro.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/pointer_settings.h"
#include "platform/utf.h"

namespace velmar {

namespace {
// Waits of the sequence, in milliseconds.
constexpr uint32_t kWaitBeforeGeneralWrite = 20;
constexpr uint32_t kWaitBeforePointer = 100;
constexpr uint32_t kWaitAfterSuccess = 500;

// Byte positions in the general block.
constexpr size_t kRateByte = 7;
constexpr size_t kStageCountByte = 70;
constexpr size_t kSensorByte = 71;
constexpr size_t kDpiFirst = 73;   // stages 1 to 6, then 0x81 0x82
constexpr size_t kYDpiFirst = 81;  // Y of stages 1 to 6, then 0x81 0x82
constexpr size_t kDpiEnd = 89;     // one past the last DPI byte
constexpr size_t kLightingByte = 92;
constexpr size_t kLedDumpFirst = 89;
constexpr size_t kLedDumpLength = 23;
constexpr size_t kColourFirst = 99;

// Byte positions in the key block.
constexpr size_t kKeyModeByte = 1024;
constexpr size_t kMatrixFirst = 1025;
constexpr size_t kMacroAreaSize = kMacroSlots * kMacroSlotSize;

constexpr int kHexPerLine = 32;

using Matrices = uint32_t[kKeyModes][kKeysPerMode];

// A hex dump laid out as LogHexDump lays it out, with the password bytes at
// [passwordOffset, passwordOffset + 6) shown as "**": the password never reaches the log.
void LogMaskedHexDump(size_t length, const char* prefix, const uint8_t* data,
                      size_t passwordOffset) {
    auto start = [&](bool first) { return std::string(first ? "\n" : "") + prefix + ' '; };
    std::string line = start(true);
    size_t inLine = 0;
    for (size_t i = 0; i < length; ++i) {
        if (i >= passwordOffset && i < passwordOffset + kPasswordSize) {
            line += "** ";
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", data[i]);
            line += hex;
        }
        if (++inLine == size_t(kHexPerLine)) {
            Log("%s", line.c_str());
            line = start(false);
            inLine = 0;
        }
    }
    Log("%s", line.c_str());
}

void LogMatrices(const Matrices& matrix) {
    for (int m = 0; m < kKeyModes; ++m) {
        Log("-------KeyMode%d", m + 1);
        for (int k = 0; k < kKeysPerMode; ++k)
            Log("Matrix[%d][%d] = 0x%08x", m, k, matrix[m][k]);
    }
}

uint8_t StageCode(int sensor, int32_t dpi, bool disabled) {
    return uint8_t((DpiToCode(sensor, dpi) & 0x7F) | (disabled ? 0x80 : 0));
}

// Report rate, lighting and DPI stages into the general block; the other bytes stay as read.
// False for a report rate the mouse lacks.
bool FillGeneralBlock(const ProfileData& p, uint8_t* g) {
    const int rate = ReportRateCode(p.ReportRate);
    if (rate == 0) return false;
    g[kRateByte] = uint8_t(rate << 4 | (g[kRateByte] & 0x0F));

    g[kLightingByte] = uint8_t((p.nrRGB.Mode & 0x0F) | (p.swRGB.Mode & 0x0F) << 4);
    g[kLightingByte + 1] = p.swRGB.Parameter1;
    g[kLightingByte + 2] = p.swRGB.Parameter2;
    g[kLightingByte + 3] = uint8_t((p.nrRGB.Fixed & 0x0F) | (p.nrRGB.Parameter & 0x0F) << 4);
    LogHexDump(kLedDumpLength, kHexPerLine, "LED: ", g + kLedDumpFirst);

    std::memset(g + kDpiFirst, 0, kDpiEnd - kDpiFirst);
    int enabled = 0;
    for (int i = 0; i < kDpiStages; ++i) {
        const DpiStage& s = p.DPI[i];
        g[kDpiFirst + i] = StageCode(p.Sensor, s.X, s.bDisable != 0);
        if (p.XYSeparate) g[kYDpiFirst + i] = StageCode(p.Sensor, s.Y, s.bDisable != 0);
        g[kColourFirst + 3 * i] = uint8_t(s.Color);
        g[kColourFirst + 3 * i + 1] = uint8_t(s.Color >> 8);
        g[kColourFirst + 3 * i + 2] = uint8_t(s.Color >> 16);
        if (s.bDisable == 0) ++enabled;
    }
    g[kDpiFirst + kDpiStages] = 0x81;
    g[kDpiFirst + kDpiStages + 1] = 0x82;
    if (p.XYSeparate) {
        g[kYDpiFirst + kDpiStages] = 0x81;
        g[kYDpiFirst + kDpiStages + 1] = 0x82;
    }
    g[kStageCountByte] = uint8_t((g[kStageCountByte] & 0xF0) | (enabled & 0x0F));
    g[kSensorByte] = uint8_t((g[kSensorByte] & 0xF0) | (p.XYSeparate ? 1 : 0));

    LogHexDump(kDpiEnd - kStageCountByte, kHexPerLine, "DPI: ", g + kStageCountByte);
    LogMaskedHexDump(kGeneralBlockSize, "General(Save): ", g, kGeneralPasswordOffset);
    return true;
}

// Encodes the macros the first eight buttons of each key mode use into the macro area of the
// key block and puts their buffer numbers into the matrices. A macro met again keeps its
// buffer; the k-th macro met gets number k and the k-th slot.
void PlaceMacros(const ProfileData& p, MacroListType& macros, Matrices& matrix, uint8_t* key) {
    size_t nextSlot = 0;
    for (int m = 0; m < kKeyModes; ++m) {
        for (int k = 0; k < kMacroBufferSlots; ++k) {
            const KeyAssignment& a = p.Key[m][k];
            if (FunCategory(a.dwFunID) != kCatMacro) continue;
            MacroRecord* macro = FindMacro(macros, a.dwMacroID);
            if (!macro) {
                Log("Key[%d][%d] Set To Macro NULL", m, k);
                continue;
            }
            Log("Key[%d][%d] Set To Macro 0x%08x, Macro_Buffer_ID=%d", m, k, macro->Id,
                macro->BufferID);
            if (a.MatrixPos < 1 || a.MatrixPos > kKeysPerMode) {
                platform::ShowMessageBox(u"Matrix inx warning", u"Warning");
                continue;
            }
            if (macro->BufferID < 1 || macro->BufferID > kMacroBufferSlots) {
                macro->BufferID = AllocBufferId(macros);
                if (macro->BufferID == -1) continue;
                // Every number handed out is a distinct one of eight, so the slots suffice.
                if (nextSlot + kMacroSlotSize > kMacroAreaSize) continue;
                Log("New Assign Buffer_ID= %d", macro->BufferID);
                EncodeMacroBuffer(*macro, key + nextSlot);
                nextSlot += kMacroSlotSize;
            }
            uint32_t& entry = matrix[m][a.MatrixPos - 1];
            entry = (entry & ~0xF000u) | uint32_t(macro->BufferID & 0x0F) << 12;
            Log("Matrix[%d][%d] = 0x%08x", m, a.MatrixPos - 1, entry);
        }
    }
}

void ClearBufferIds(MacroListType& macros) {
    for (auto& macro : macros)
        macro->BufferID = 0;
}

std::u16string SensorMismatchText(int device, int configured) {
    char text[64];
    std::snprintf(text, sizeof text, "Sensor unmatch: dev=0x%04x, cfg=0x%04x", unsigned(device),
                  unsigned(configured));
    return platform::ToUtf16(text);
}
}  // namespace

int ReportRateCode(int32_t reportRate) {
    switch (reportRate) {
        case 0x125:
            return 1;
        case 0x250:
            return 2;
        case 0x500:
            return 3;
        case 0x1000:
            return 4;
        default:
            return 0;
    }
}

bool ApplySettings(const ProfileData* profile, platform::WindowHandle progressWindow,
                   CUSBDriver* driver, ApplySent* sent, MacroListType* macroList) {
    if (!driver || !profile || profile->Id == 0) {
        if (sent) sent->failure = "there is no profile to apply";
        return false;
    }
    const ProfileData& p = *profile;
    MacroListType& macros = macroList ? *macroList : MacroList;
    const bool lenient = AppOptions.GoWithNoDev != 0;
    // Without any mouse the writes are still attempted (and fail with their own log entries);
    // with a mouse present, a block whose read failed is never written back.
    const bool noMouse =
        driver->m_hGeneral == LOWERDEV_NO_HANDLE && driver->m_hDevice == LOWERDEV_NO_HANDLE;

    // Buffer numbers are handed out afresh for every write; one left in a stored macro would
    // make a button point at a slot that holds another macro or none.
    ClearBufferIds(macros);

    const bool hasWindow = platform::IsWindow(progressWindow);
    if (!hasWindow) Log("hWnd is invalidate");
    auto progress = [&](platform::WPARAM percent) {
        if (hasWindow) platform::PostMessage(progressWindow, kMsgApplyProgress, percent, 0);
    };
    auto finish = [&macros](bool result) {
        ClearBufferIds(macros);
        return result;
    };
    auto stop = [&](const std::string& why) {
        if (sent) sent->failure = why;
        return finish(false);
    };

    DumpConfig(p);
    progress(20);

    uint8_t general[kGeneralBlockSize] = {};
    const bool generalRead = driver->GetCommand(general, kGeneralBlockSize, driver->m_hGeneral);
    if (!generalRead) {
        Log("Get general data error, err=0x%x", unsigned(errno));
        if (!lenient) return stop("the general block could not be read from the mouse");
    }
    LogMaskedHexDump(kGeneralBlockSize, "General(Load): ", general, kGeneralPasswordOffset);

    const int deviceSensor = GetSenosr(general[kSensorByte] >> 4);
    if (deviceSensor != AppOptions.Sensor && !lenient) {
        platform::ShowMessageBox(SensorMismatchText(deviceSensor, AppOptions.Sensor), u"Error",
                                 platform::MessageIcon::Warning);
        char why[80];
        std::snprintf(why, sizeof why, "the mouse's sensor 0x%04x is not the configured 0x%04x",
                      unsigned(deviceSensor), unsigned(AppOptions.Sensor));
        return stop(why);
    }

    if (!FillGeneralBlock(p, general)) {
        char why[96];
        std::snprintf(why, sizeof why,
                      "the profile's report rate 0x%x is none of 125, 250, 500 and 1000 Hz",
                      unsigned(p.ReportRate));
        return stop(why);
    }
    if (sent) {
        std::memcpy(sent->general, general, kGeneralBlockSize);
        sent->generalBuilt = true;
    }

    if (generalRead || noMouse) {
        platform::Sleep(kWaitBeforeGeneralWrite);
        const bool written =
            driver->SendCommand(kGeneralReportId, general, kGeneralBlockSize, driver->m_hGeneral);
        if (sent) sent->generalWritten = written;
        if (!written) {
            Log("Set general data error, err=0x%x", unsigned(errno));
            if (!lenient) return stop("the general block could not be written to the mouse");
        }
    } else {
        // A block that was never read holds none of the mouse's own bytes (its identity and
        // password among them): writing it would overwrite them with zeros.
        Log("General data not read: the general data block is not written");
    }

    platform::Sleep(kWaitBeforePointer);
    ApplyWinMouse(p.WinMouse);

    Matrices matrix;
    for (int m = 0; m < kKeyModes; ++m) {
        Log("-------KeyMode%d", m + 1);
        ConvertKeyMode(p.Key[m], matrix[m], macros);
        for (int k = 0; k < kKeysPerMode; ++k)
            Log("Matrix[%d][%d] = 0x%08x", m, k, matrix[m][k]);
    }
    progress(70);

    uint8_t key[kKeyBlockSize] = {};
    std::memcpy(key + kKeyPasswordOffset, general + kGeneralPasswordOffset, kPasswordSize);

    PlaceMacros(p, macros, matrix, key);

    Log("-------After convert over--------");
    LogMatrices(matrix);

    key[kKeyModeByte] = uint8_t(p.KeyMode + 1);
    for (int m = 0; m < kKeyModes; ++m)
        for (int k = 0; k < kKeysPerMode; ++k) {
            uint8_t* at = key + kMatrixFirst + (size_t(m) * kKeysPerMode + size_t(k)) * 4;
            const uint32_t code = matrix[m][k];
            at[0] = uint8_t(code);
            at[1] = uint8_t(code >> 8);
            at[2] = uint8_t(code >> 16);
            at[3] = uint8_t(code >> 24);
        }

    if (sent) {
        std::memcpy(sent->key, key, kKeyBlockSize);
        sent->keyBuilt = true;
    }
    if (generalRead || noMouse) {
        const bool written =
            driver->SendCommand(kKeyReportId, key, kKeyBlockSize, driver->m_hDevice);
        if (sent) sent->keyWritten = written;
        if (!written) {
            Log("Set mode1 matrix error, err=0x%x", unsigned(errno));
            if (!lenient) return stop("the key block could not be written to the mouse");
        }
    } else {
        // Its password copy would be zeros, not the mouse's password.
        Log("General data not read: the key data block is not written");
    }

    if (hasWindow) {
        progress(100);
        platform::Sleep(kWaitAfterSuccess);
    }
    return finish(true);
}

void ApplyWinMouse(const WinMouseSettings& winMouse) {
    platform::PointerSettings& settings = platform::CurrentPointerSettings();

    if (auto v = settings.GetDoubleClickTime(); !v || *v != winMouse.DoubleClickTime)
        settings.SetDoubleClickTime(winMouse.DoubleClickTime);
    if (auto v = settings.GetWheelLines(); !v || *v != winMouse.WheelLines)
        settings.SetWheelLines(winMouse.WheelLines);
    const platform::MouseAcceleration acceleration = winMouse.EnhancePrecision
                                                         ? platform::MouseAcceleration{6, 10, 1}
                                                         : platform::MouseAcceleration{0, 0, 0};
    if (auto v = settings.GetMouse(); !v || *v != acceleration) settings.SetMouse(acceleration);
    if (auto v = settings.GetMouseSpeed(); !v || *v != winMouse.PointerSpeed)
        settings.SetMouseSpeed(winMouse.PointerSpeed);
    if (auto v = settings.GetMouseTrails(); !v || *v != winMouse.Trails)
        settings.SetMouseTrails(winMouse.Trails);
}

}  // namespace velmar
