#pragma once
// Apply: writes a profile into the mouse. The general block is read so that every byte the
// profile does not decide keeps the mouse's own value; report rate, lighting and DPI stages are
// put into it and it is written back; the desktop pointer settings follow; then the three key
// modes become key matrices, the macros the buttons use become device buffers, and the key
// block is written. Runs on the apply worker; progress goes to the progress window as message
// 1067 with 20, 70 and 100.
#include <cstdint>
#include <string>

#include "device/device_blocks.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/window_message.h"

namespace velmar {

class CUSBDriver;

constexpr uint32_t kMsgApplyProgress = 1067;

// The blocks the sequence built, and which of them reached the mouse: for callers that show
// what was sent (the command-line tool).
struct ApplySent {
    bool generalBuilt = false;
    bool generalWritten = false;
    bool keyBuilt = false;
    bool keyWritten = false;
    uint8_t general[kGeneralBlockSize] = {};
    uint8_t key[kKeyBlockSize] = {};
    // Why the sequence stopped short, for people; empty when it ran to its end.
    std::string failure;
};

// True when the settings were written (with the option GoWithNoDev: when the sequence ran to
// its end). Message boxes of the sequence are shown from the calling thread. sent, when given,
// receives the blocks as built. The macros come from macros, or from MacroList when it is null;
// their buffer numbers are handed out and cleared again on the way.
bool ApplySettings(const ProfileData* profile, platform::WindowHandle progressWindow,
                   CUSBDriver* driver, ApplySent* sent = nullptr, MacroListType* macros = nullptr);

// Hands the profile's pointer settings to the desktop: each is read and written only when the
// read fails or the value differs.
void ApplyWinMouse(const WinMouseSettings& winMouse);

// The report rate code of byte 7's high four bits (1 to 4), or 0 for a rate the mouse lacks.
int ReportRateCode(int32_t reportRate);

}  // namespace velmar
