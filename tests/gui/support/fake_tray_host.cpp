// A StatusNotifierItem tray host for the end-to-end journeys, as a Plasma panel or GNOME's
// AppIndicator extension is one, on the session bus that $DBUS_SESSION_BUS_ADDRESS names:
//
//   fake_tray_host                      takes org.kde.StatusNotifierWatcher with a host registered,
//                                       prints "ready", then "item SERVICE PATH" for every item
//                                       that registers; ends on SIGTERM or when the bus goes
//   fake_tray_host show SERVICE PATH    prints the item as a panel shows it: "id=... title=...
//                                       status=... icon=yes|no menu=PATH"
//   fake_tray_host activate SERVICE PATH        a click on the item
//   fake_tray_host menu SERVICE PATH LABEL      a click on the entry LABEL of the item's menu
//                                               (com.canonical.dbusmenu)
//
// The commands exit 0 when the item answered, 1 otherwise, with the reason on stderr.
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The watcher's bus name and interface, which this host owns, and the item interface used for
// property reads and Activate.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItem = "org.kde.StatusNotifierItem";
// Introspection data for the one interface served at /StatusNotifierWatcher; node->interfaces[0]
// in Serve is this interface.
constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";
// Each command's call is bounded by this limit, so an item that never answers ends the command
// with exit 1 after 5 s.
constexpr int kCallTimeoutMs = 5000;

// The state shared by the watcher callbacks through their user data; it lives on Serve's stack for
// the whole main loop.
struct Watcher {
    GDBusConnection* bus;
    GPtrArray* items;  // "SERVICE/PATH", as hosts name them
};

// Every method gets an empty reply, so RegisterStatusNotifierHost is accepted with no effect. Only
// item registrations are recorded, printed and signalled.
void OnWatcherCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                   const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                   gpointer data) {
    auto* watcher = static_cast<Watcher*>(data);
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* what = nullptr;
        // The &s format borrows the string from parameters, so nothing is freed here.
        g_variant_get(parameters, "(&s)", &what);
        // A path means an item of the caller's own connection; else a service at the usual path.
        const std::string service = what[0] == '/' ? sender : what;
        const std::string path = what[0] == '/' ? what : "/StatusNotifierItem";
        // The array owns the copy and frees it with g_free. Duplicates are kept, so an item that
        // registers twice is listed twice.
        g_ptr_array_add(watcher->items, g_strdup((service + path).c_str()));
        std::printf("item %s %s\n", service.c_str(), path.c_str());
        // Flushing lets a journey reading stdout through a pipe see each line at once.
        std::fflush(stdout);
        g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", kWatcher,
                                      "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", (service + path).c_str()), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The host is always reported as registered, and the protocol version is 0. Any other property
