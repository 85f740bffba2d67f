#pragma once
// The main window as the window benchmarks meet it: built in the benchmark's own process
// against the simulated mouse, under Qt's offscreen platform unless another one is chosen, with
// a data folder and a simulated mouse of its own, and the desktop's pointer settings left alone.
#include <QObject>
#include <memory>
#include <string>

#include "platform/pointer_settings.h"

namespace velmar {

class CVelmarDlg;

namespace bench {

// Chooses Qt's offscreen platform unless QT_QPA_PLATFORM names one; before the QApplication.
void PreferOffscreenPlatform();

// What the program's start-up prepares before it makes its window: the texts, the options
// (with the log off, no tray icon and no event thread), the default key table and the menu
// library (when it is there); a fresh data folder and simulated mouse under /tmp, removed at the
// end; a recorder in place of the desktop's pointer settings. One at a time, after the
// QApplication.
class WindowEnvironment {
  public:
    WindowEnvironment();
    ~WindowEnvironment();
    WindowEnvironment(const WindowEnvironment&) = delete;
    WindowEnvironment& operator=(const WindowEnvironment&) = delete;

    // Empty when everything is ready, else what failed.
    const std::string& Error() const { return error_; }

  private:
    std::string dir_;
    std::string error_;
    platform::RecordingPointerSettings pointer_;
};

// Cancels every skinned message dialog as soon as it shows, and counts them: a message the
// benchmark did not expect must not wait for an answer that never comes.
class StrayMessageCloser : public QObject {
  public:
    StrayMessageCloser();
    ~StrayMessageCloser() override;
    int Closed() const { return closed_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int closed_ = 0;
};

// A main window, initialised and so shown, with the simulated mouse open; null, with the reason
// in why, when it could not open the mouse.
std::unique_ptr<CVelmarDlg> OpenMainWindow(std::string& why);
// Ends the window as its cancel would end the program, then deletes it.
void CloseMainWindow(std::unique_ptr<CVelmarDlg>& dlg);

// One click on Apply, which returns when the progress dialog has closed.
struct ApplyTimes {
    double totalMs = 0;         // click to the progress dialog's close
    double stallMaxMs = 0;      // the longest the UI thread went without handling a 2 ms timer
    double dialogShownMs = -1;  // click to the progress dialog on screen; -1 when never seen
    // The processor time the UI thread spent in that longest stall: near stallMaxMs when it was
    // busy all along, far below when it waited (for a lock, or for a processor on a busy machine).
    double stallCpuMs = 0;
};
// Clicks Apply, times it, and waits for the worker to end.
ApplyTimes TimeApply(CVelmarDlg& dlg);

}  // namespace bench
}  // namespace velmar
