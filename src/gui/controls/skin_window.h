#pragma once
// Skinned windows. SkinDialog is a frameless top-level dialog and SkinWindow a child page; both
// own their background image, take window messages (onMessage) and button commands
// (onCommand), and drag on a left press on their own surface. SkinDialog also runs its key
// filter before any widget sees a key: by default Enter, Escape, Space and F1 are swallowed, so
// no key ever closes a window.
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "gui/platform/message_event.h"
#include "gui/platform/virtual_keys.h"

class QEventLoop;
class QWindow;

namespace velmar {

// Moves a top-level window with the mouse: the window system's move when it offers one,
// otherwise by following the mouse from the widget that took the press.
class WindowDragger {
  public:
    void Start(QWidget* top, const QPoint& globalPos);
    bool Move(const QPoint& globalPos);  // true while a manual drag runs
    void Stop() { top_ = nullptr; }

  private:
    QPointer<QWidget> top_;
    QPoint offset_;
};

class SkinDialog : public QDialog, public MessageTarget {
  public:
    explicit SkinDialog(QWidget* parent = nullptr);
    ~SkinDialog() override;

    // Runs the dialog modally in its own loop until it ends, and gives the result (IDOK,
    // IDCANCEL, ...). Initialises it first when that has not happened yet.
    int DoModal();
    // Initialises the dialog once (images, buttons, size): the dialog's OnInitDialog.
    void Init();
    bool IsInitialised() const { return initialised_; }
    // Ends the dialog with a result; also ends DoModal's loop.
    void done(int result) override;
    void accept() override { done(IDOK); }
    void reject() override { done(IDCANCEL); }

    const QImage& Background() const { return background_; }

    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

    // The key filter, run for every key press and release of this window before dispatch.
    // True consumes the key.
    virtual bool PreTranslateKey(const KeyMessage& key);

  protected:
    virtual void OnInitDialog() {}
    // Draws the background; then PaintOver draws texts and icons on top.
    void paintEvent(QPaintEvent* event) override;
    virtual void PaintOver(QPainter& painter) { (void)painter; }
    // A left press on the dialog's own surface; by default it drags the dialog.
    virtual void OnLeftPress(const QPoint& pos);
    void StartDrag() { dragger_.Start(this, pressGlobal_); }
    // Centres the dialog, at its fixed size, over area (global coordinates) where the program
    // places its own windows. On Wayland it cannot: there the dialog, transient for its parent's
    // window, is placed by the compositor, which centres such dialogs over their parent.
    void CentreOver(const QRect& area);
    // The frame of the parent's window, where dialogs are centred; empty without a parent.
    QRect ParentWindowFrame() const;

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    QImage background_;

  private:
    void WatchWindow();

    bool initialised_ = false;
    bool ended_ = false;
    QEventLoop* loop_ = nullptr;
    QPointer<QWindow> watchedWindow_;
    WindowDragger dragger_;
    QPoint pressGlobal_;
};

class SkinWindow : public QWidget, public MessageTarget {
  public:
    explicit SkinWindow(QWidget* parent = nullptr);

    const QImage& Background() const { return background_; }
    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void PaintOver(QPainter& painter) { (void)painter; }
    // A left press on the page's own surface; by default it drags the top-level window.
    virtual void OnLeftPress(const QPoint& pos);

    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void StartDrag() { dragger_.Start(window(), pressGlobal_); }

    QImage background_;

  private:
    WindowDragger dragger_;
    QPoint pressGlobal_;
};

}  // namespace velmar
