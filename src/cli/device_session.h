#pragma once
// What the device commands share: the options and the device library as the program has them
// when its main window opens, and the decoded general block as text.
#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "device/usb_driver.h"
#include "platform/window_message.h"

namespace velmar::cli {

// Applies --dir and reads cfg.ini. False, with the reason on stderr, when the options cannot be
// used.
bool LoadDeviceOptions(const Context& ctx);

// Loads the device library into driver. The event thread (option Pop) and the device
// notifications to window run only with withEvents. False, with the reason on stderr, when the
// library cannot be loaded.
bool LoadDriverLibrary(CUSBDriver& driver, bool withEvents, platform::WindowHandle window);

// Both, with the password option checked between them (PasswordOptionUsable): what every command
// that talks to the mouse needs first.
bool Prepare(Context& ctx, CUSBDriver& driver, bool withEvents, platform::WindowHandle window);

// When FindDev found the mouse but could not open it: the node, the reason and the remedy on
// stderr, and true. False, and nothing said, otherwise.
bool TellOpenFailure(const CUSBDriver& driver);
// Why FindDev found no mouse, on stderr: TellOpenFailure, else "no mouse found".
void TellNoMouse(const CUSBDriver& driver);

// The decoded general block (GeneralBlockJson) as info prints it: one "name: value" line each,
// every line led by indent; the hex line only when general has "hex".
std::string GeneralBlockText(const nlohmann::ordered_json& general, const std::string& indent = "");

}  // namespace velmar::cli
