#pragma once
// What to tell a user when the mouse is there but out of reach, in the words of the command line
// and the window alike.
#include <string>

#include "device/usb_driver.h"

namespace velmar {

// The node, the reason and how to fix it, for a mouse whose node could not be opened: for a
// permission problem the udev rule and re-plugging, or the node's group. Several lines.
std::string OpenFailureAdvice(const CUSBDriver::OpenFailure& failure);

// That plugging and unplugging the mouse cannot be followed, and why (error as from
// CUSBDriver::DeviceWatchError).
std::string WatchFailureAdvice(int error);

}  // namespace velmar
