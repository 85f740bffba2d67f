#pragma once
// velmar-sim uhid: serves the simulated mouse of the state folder to the kernel through uhid, so
// that the real device library finds it on the kernel's HID stack (hidraw nodes, udev events).
//
// Every attached mouse is three uhid devices, created in the order a real mouse's interfaces
// come: the pointer, the keyboard and the configuration (vendor) interface. The vendor device
// answers the kernel's feature requests from the shared state (libLowerdevSim.so's
// SimAnswerGetReport/SimAnswerSetReport: the same checks, counters and faults as GetFeature and
// SetFeature); every other request gets an error reply. The server follows the state folder
// (plug, unplug, count) and forwards the input reports velmar-sim event writes into the input
// FIFO to the first mouse's vendor device.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct uhid_event;

namespace velmar::sim {

// The kernel's uhid holds one device per open file, so every device gets a channel of its own.
// The opener gives a new channel: a descriptor that reads and writes one struct uhid_event per
// read or write (or message), as /dev/uhid does. -1 with errno set when it cannot.
using UhidChannelOpener = std::function<int()>;

struct UhidServerOptions {
    UhidChannelOpener open;
    // The kernel hands an answer to the waiting reader only while the device is still there:
    // after answering the read a vanish fault takes, the devices go this much later.
    int vanishDelayMs = 100;
    // One line per mouse created or destroyed and per problem; null for none.
    std::FILE* log = nullptr;
};

class UhidServer {
  public:
    enum Interface { kPointer, kKeyboard, kVendor, kInterfaces };

    explicit UhidServer(UhidServerOptions options);
    ~UhidServer();  // destroys its devices
    UhidServer(const UhidServer&) = delete;
    UhidServer& operator=(const UhidServer&) = delete;

    // Watches the state folder, opens the input FIFO and creates the devices the state asks
    // for. False, with the reason in error(), when any of it fails.
    bool Start();
    // Waits up to timeoutMs (-1: without end) for a request, a change of the state or an input
    // report, and deals with what came. False, with the reason in error(), when waiting failed.
    bool Step(int timeoutMs);
    // Steps until the kernel has started every device there is (UHID_START: a driver took it;
    // its hidraw node comes with that), or until timeoutMs passed. The kernel adds a device in
    // the background after UHID_CREATE2. True when every device was started.
    bool WaitStarted(int timeoutMs);
    // Steps until stopFd becomes readable, then destroys the devices. 0, or 1 when waiting
    // failed (the reason in error()).
    int Run(int stopFd);
    // Destroys every device (UHID_DESTROY) and closes its channel.
    void DestroyAll();

    size_t mice() const { return mice_.size(); }
    const std::string& error() const { return error_; }

  private:
    struct Device {
        int fd = -1;
        bool socket = false;   // a socket (tests): sent without SIGPIPE
        bool started = false;  // the kernel said UHID_START
    };
    struct Mouse {
        Device devices[kInterfaces];
    };

    bool Poll(int timeoutMs, int stopFd, bool* stopped);
    void Sync();
    bool CreateMouse(size_t index, const std::string& product);
    void DestroyMouse(Mouse& mouse);
    bool Send(Device& device, const uhid_event& event);
    void Receive(size_t mouse, Interface which);
    void Answer(Device& device, Interface which, const uhid_event& request);
    bool AllStarted() const;
    void ReadInput();
    bool DrainWatch();
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    UhidServerOptions options_;
    std::string error_;
    std::string dir_;
    int inotify_ = -1;
    int input_ = -1;
    std::vector<Mouse> mice_;
    uint32_t plugChanges_ = 0;  // of the state last followed
    bool vanishing_ = false;
    std::chrono::steady_clock::time_point vanishAt_;
    std::vector<uint8_t> pendingInput_;
};

}  // namespace velmar::sim
