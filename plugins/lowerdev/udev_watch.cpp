// WatchDevices of libLowerdev.so: hidraw nodes coming and going, from a udev monitor. The monitor
// listens to udev's own announcements, which come after udev has applied its rules, so a node
// that arrives is already open to the logged-in user (see 70-velmar.rules).
#include <errno.h>
#include <libudev.h>

#include <cstring>
#include <memory>

#include "abi/device_watch.h"
#include "abi/lowerdev_abi.h"

#define LOWERDEV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using velmar::lowerdev::DeviceWatch;
using velmar::lowerdev::WatchSource;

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

    // One device per call; poll reports the socket readable again while more are queued.
    bool Read(const Emit& emit) override {
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (!device) return true;
        const char* action = udev_device_get_action(device);
        const char* path = udev_device_get_syspath(device);
        if (action && path) {
            if (std::strcmp(action, "add") == 0)
                emit(LOWERDEV_DEVICE_ARRIVAL, path);
            else if (std::strcmp(action, "remove") == 0)
                emit(LOWERDEV_DEVICE_REMOVE_COMPLETE, path);
        }
        udev_device_unref(device);
        return true;
    }

  private:
    UdevSource() = default;

    // 0, or the reason there is no monitor.
    int Init() {
        udev_ = udev_new();
        if (!udev_) return ENOMEM;
        errno = 0;
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (!monitor_) return errno ? errno : EPERM;
        int err = udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr);
        if (err >= 0) err = udev_monitor_enable_receiving(monitor_);
        return err < 0 ? -err : 0;
    }

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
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
