#pragma once
// The message-box seam. The core shows its plain message boxes (no owner, an OK button) only
// through here: the GUI installs a real dialog, the command-line tool prints "Title: text" lines
// to stderr, and tests record what would have been shown. Callable from any thread.
#include <functional>
#include <string>

namespace velmar::platform {

enum class MessageIcon { None, Error, Warning, Information };

using MessageBoxHandler =
    std::function<void(const std::u16string& text, const std::u16string& title, MessageIcon)>;

void ShowMessageBox(const std::u16string& text, const std::u16string& title,
                    MessageIcon icon = MessageIcon::None);

// Installs the handler and gives back the one it replaces. An empty handler restores the
// default, which prints "Title: text" to stderr.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace velmar::platform
