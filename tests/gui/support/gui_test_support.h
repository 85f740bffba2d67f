#pragma once
// Helpers of the widget tests: the real skin from the build, key events with scan codes, event
// pumping, and a window that records the messages it gets.
#include <QColor>
#include <QKeyEvent>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "gui/platform/message_event.h"
#include "gui/windows/tray_icon.h"
#include "support/test_support.h"

namespace velmar {
class CMsgDlg;
}

namespace velmar::test {

// Points ExeFolder at the build's bin folder (skins/, libMenuEx.so) and resets the options to
// the colours of the shipped cfg.ini; starts and ends with no skin image cached; restores
// everything afterwards.
class SkinFixture {
  public:
    SkinFixture();
    ~SkinFixture();
};

// Decides, while it lives, whether tray icons find a tray host (the offscreen platform has none).
class TrayHostScope {
  public:
    explicit TrayHostScope(bool present)
        : previous_(TrayIcon::SetHostProbe([present] { return present; })) {}
    ~TrayHostScope() { TrayIcon::SetHostProbe(std::move(previous_)); }
    TrayHostScope(const TrayHostScope&) = delete;
    TrayHostScope& operator=(const TrayHostScope&) = delete;

  private:
    TrayIcon::HostProbe previous_;
};

// Runs the event loop until pred holds or the time is up; gives pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 2000);
void ProcessEvents();

// Sends a key press or release with an evdev scan code (as X11 would) to a top-level window,
// with the window system's time stamp (0: none) and Qt's auto-repeat mark.
void SendKey(QWidget* window, int evdevCode, int qtKey, bool release,
             Qt::KeyboardModifiers mods = Qt::NoModifier, ulong timestamp = 0,
             bool autoRepeat = false);

// Calls poll every 5 ms from the event loop while it lives: how the answerers below find the
// dialogs that open under test.
class Poller {
  public:
    explicit Poller(std::function<void()> poll);
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;
    void Stop();

  private:
    QObject* timer_;
};

// Answers the skinned message dialogs (CMsgDlg) that open from now on, one after the other,
// with the given results (IDOK, IDCANCEL), and records their messages. A dialog beyond the
// answers given is cancelled, so no test can hang on one.
class MessageDialogAnswerer {
  public:
    explicit MessageDialogAnswerer(std::vector<int> answers = {});
    std::vector<std::string> Messages() const { return messages_; }

  private:
    void Poll();
    std::vector<int> answers_;
    std::vector<std::string> messages_;
    Poller poller_{[this] { Poll(); }};
};

// Answers the next key capture dialog (a CMsgDlg of type 4) by pressing keys in it (all presses,
// then all releases), then running alsoDo on it when set, then ending it with result.
class CaptureAnswerer {
  public:
    struct Press {
        int evdev, qtKey;
    };
    CaptureAnswerer(std::vector<Press> keys, int result);
    std::function<void(CMsgDlg&)> alsoDo;
    QString message;  // the capture dialog's message, once it came

  private:
    void Poll();
    std::vector<Press> keys_;
    int result_;
    Poller poller_{[this] { Poll(); }};
};

// Answers the colour choosers (QColorDialog) that open from now on: each is confirmed with the
// next colour given (an invalid colour cancels it), and the colour it opened with is recorded.
// A chooser beyond the answers given is cancelled, so no test can hang on one.
class ColourChooserAnswerer {
  public:
    explicit ColourChooserAnswerer(std::vector<QColor> answers);
    // The colours the choosers opened with, in order.
    std::vector<QColor> Opened() const { return opened_; }

  private:
    void Poll();
    std::vector<QColor> answers_;
    std::vector<QColor> opened_;
    Poller poller_{[this] { Poll(); }};
};

struct Received {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Received&) const = default;
};

// A plain window that records window messages and button commands.
class RecordingWindow : public QWidget, public MessageTarget {
  public:
    RecordingWindow() { resize(300, 200); }
    intptr_t onMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
        messages.push_back({msg, w, l});
        return 7;
    }
    void onCommand(QWidget* sender) override { commands.push_back(sender); }
    std::vector<Received> messages;
    std::vector<QWidget*> commands;

  protected:
    bool event(QEvent* e) override { return DispatchMessageEvent(*this, e) || QWidget::event(e); }
};

}  // namespace velmar::test
