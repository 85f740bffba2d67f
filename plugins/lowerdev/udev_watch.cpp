// WatchDevices of libLowerdev.so: hidraw nodes coming and going.
//
// Where the events come from: with systemd-udevd running, udev's own announcements, which come
// after udev has applied its rules, so a node that arrives is already open to the logged-in user
// (see 70-velmar.rules). Without udevd nobody announces anything there, so the kernel's own
// device events are read instead (the kernel makes the node in devtmpfs before it tells).
//
// One event per device, not per node (node_groups.h): a mouse's pointer, keyboard and vendor
// interfaces each have a node, and belong together by their USB device, else by the HID
// device's physical path without its interface part.
#include <errno.h>
#include <libudev.h>

#include <chrono>
#include <memory>
#include <string>

#include "abi/device_watch.h"
#include "abi/lowerdev_abi.h"
#include "node_groups.h"

#define LOWERDEV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using velmar::lowerdev::DeviceWatch;
using velmar::lowerdev::NodeGroups;
using velmar::lowerdev::WatchSource;
using Clock = NodeGroups::Clock;

constexpr auto kSettle = std::chrono::milliseconds(300);

std::string Text(const char* s) {
    return s ? s : "";
}

// The device a hidraw node belongs to: the USB device when there is one; else the HID device's
// identity and physical path without the "/inputN" of its interface; else the HID device.
std::string DeviceOf(udev_device* node) {
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device"))
        return Text(udev_device_get_syspath(usb));
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(node, "hid", nullptr);
    if (!hid) return Text(udev_device_get_syspath(node));
    std::string phys = Text(udev_device_get_property_value(hid, "HID_PHYS"));
    if (phys.empty()) return Text(udev_device_get_syspath(hid));
    if (size_t input = phys.rfind("/input"); input != std::string::npos) phys.resize(input);
    return Text(udev_device_get_property_value(hid, "HID_ID")) + " " + phys;
}

class UdevSource : public WatchSource {
  public:
    // A monitor of the hidraw subsystem, receiving; null with errno set when there is none.
    static std::unique_ptr<UdevSource> Open() {
        std::unique_ptr<UdevSource> source(new UdevSource);
        int err = source->Init();
        if (err == 0) return source;
        source.reset();  // before errno is set: releasing may change it
        errno = err;
        return nullptr;
    }

    ~UdevSource() override {
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
    }

    int fd() const override { return udev_monitor_get_fd(monitor_); }

    // One node per call; poll reports the socket readable again while more are queued.
    bool Read(const Emit& emit) override {
        udev_device* node = udev_monitor_receive_device(monitor_);
        if (!node) return true;
        const std::string action = Text(udev_device_get_action(node));
        const std::string path = Text(udev_device_get_syspath(node));
        if (!path.empty() && action == "add") {
            groups_.Added(path, DeviceOf(node), Clock::now());
        } else if (!path.empty() && action == "remove") {
            if (auto removed = groups_.Removed(path))
                emit(LOWERDEV_DEVICE_REMOVE_COMPLETE, removed->c_str());
        }
        udev_device_unref(node);
        return true;
    }

    int TimeoutMs() const override {
        auto left = groups_.UntilDue(Clock::now());
        if (!left) return -1;
        // Rounded up, so that the call after the wait finds the arrival due.
        return int(std::chrono::ceil<std::chrono::milliseconds>(*left).count());
    }

    void Timeout(const Emit& emit) override {
        for (const std::string& node : groups_.Due(Clock::now()))
            emit(LOWERDEV_DEVICE_ARRIVAL, node.c_str());
    }

  private:
    UdevSource() = default;

    // 0, or the reason there is no monitor.
    int Init() {
        udev_ = udev_new();
        if (!udev_) return ENOMEM;
        errno = 0;
        monitor_ = udev_monitor_new_from_netlink(udev_, UdevRuns() ? "udev" : "kernel");
        if (!monitor_) return errno ? errno : EPERM;
        int err = udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr);
        if (err >= 0) err = udev_monitor_enable_receiving(monitor_);
        if (err < 0) return -err;
        LearnPresentNodes();
        return 0;
    }

    bool UdevRuns() {
        udev_queue* queue = udev_queue_new(udev_);
        bool active = queue && udev_queue_get_udev_is_active(queue);
        if (queue) udev_queue_unref(queue);
        return active;
    }

    // The nodes there now, as devices whose arrival needs no telling.
    void LearnPresentNodes() {
        udev_enumerate* list = udev_enumerate_new(udev_);
        if (!list) return;
        if (udev_enumerate_add_match_subsystem(list, "hidraw") >= 0 &&
            udev_enumerate_scan_devices(list) >= 0) {
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list)) {
                const char* path = udev_list_entry_get_name(entry);
                udev_device* node = path ? udev_device_new_from_syspath(udev_, path) : nullptr;
                if (!node) continue;
                groups_.Present(path, DeviceOf(node));
                udev_device_unref(node);
            }
        }
        udev_enumerate_unref(list);
    }

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    NodeGroups groups_{kSettle};
};

}  // namespace

LOWERDEV_EXPORT int32_t WatchDevices(LowerdevDeviceCallback callback, void* context) {
    static DeviceWatch watch;
    if (!callback) return watch.Stop();
    try {
        if (!watch.Stop()) return 0;  // a new monitor never runs beside the old one
        std::unique_ptr<UdevSource> source = UdevSource::Open();
        if (!source) return 0;
        return watch.Start(std::move(source), callback, context);
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}
