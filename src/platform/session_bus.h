#pragma once
// The desktop session's message bus. Connections are private and opened from
// $DBUS_SESSION_BUS_ADDRESS as it stands when they are made (a test points it at a bus of its
// own); losing the bus never ends the process, and every call gives up after a short time, so a
// hung peer cannot hold up the caller.
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace velmar::platform {

// How long a call to a peer may take before it counts as failed.
constexpr int kSessionBusTimeoutMs = 2000;

class SessionBusConnection {
  public:
    // Connects; without a session bus (or when it cannot be reached) the object is empty.
    SessionBusConnection();
    ~SessionBusConnection();
    SessionBusConnection(const SessionBusConnection&) = delete;
    SessionBusConnection& operator=(const SessionBusConnection&) = delete;

    GDBusConnection* get() const { return connection_; }
    explicit operator bool() const { return connection_ != nullptr; }

  private:
    GDBusConnection* connection_ = nullptr;
};

// Whether a name has an owner on the session bus; false without a session bus.
bool SessionBusNameHasOwner(const std::string& name);

// Whether the session's notification area speaks StatusNotifierItem: a watcher is on the bus and
// a host (a panel that shows the items) has registered with it. Such trays are the ones the
// toolkit's tray icon uses when there are any, and they report a click as an activation.
bool StatusNotifierHostRegistered();

}  // namespace velmar::platform
