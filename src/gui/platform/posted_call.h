#pragma once
// Work handed from any thread to the thread a QObject lives in.
#include <QObject>
#include <functional>

class QEvent;

namespace velmar::platform {

// QCoreApplication::postEvent, with what this thread wrote before handed over to the thread
// that receives the event (see platform/thread_handoff.h).
void PostEvent(QObject* receiver, QEvent* event);

// Makes every event's hand-over visible at its delivery, before event filters see it. Called by
// the objects below on their own thread; does something only in thread-sanitizer builds.
void InstallEventHandOff();

// Runs functions posted from any thread on the thread it lives in, in the order they were
// posted. Functions still queued when it is destroyed are dropped unrun.
class CallTarget : public QObject {
  public:
    explicit CallTarget(QObject* parent = nullptr);

    void Post(std::function<void()> fn);
    // Runs fn on this object's thread and returns when it has run, or when the target was
    // destroyed with fn still queued. On that thread itself fn runs at once.
    void Call(const std::function<void()>& fn);

  protected:
    bool event(QEvent* e) override;
};

}  // namespace velmar::platform
