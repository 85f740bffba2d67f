#pragma once
// The user-interface side of the message-box seam: plain message boxes of the core become real
// dialogs with an OK button and no owner, always shown on the user-interface thread. A caller
// on another thread waits until the user has closed the box, as it would on Windows.
#include <string>

namespace velmar::platform {

void InstallGuiMessageBox();

// The caption of the program's plain message boxes that carry no title of their own.
inline const std::u16string& ApplicationName() {
    static const std::u16string name = u"Velmar";
    return name;
}

}  // namespace velmar::platform
