#pragma once
// Start-up measurement. Whoever starts the program may hand it one end of a Unix socket and name
// its descriptor in the environment variable VELMAR_PAINTED_FD; the program then writes one byte
// there the moment its main window has painted for the first time, and closes it. The variable
// is taken out of the environment at once, so that programs started later do not inherit it.
// Without the variable nothing happens; the program reads no command line.
#include <QObject>
#include <QPointer>

class QWidget;

namespace velmar::platform {

inline constexpr const char* kPaintedFdVariable = "VELMAR_PAINTED_FD";

// The descriptor that the variable names when it is an open socket other than the standard
// streams, made close-on-exec; -1 otherwise. The variable is removed either way.
int TakeSocketFromEnvironment(const char* variable);

// Takes the socket named in VELMAR_PAINTED_FD for the FirstPaintNotice to come. A program calls
// it first thing in main: until then the number names the descriptor its starter handed over,
// while afterwards the program itself (Qt's connection to the display, say) may open a descriptor
// that a stray variable happens to name.
void TakePaintedSocket();

class FirstPaintNotice : public QObject {
  public:
    // Takes the socket TakePaintedSocket took, else the one VELMAR_PAINTED_FD names, if any.
    FirstPaintNotice();
    ~FirstPaintNotice() override;
    FirstPaintNotice(const FirstPaintNotice&) = delete;
    FirstPaintNotice& operator=(const FirstPaintNotice&) = delete;

    bool Armed() const { return fd_ >= 0; }
    // Reports the first paint of this top-level window (once); nothing when not armed.
    void Watch(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Send();

    int fd_ = -1;
    QPointer<QWidget> window_;  // null once the window has gone, painted or not
};

}  // namespace velmar::platform
