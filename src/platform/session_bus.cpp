#include "platform/session_bus.h"

#include <gio/gio.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/log.h"

namespace velmar::platform {

namespace {
// The session's bus: the address the session gives, else the per-user bus socket. Never a bus
// started on demand: a settings tool has no business launching one.
std::string SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return {};
}
}  // namespace

SessionBusConnection::SessionBusConnection() {
    const std::string address = SessionBusAddress();
    if (address.empty()) return;
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_) {
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
    } else {
        Log("Session bus %s: %s", address.c_str(), error ? error->message : "not reachable");
        g_clear_error(&error);
    }
}

SessionBusConnection::~SessionBusConnection() {
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
}

bool SessionBusNameHasOwner(const std::string& name) {
    SessionBusConnection bus;
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kSessionBusTimeoutMs, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

bool StatusNotifierHostRegistered() {
    SessionBusConnection bus;
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kSessionBusTimeoutMs, nullptr,
        nullptr);
    if (!reply) return false;  // no watcher, or one that does not answer
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool registered =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

}  // namespace velmar::platform