// falls through to the list of registered items in registration order.
GVariant* OnWatcherProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* property, GError**, gpointer data) {
    auto* watcher = static_cast<Watcher*>(data);
    if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (std::strcmp(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (guint i = 0; i < watcher->items->len; ++i)
        g_variant_builder_add(&items, "s", static_cast<const char*>(watcher->items->pdata[i]));
    return g_variant_builder_end(&items);
}

// The watcher object is registered before the name is claimed, so a call arriving as soon as the
// name is owned finds the object; the function returns 1 if either step fails.
int Serve(GDBusConnection* bus) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, &error);
    Watcher watcher{bus, g_ptr_array_new_with_free_func(g_free)};
    // The vtable is static because GDBus keeps its pointer for as long as the object stays
    // registered.
    static const GDBusInterfaceVTable vtable = {OnWatcherCall, OnWatcherProperty, nullptr, {}};
    if (!g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0],
                                           &vtable, &watcher, nullptr, &error)) {
        std::fprintf(stderr, "fake_tray_host: %s\n", error->message);
        return 1;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kWatcher, 4u /* no queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    // Flag 4 refuses to queue behind another owner, and 1 is the D-Bus reply for becoming the
    // primary owner. Anything else, including a failed call that leaves result at 0, means another
    // watcher already holds the name.
    if (result != 1) {
        std::fprintf(stderr, "fake_tray_host: the name %s is taken\n", kWatcher);
        return 1;
    }
    // "ready" is printed only after the name is held, so a journey waiting for it can start items
    // at once.
    std::printf("ready\n");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // SIGTERM quits the loop, so the cleanup below runs and the process exits with 0.
    g_unix_signal_add(SIGTERM, G_SOURCE_FUNC(+[](gpointer l) -> gboolean {
                          g_main_loop_quit(static_cast<GMainLoop*>(l));
                          return G_SOURCE_REMOVE;
                      }),
                      loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_ptr_array_unref(watcher.items);
    g_dbus_node_info_unref(node);
    return 0;
}

// A call that must answer; null with the reason on stderr when it does not.
GVariant* Call(GDBusConnection* bus, const char* service, const char* path, const char* interface,
               const char* method, GVariant* parameters, const char* replyType) {
    // The call uses NO_AUTO_START, so a service that is not running fails at once instead of being
    // started; a null replyType accepts any reply signature.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, service, path, interface, method, parameters,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                                                  nullptr, &error);
    // The error is printed and freed here, so callers only need to test for null.
    if (!reply) {
        std::fprintf(stderr, "fake_tray_host: %s.%s: %s\n", interface, method, error->message);
        g_error_free(error);
    }
    return reply;
}

// Fetches one property through org.freedesktop.DBus.Properties.Get, whose reply (v) wraps the
// value. The unwrapped value is returned owned by the caller, or null if the call failed.
GVariant* ItemProperty(GDBusConnection* bus, const char* service, const char* path,
                       const char* name) {
    GVariant* reply = Call(bus, service, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kItem, name), "(v)");
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::string StringProperty(GDBusConnection* bus, const char* service, const char* path,
                           const char* name) {
    GVariant* value = ItemProperty(bus, service, path, name);
    // Gives "?" when the property is missing or is neither a string nor an object path; object
    // paths are accepted so that Menu prints as a path.
    if (!value) return "?";
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                               g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                           ? g_variant_get_string(value, nullptr)
                           : "?";
    g_variant_unref(value);
    return text;
}

// Each property is fetched by its own call, and a failed one shows as "?" while the exit status
// stays 0.
int Show(GDBusConnection* bus, const char* service, const char* path) {
    GVariant* pixmaps = ItemProperty(bus, service, path, "IconPixmap");
    const std::string iconName = StringProperty(bus, service, path, "IconName");
    // The icon counts as present when IconPixmap holds at least one pixmap or IconName is a
    // non-empty string; a failed IconName reads "?" and does not count.
    const bool icon =
        (pixmaps && g_variant_n_children(pixmaps) > 0) || (!iconName.empty() && iconName != "?");
    if (pixmaps) g_variant_unref(pixmaps);
    std::printf("id=%s title=%s status=%s icon=%s menu=%s\n",
                StringProperty(bus, service, path, "Id").c_str(),
                StringProperty(bus, service, path, "Title").c_str(),
                StringProperty(bus, service, path, "Status").c_str(), icon ? "yes" : "no",
                StringProperty(bus, service, path, "Menu").c_str());
    return 0;
}

// The label without its mnemonic marks, as a panel shows it.
std::string Plain(const char* label) {
    std::string plain;
    for (const char* c = label; *c; ++c)
        if (*c != '_' || c[1] == '_') plain += *c == '_' ? *++c : *c;
    return plain;
}

int ClickMenuEntry(GDBusConnection* bus, const char* service, const char* path, const char* label) {
    const std::string menu = StringProperty(bus, service, path, "Menu");
    // The Menu property must be an object path; a missing property reads "?" and fails this check
    // too.
    if (menu.empty() || menu[0] != '/') {
        std::fprintf(stderr, "fake_tray_host: the item has no menu\n");
        return 1;
    }
    // As a panel opens the menu: it tells the item first, then asks for the entries.
    GVariant* opened = Call(bus, service, menu.c_str(), "com.canonical.dbusmenu", "AboutToShow",
                            g_variant_new("(i)", 0), "(b)");
    if (!opened) return 1;
    g_variant_unref(opened);
    // Parent id 0 is the root, depth -1 asks for every level, and an empty property list asks for
    // all properties. In the reply, child 1 is the root item and its child 2 is the array of boxed
    // children.
    GVariant* layout =
        Call(bus, service, menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (!layout) return 1;
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    int found = -1;
    // Only the root's direct children are searched, and the loop stops at the first plain label
    // that matches, so of two equal labels the earlier one is clicked.
    for (gsize i = 0; i < g_variant_n_children(children) && found < 0; ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* properties = nullptr;
        g_variant_get_child(child, 0, "i", &id);
        properties = g_variant_get_child_value(child, 1);
        const gchar* text = nullptr;
        // An entry without a label property is skipped.
        if (g_variant_lookup(properties, "label", "&s", &text) && Plain(text) == label) found = id;
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    if (found < 0) {
        std::fprintf(stderr, "fake_tray_host: the menu has no entry \"%s\"\n", label);
        return 1;
    }
    // The dbusmenu "clicked" event is sent with int32 0 as data and timestamp 0, and any reply
    // counts as success.
    GVariant* done =
        Call(bus, service, menu.c_str(), "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", found, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (!done) return 1;
    g_variant_unref(done);
    return 0;
}

}  // namespace

// With no arguments the program serves as the watcher. A known command with the right number of
// arguments runs once, and anything else prints the usage and exits 2.
int main(int argc, char** argv) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "fake_tray_host: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    int status = 2;
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 1) {
        status = Serve(bus);
    } else if (command == "show" && argc == 4) {
        status = Show(bus, argv[2], argv[3]);
    } else if (command == "activate" && argc == 4) {
        GVariant* reply =
            Call(bus, argv[2], argv[3], kItem, "Activate", g_variant_new("(ii)", 0, 0), nullptr);
        status = reply ? 0 : 1;
        if (reply) g_variant_unref(reply);
    } else if (command == "menu" && argc == 5) {
        status = ClickMenuEntry(bus, argv[2], argv[3], argv[4]);
    } else {
        std::fprintf(stderr,
                     "usage: fake_tray_host [show|activate SERVICE PATH | menu SERVICE "
                     "PATH LABEL]\n");
    }
    // Flushes anything still queued on the connection before it is released.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return status;
}
