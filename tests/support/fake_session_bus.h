#pragma once
// A private session bus for tests: its own bus daemon, with DBUS_SESSION_BUS_ADDRESS pointing
// at it while the object lives, so that the code under test reaches the fake services a test
// puts on it and never the desktop's real ones. The services run on a thread of their own, as a
// desktop's would.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GTestDBus GTestDBus;

namespace velmar::test {

// A Notify call that the fake notification service took.
struct NotifyCall {
    std::string appName;
    uint32_t replacesId = 0;
    std::string appIcon, summary, body;
    std::vector<std::string> actions;
    size_t hints = 0;  // how many hints came
    int32_t timeout = 0;
};

// Serves the notification service's Notify method at /org/freedesktop/Notifications on a
// connection (taking the name is the caller's): every call goes to take, whose answer is the id
// the caller gets back. Runs in the connection's thread-default main context.
bool ServeNotify(GDBusConnection* connection, std::function<uint32_t(NotifyCall)> take);

class FakeSessionBus {
  public:
    FakeSessionBus();
    ~FakeSessionBus();
    FakeSessionBus(const FakeSessionBus&) = delete;
    FakeSessionBus& operator=(const FakeSessionBus&) = delete;

    // False when no bus daemon could be started (the test then skips).
    bool ok() const { return connection_ != nullptr; }
    // Runs fn on the services' thread, with their connection, and waits for it to finish.
    void Run(const std::function<void(GDBusConnection*)>& fn);
    // Takes a well-known name for the services; false when the bus refuses it.
    bool Own(const std::string& name);
    // Serves a read-only boolean property at path, answered by value() on the services' thread.
    void ServeBoolean(const std::string& path, const std::string& interface,
                      const std::string& property, std::function<bool()> value);
    // A desktop notification service: takes org.freedesktop.Notifications and serves Notify,
    // recording every call and answering with the ids 1, 2, 3 ...; false when the name is taken.
    bool ServeNotifications();
    std::vector<NotifyCall> NotifyCalls() const;
    // Waits until check() holds, letting the services work; false after timeoutMs.
    static bool WaitFor(const std::function<bool()>& check, int timeoutMs = 5000);

  private:
    GTestDBus* bus_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::vector<std::function<bool()>*> served_;
    struct Notifications {
        mutable std::mutex mutex;
        std::vector<NotifyCall> calls;
    };
    std::unique_ptr<Notifications> notifications_ = std::make_unique<Notifications>();
    std::string savedAddress_;
    bool hadAddress_ = false;
};

}  // namespace velmar::test
