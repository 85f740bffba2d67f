#pragma once
// One copy of the program per user. The first copy holds an exclusive lock on a file in the
// user's runtime folder named after the mutex name, and listens on a local socket named after
// the main window's title; a second copy finds the lock taken, sends its message through the
// socket, and ends. The runtime folder is private to the user, and the first copy hands on
// only the tray notification, so no other message can be injected this way.
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

namespace velmar::platform {

// The folder for the lock and the socket: $XDG_RUNTIME_DIR, else Qt's per-user runtime folder.
QString RuntimeFolder();
// A name made safe for a file name: letters, digits, '-', '_' and '.' stay, every other byte of
// its UTF-8 becomes %XX; long names are cut and made unique with a hash.
QString SafeFileName(const std::u16string& name);

class SingleInstanceGuard {
  public:
    SingleInstanceGuard();
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // Creates and locks the file for the mutex name. True when this is the first copy; false
    // when another copy holds it (AlreadyExisted() tells) or the file cannot be had.
    bool Create(const std::u16string& mutexName);
    bool AlreadyExisted() const { return alreadyExisted_; }
    bool IsHeld() const { return fd_ >= 0; }
    void Close();

    // First copy: listens for a second copy; what arrives is posted to the window registered
    // under the title. False when the socket cannot be made.
    bool Listen(const std::u16string& title);

    // Second copy: sends one message to the first copy's window. False when no copy listens.
    static bool SendToFirstCopy(const std::u16string& title, uint32_t msg, uintptr_t wParam,
                                intptr_t lParam);

    static QString ServerPath(const std::u16string& title);
    static QString LockPath(const std::u16string& mutexName);

  private:
    struct Server;
    int fd_ = -1;
    bool alreadyExisted_ = false;
    std::unique_ptr<Server> server_;
};

}  // namespace velmar::platform
