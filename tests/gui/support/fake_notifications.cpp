// A desktop notification service for the end-to-end journeys: on the session bus that
// $DBUS_SESSION_BUS_ADDRESS names it takes org.freedesktop.Notifications, prints "ready" once it
// has, then one line for every Notify call it answers:
//   notify app=NAME replaces=ID icon=ICON summary=SUMMARY body=BODY timeout=MS
// It ends on SIGTERM, or when its bus goes away.
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "support/fake_session_bus.h"

int main() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "fake_notifications: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    uint32_t count = 0;
    velmar::test::ServeNotify(bus, [&count](velmar::test::NotifyCall call) {
        std::printf("notify app=%s replaces=%u icon=%s summary=%s body=%s timeout=%d\n",
                    call.appName.c_str(), call.replacesId, call.appIcon.c_str(),
                    call.summary.c_str(), call.body.c_str(), call.timeout);
        std::fflush(stdout);
        return ++count;
    });
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* no queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    if (result != 1) {
        std::fprintf(stderr, "fake_notifications: the name is taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, G_SOURCE_FUNC(+[](gpointer l) -> gboolean {
                          g_main_loop_quit(static_cast<GMainLoop*>(l));
                          return G_SOURCE_REMOVE;
                      }),
                      loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_object_unref(bus);
    return 0;
}
