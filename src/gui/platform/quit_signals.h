#pragma once
// SIGTERM (what a session sends its programs when it ends, and what kill sends by default) and
// SIGINT (Ctrl+C in a terminal) ask the program to quit: while a QuitSignals object lives they
// call its handler on the user-interface thread instead of ending the process on the spot, so
// that shut-down runs as after any other quit. A second signal of the same kind before the
// program has ended ends it at once, as without the object. One object at a time.
#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace velmar::platform {

class QuitSignals : public QObject {
  public:
    explicit QuitSignals(std::function<void()> onQuit);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the signals could not be taken over (they then keep their previous action).
    bool Active() const { return notifier_ != nullptr; }

  private:
    void Drain();

    std::function<void()> onQuit_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Cancels every modal dialog that is open (message boxes, questions, file dialogs), so that a
// quit request reaches the main window's own loop instead of waiting for the user to answer.
// Gives how many were cancelled.
int CancelModalDialogs();

}  // namespace velmar::platform
