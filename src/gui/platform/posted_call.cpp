#include "gui/platform/posted_call.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <future>
#include <memory>

#include "platform/thread_handoff.h"

namespace velmar::platform {

namespace {

class CallEvent : public QEvent {
  public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x7E3);
    explicit CallEvent(std::function<void()> fn) : QEvent(kType), fn(std::move(fn)) {}
    // Dropped undelivered, the event is destroyed on the receiver's thread without passing
    // through delivery: take its contents over here too.
    ~CallEvent() override { TakeOver(this); }
    std::function<void()> fn;
};

}  // namespace

void PostEvent(QObject* receiver, QEvent* event) {
    HandOff(event);
    QCoreApplication::postEvent(receiver, event);
}

void InstallEventHandOff() {
#ifdef VELMAR_THREAD_SANITIZER
    static const bool installed =
        QInternal::registerCallback(QInternal::EventNotifyCallback, [](void** data) {
            TakeOver(data[1]);  // data: receiver, event, result
            return false;       // delivery goes on as usual
        });
    (void)installed;
#endif
}

CallTarget::CallTarget(QObject* parent) : QObject(parent) {
    InstallEventHandOff();
}

void CallTarget::Post(std::function<void()> fn) {
    PostEvent(this, new CallEvent(std::move(fn)));
}

void CallTarget::Call(const std::function<void()>& fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    // The promise goes with the queued call: run, it is kept; dropped, it is broken. Either
    // way the wait ends.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    Post([&fn, done] {
        fn();
        done->set_value();
    });
    done.reset();
    finished.wait();
}

bool CallTarget::event(QEvent* e) {
    if (e->type() != CallEvent::kType) return QObject::event(e);
    auto* call = static_cast<CallEvent*>(e);
    TakeOver(call);
    if (call->fn) call->fn();
    return true;
}

}  // namespace velmar::platform
