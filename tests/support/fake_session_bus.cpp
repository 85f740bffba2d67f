/*
 * Starts a private bus daemon through GLib's test bus and connects to it from a dedicated thread
 * that runs its own main context and loop. Fake services are put on that connection. Every GDBus
 * call goes through Run, which queues a function on that context and blocks until it has run, so
 * services are registered and answered on the services' thread. Notify calls go into a
 * mutex-guarded list that the services' thread appends to and tests copy out. The destructor
 * closes the connection on its thread, stops and joins that thread, then tears down the daemon and
 * restores the environment.
 */
#include "support/fake_session_bus.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "platform/thread_handoff.h"

namespace velmar::test {

FakeSessionBus::FakeSessionBus() {
    // The current address is saved because bringing the test bus up replaces it; the destructor
    // puts it back, or removes the variable if there was none.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        hadAddress_ = true;
        savedAddress_ = address;
    }
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    const gchar* address = g_test_dbus_get_bus_address(bus_);
    // No address means the daemon did not start: connection_ stays null, ok() is false and no
    // thread is started.
    if (!address) return;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<GDBusConnection*> ready;
    std::future<GDBusConnection*> connected = ready.get_future();
    const std::string where = address;
    // ready is captured by reference, which holds because the constructor blocks on
    // connected.get() until the thread has set it.
    thread_ = std::thread([this, where, &ready] {
        // Pushing context_ as thread-default makes the connection created next dispatch its calls
        // in this loop rather than in the global default context.
        g_main_context_push_thread_default(context_);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            where.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // Otherwise the bus closing the connection would end the whole test program.
        if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
        ready.set_value(connection);
        if (connection) g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    connection_ = connected.get();
    // On failure the thread has returned without running the loop, so it is joined here and the
    // object stays not ok.
    if (!connection_) {
        thread_.join();
    }
}

FakeSessionBus::~FakeSessionBus() {
    if (connection_) {
        // Closing runs on the services' thread before the loop is quit and the thread joined. The
        // served answers are deleted only after the join, when no property call can reach them any
        // more.
        Run([](GDBusConnection* c) { g_dbus_connection_close_sync(c, nullptr, nullptr); });
        g_main_loop_quit(loop_);
        thread_.join();
        g_object_unref(connection_);
    }
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
    for (auto* value : served_)
        delete value;
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    if (hadAddress_)
        setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress_.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void FakeSessionBus::Run(const std::function<void(GDBusConnection*)>& fn) {
    // The job lives on this stack frame and is passed by address; that holds because Run does not
    // return until done has been set.
    struct Job {
        const std::function<void(GDBusConnection*)>* fn;
        GDBusConnection* connection;
        std::promise<void> done;
    } job{&fn, connection_, {}};
    std::future<void> finished = job.done.get_future();
    // GLib's context queue hands the job over under its own locks: say so to the sanitizer.
    platform::HandOff(&job);
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            Job* job = static_cast<Job*>(data);
            platform::TakeOver(job);
            (*job->fn)(job->connection);
            job->done.set_value();
            return G_SOURCE_REMOVE;
        },
        &job);
    finished.wait();
}

bool FakeSessionBus::Own(const std::string& name) {
    bool owned = false;
    Run([&](GDBusConnection* c) {
        GVariant* reply = g_dbus_connection_call_sync(
            c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (!reply) return;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        owned = result == 1;  // primary owner
    });
    return owned;
}

void FakeSessionBus::ServeBoolean(const std::string& path, const std::string& interface,
                                  const std::string& property, std::function<bool()> value) {
    // The answer is heap-allocated and listed in served_ because the registration below is given
    // no free function; the destructor deletes it.
    auto* answer = new std::function<bool()>(std::move(value));
    served_.push_back(answer);
    const std::string xml = "<node><interface name='" + interface + "'><property name='" +
                            property + "' type='b' access='read'/></interface></node>";
    Run([&](GDBusConnection* c) {
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
        // One static table serves every property: which answer to call arrives as the
        // registration's user data.
        static const GDBusInterfaceVTable vtable = {
            nullptr,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
               gpointer answer) -> GVariant* {
                return g_variant_new_boolean((*static_cast<std::function<bool()>*>(answer))());
            },
            nullptr,
            {}};
        g_dbus_connection_register_object(c, path.c_str(), info->interfaces[0], &vtable, answer,
                                          nullptr, nullptr);
        g_dbus_node_info_unref(info);
    });
}

bool ServeNotify(GDBusConnection* connection, std::function<uint32_t(NotifyCall)> take) {
    static const char* const xml =
        "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
        "<arg name='app_name' type='s' direction='in'/>"
        "<arg name='replaces_id' type='u' direction='in'/>"
        "<arg name='app_icon' type='s' direction='in'/>"
        "<arg name='summary' type='s' direction='in'/>"
        "<arg name='body' type='s' direction='in'/>"
        "<arg name='actions' type='as' direction='in'/>"
        "<arg name='hints' type='a{sv}' direction='in'/>"
        "<arg name='expire_timeout' type='i' direction='in'/>"
        "<arg name='id' type='u' direction='out'/>"
        "</method></interface></node>";
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            gint32 timeout = 0;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            // The &s conversions borrow strings from parameters, and they are copied into call
            // while parameters is still alive. The as argument comes out as an iterator that must
            // be freed, and the hints as a new reference that must be dropped; only their count is
            // kept.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary,
                          &body, &actions, &hints, &timeout);
            NotifyCall call;
            call.appName = app;
            call.replacesId = replaces;
            call.appIcon = icon;
            call.summary = summary;
            call.body = body;
            const gchar* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action))
                call.actions.emplace_back(action);
            g_variant_iter_free(actions);
            call.hints = g_variant_n_children(hints);
            g_variant_unref(hints);
            call.timeout = timeout;
            const guint32 id =
                (*static_cast<std::function<uint32_t(NotifyCall)>*>(data))(std::move(call));
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        },
        nullptr,
        nullptr,
        {}};
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    // The connection owns the take function from here: the free function given deletes it when the
    // object is unregistered.
    const guint registered = g_dbus_connection_register_object(
        connection, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
        new std::function<uint32_t(NotifyCall)>(std::move(take)),
        [](gpointer data) { delete static_cast<std::function<uint32_t(NotifyCall)>*>(data); },
        nullptr);
    g_dbus_node_info_unref(info);
    return registered != 0;
}

bool FakeSessionBus::ServeNotifications() {
    bool registered = false;
    Notifications* served = notifications_.get();
    Run([&](GDBusConnection* c) {
        // The lambda captures the Notifications pointer, not this; the unique_ptr keeps that
        // address fixed for the object's life. Ids are the list's size after the push, so the
        // first call gets 1 and the second 2.
        registered = ServeNotify(c, [served](NotifyCall call) {
            std::lock_guard lock(served->mutex);
            served->calls.push_back(std::move(call));
            return uint32_t(served->calls.size());
        });
    });
    // The object is served before the name is taken, so a client that sees the name already finds
    // Notify; the name is not requested when registration failed.
    return registered && Own("org.freedesktop.Notifications");
}

std::vector<NotifyCall> FakeSessionBus::NotifyCalls() const {
    std::lock_guard lock(notifications_->mutex);
    // A copy is returned under the lock because the services' thread appends concurrently.
    return notifications_->calls;
}

bool FakeSessionBus::WaitFor(const std::function<bool()>& check, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Sleeping is enough because the services answer on their own thread. check() runs at least
    // once and is polled every 5 ms until it holds or the deadline passes.
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace velmar::test
