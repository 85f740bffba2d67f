#pragma once
// The user-interface side of the message-box seam: plain message boxes of the core become real
// dialogs with an OK button and no owner, always shown on the user-interface thread. A caller
// on another thread waits until the user has closed the box, as it would on Windows.
namespace velmar::platform {

void InstallGuiMessageBox();

}  // namespace velmar::platform
