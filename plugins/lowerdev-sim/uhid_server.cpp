/*
 * Keeps uhid devices in step with the shared simulated mouse and answers the kernel's requests on
 * them. Start watches the state directory before it reads the state, opens the input FIFO and
 * creates three devices for each attached mouse. Step and Run both go through Poll, which waits on
 * an optional stop descriptor, the watch, the FIFO and every open device channel. Poll then
 * handles device requests, then forwards buffered input, then calls Sync when the state changed. A
 * vanish fault postpones destroying the devices until vanishAt_, and Sync is held back until then.
 */
#include "uhid_server.h"

#include <errno.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <memory>

#include "lowerdev_sim.h"
#include "sim_descriptors.h"

namespace velmar::sim {
namespace {

// With BUS_USB these ids make up the kernel's bus:vendor:product device name.
constexpr uint16_t kVendorId = 0x258A;
constexpr uint16_t kProductId = 0x1007;
constexpr uint32_t kVersion = 0x0103;
// Input reports are forwarded in fixed five-byte chunks.
constexpr size_t kInputLength = 5;
// Indexed by Interface, in the same order as kDescriptors, for log and error text.
constexpr const char* kInterfaceNames[] = {"pointer", "keyboard", "vendor"};

struct Descriptor {
    const uint8_t* data;
    size_t size;
};
// Entry i is the report descriptor of device i; the order is the order of creation: pointer,
// keyboard, vendor.
constexpr Descriptor kDescriptors[] = {
    {kMouseDescriptor, sizeof kMouseDescriptor},
    {kKeyboardDescriptor, sizeof kKeyboardDescriptor},
    {kVendorDescriptor, sizeof kVendorDescriptor},
};
// rd_data holds HID_MAX_DESCRIPTOR_SIZE bytes; this checks at compile time that the vendor
// descriptor fits.
static_assert(sizeof kVendorDescriptor <= HID_MAX_DESCRIPTOR_SIZE);

// Copies text into a fixed field of the kernel's structure, zero-terminated.
template <size_t N>
void Put(__u8 (&field)[N], const std::string& text) {
    // Longer text is cut to N - 1 bytes: a 70-byte tag written into a 64-byte phys keeps 63 bytes
    // plus the terminator.
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// Events come one per read; an event whose type is not there is no event.
constexpr ssize_t kTypeSize = sizeof(__u32);

}  // namespace

UhidServer::UhidServer(UhidServerOptions options) : options_(std::move(options)) {}

// The devices go first; the watch and the FIFO stay open through DestroyAll and are closed only
// here.
UhidServer::~UhidServer() {
    DestroyAll();
    if (inotify_ >= 0) close(inotify_);
    if (input_ >= 0) close(input_);
}

// Each message is one prefixed line, flushed at once, so lines appear in order even when the log
// is shared.
void UhidServer::Log(const char* format, ...) {
    if (!options_.log) return;
    va_list args;
    va_start(args, format);
    std::fputs("velmar-sim: ", options_.log);
    std::vfprintf(options_.log, format, args);
    std::fputc('\n', options_.log);
    std::fflush(options_.log);
    va_end(args);
}

bool UhidServer::Start() {
    // An empty directory means SimStateDir failed, and errno holds the reason.
    dir_ = SimStateDir();
    if (dir_.empty()) {
        error_ = std::string("no state folder: ") + std::strerror(errno);
        return false;
    }
    // Non-blocking, so DrainWatch can read until nothing is left.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch comes first, then the state it follows: no change falls between.
    if (inotify_ < 0 ||
        inotify_add_watch(inotify_, dir_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
        error_ = "cannot watch " + dir_ + ": " + std::strerror(errno);
        return false;
    }
    // The reader is non-blocking and holds its own writer, so ReadInput stops at EAGAIN and never
    // sees end-of-file.
    input_ = SimOpenInputReader();
    if (input_ < 0) {
        error_ = "cannot open the input FIFO in " + dir_ + ": " + std::strerror(errno);
        return false;
    }
    SimMouseState st;
    if (!SimGetState(&st)) {
        error_ = "cannot read the mouse in " + dir_ + ": " + std::strerror(errno);
        return false;
    }
    // Sync counts later plug changes from this baseline.
    plugChanges_ = st.plugChanges;
    // An unplugged mouse gets no devices, whatever its count.
    const size_t want = st.plugged ? size_t(st.count) : 0;
    while (mice_.size() < want) {
        // CreateMouse appends only on success, so mice_.size() is always the next index; on
        // failure it has set error_, and the mice made so far are destroyed.
        if (!CreateMouse(mice_.size(), st.product)) {
            DestroyAll();
            return false;
        }
    }
    return true;
}

bool UhidServer::Send(Device& device, const uhid_event& event) {
    for (;;) {
        // A socket (a test playing the kernel) must not end the process when its peer is gone.
        const ssize_t n = device.socket ? send(device.fd, &event, sizeof event, MSG_NOSIGNAL)
                                        : write(device.fd, &event, sizeof event);
        // Anything short of a whole event is a failure.
        if (n == ssize_t(sizeof event)) return true;
        if (n < 0 && errno == EINTR) continue;
        // A short write leaves errno unset, so EIO gives callers a reason to print.
        if (n >= 0) errno = EIO;
        return false;
    }
}

bool UhidServer::CreateMouse(size_t index, const std::string& product) {
    // The mouse reaches mice_ only once all three devices exist; on a failure, DestroyMouse takes
    // down the ones already created.
    Mouse mouse;
    // The event carries kilobyte-sized buffers; one heap copy is reused for all three devices.
    auto event = std::make_unique<uhid_event>();
    for (int i = 0; i < kInterfaces; ++i) {
        Device& device = mouse.devices[i];
        // Without an opener the channel is -1, reported below as ENOSYS.
        device.fd = options_.open ? options_.open() : -1;
        if (device.fd < 0) {
            const int err = options_.open ? errno : ENOSYS;
            error_ = std::string("cannot open a uhid channel: ") + std::strerror(err);
            Log("mouse %zu: %s", index, error_.c_str());
            DestroyMouse(mouse);
            return false;
        }
        struct stat st {};
        // A socket channel makes Send use send with MSG_NOSIGNAL instead of write.
        device.socket = fstat(device.fd, &st) == 0 && S_ISSOCK(st.st_mode);

        std::memset(event.get(), 0, sizeof *event);
        event->type = UHID_CREATE2;
        uhid_create2_req& c = event->u.create2;
        // Mouse 0's vendor device gets phys "velmar-sim-0/input2" and uniq "velmar-sim-0".
        const std::string tag = "velmar-sim-" + std::to_string(index);
        Put(c.name, product);
        Put(c.phys, tag + "/input" + std::to_string(i));
        Put(c.uniq, tag);
        c.rd_size = uint16_t(kDescriptors[i].size);
        c.bus = BUS_USB;
        c.vendor = kVendorId;
        c.product = kProductId;
        c.version = kVersion;
        c.country = 0;
        std::memcpy(c.rd_data, kDescriptors[i].data, kDescriptors[i].size);
        if (!Send(device, *event)) {
            error_ = std::string("cannot create the ") + kInterfaceNames[i] +
                     " device: " + std::strerror(errno);
            Log("mouse %zu: %s", index, error_.c_str());
            // The device whose creation failed is closed without UHID_DESTROY; DestroyMouse then
            // skips it because its fd is -1.
            close(device.fd);
            device.fd = -1;
            DestroyMouse(mouse);
            return false;
        }
    }
    Log("mouse %zu: created its pointer, keyboard and vendor devices (\"%s\")", index,
        product.c_str());
    mice_.push_back(mouse);
    return true;
}

// Each open channel gets UHID_DESTROY, whether or not sending succeeds, and is then closed.
void UhidServer::DestroyMouse(Mouse& mouse) {
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof *event);
    event->type = UHID_DESTROY;
    for (Device& device : mouse.devices) {
        if (device.fd < 0) continue;
        Send(device, *event);  // closing alone would destroy it as well
        close(device.fd);
        device.fd = -1;
    }
}

void UhidServer::DestroyAll() {
    if (mice_.empty()) return;
    for (Mouse& mouse : mice_)
        DestroyMouse(mouse);
    // This line is written only when there were mice to destroy.
    Log("destroyed the devices of %zu %s", mice_.size(), mice_.size() == 1 ? "mouse" : "mice");
    mice_.clear();
}

// Brings the devices in line with the state: as many mice as are attached, gone while
// unplugged, and created anew when the mouse was unplugged and plugged in again since the last
// look. The product string counts from the next creation on.
void UhidServer::Sync() {
    SimMouseState st;
    if (!SimGetState(&st)) {
        Log("cannot read the mouse: %s", std::strerror(errno));
        return;
    }
    // Unsigned subtraction stays right across wraparound. If the last look saw 3 and the state now
    // says 5, there were 2 changes. An even, nonzero count while plugged means an unplug and a
    // replug both happened, so the old devices are recreated.
    const uint32_t changes = st.plugChanges - plugChanges_;
    plugChanges_ = st.plugChanges;
    const size_t want = st.plugged ? size_t(st.count) : 0;
    if (want > 0 && changes != 0 && changes % 2 == 0) DestroyAll();
    while (mice_.size() > want) {
        DestroyMouse(mice_.back());
        mice_.pop_back();
        Log("mouse %zu: destroyed its devices", mice_.size());
    }
    // Stops at the first failure; the next change of the state tries again.
    while (mice_.size() < want)
        if (!CreateMouse(mice_.size(), st.product)) break;
}

// Answers a request of the kernel on one device; the rest of what the kernel says (start,
// stop, open, close, output reports) needs no answer.
void UhidServer::Answer(Device& device, Interface which, const uhid_event& request) {
    auto reply = std::make_unique<uhid_event>();
    std::memset(reply.get(), 0, sizeof *reply);
    if (request.type == UHID_GET_REPORT) {
        const uhid_get_report_req& get = request.u.get_report;
        uhid_get_report_reply_req& answer = reply->u.get_report_reply;
        reply->type = UHID_GET_REPORT_REPLY;
        answer.id = get.id;
        // EIO stays unless the state answered with data, so refused, error and unreachable replies
        // all go back as EIO.
        answer.err = EIO;
        SimReply r{};
        if (which == kVendor && get.rtype == UHID_FEATURE_REPORT) {
            // The answer is written straight into the reply, cut to UHID_DATA_MAX bytes.
            if (!SimAnswerGetReport(get.rnum, answer.data, UHID_DATA_MAX, &r)) {
                Log("report %u: cannot read the mouse: %s", get.rnum, std::strerror(errno));
            } else if (r.kind == SIM_REPLY_NONE) {
                Log("report %u: read left unanswered", get.rnum);
                // No reply is sent at all, so the kernel's read gets no answer from here.
                return;
            } else if (r.kind == SIM_REPLY_DATA) {
                answer.err = 0;
                answer.size = uint16_t(r.length);
            }
        }
        if (!Send(device, *reply)) Log("cannot answer a read: %s", std::strerror(errno));
        // The timer starts after the reply is sent, so the kernel can still hand the answer on
        // while the device exists. A second vanish before the first fires keeps the first
        // deadline.
        if (r.unplugged && !vanishing_) {
            vanishing_ = true;
            vanishAt_ = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::max(0, options_.vanishDelayMs));
        }
    } else if (request.type == UHID_SET_REPORT) {
        const uhid_set_report_req& set = request.u.set_report;
        uhid_set_report_reply_req& answer = reply->u.set_report_reply;
        reply->type = UHID_SET_REPORT_REPLY;
        answer.id = set.id;
        answer.err = EIO;
        // Writes longer than the data buffer never reach SimAnswerSetReport and get EIO.
        if (which == kVendor && set.rtype == UHID_FEATURE_REPORT && set.size <= UHID_DATA_MAX) {
            SimReply r{};
            if (!SimAnswerSetReport(set.rnum, set.data, set.size, &r))
                Log("report %u: cannot write the mouse: %s", set.rnum, std::strerror(errno));
            else if (r.kind == SIM_REPLY_NONE)
                return;
            else if (r.kind == SIM_REPLY_DATA)
                answer.err = 0;
        }
        if (!Send(device, *reply)) Log("cannot answer a write: %s", std::strerror(errno));
    }
}

void UhidServer::Receive(size_t mouse, Interface which) {
    // This reference stays valid because nothing in Receive or Answer changes mice_.
    Device& device = mice_[mouse].devices[which];
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof *event);
    ssize_t n;
    do {
        n = read(device.fd, event.get(), sizeof *event);
    } while (n < 0 && errno == EINTR);
    // Nothing to read: the wake brought no event.
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {  // the kernel never ends a channel; a test playing it may
        Log("mouse %zu: the %s device's channel %s", mouse, kInterfaceNames[which],
            n == 0 ? "was closed" : std::strerror(errno));
        close(device.fd);
        // The closed device stays in mice_ with fd -1, so Poll skips it and AllStarted no longer
        // waits for it.
        device.fd = -1;
        return;
    }
    // A read too short to hold the type is dropped.
    if (n < kTypeSize) return;
    // UHID_START also goes through Answer, which sends nothing for it because it is neither a get
    // nor a set.
    if (event->type == UHID_START) device.started = true;
    Answer(device, which, *event);
}

// Input reports from the FIFO, each five bytes, go to the first mouse's vendor device.
void UhidServer::ReadInput() {
    uint8_t buffer[4096];
    for (;;) {
        // The FIFO is drained until EAGAIN or empty before anything is sent.
        const ssize_t n = read(input_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A trailing partial report waits here for the rest: 12 bytes read send two reports and
        // keep 2.
        pendingInput_.insert(pendingInput_.end(), buffer, buffer + n);
    }
    auto event = std::make_unique<uhid_event>();
    while (pendingInput_.size() >= kInputLength) {
        std::memset(event.get(), 0, sizeof *event);
        event->type = UHID_INPUT2;
        event->u.input2.size = kInputLength;
        std::copy_n(pendingInput_.begin(), kInputLength, event->u.input2.data);
        pendingInput_.erase(pendingInput_.begin(), pendingInput_.begin() + kInputLength);
        // With no vendor channel to take it, the report is dropped rather than kept.
        if (mice_.empty() || mice_[0].devices[kVendor].fd < 0) {
            Log("input report %02x dropped: no mouse is attached", event->u.input2.data[0]);
            continue;
        }
        if (!Send(mice_[0].devices[kVendor], *event))
            Log("cannot send an input report: %s", std::strerror(errno));
    }
}

// True when the state file changed.
bool UhidServer::DrainWatch() {
    bool changed = false;
    // Aligned so that the records can be read in place as inotify_event.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(inotify_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // An overflow means events were lost, and IN_IGNORED means the watch is gone; both
            // force Sync to read the state again.
            if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED)) changed = true;
            // Only events naming state.json count; other entries in the directory, such as the
            // FIFO, are ignored.
            if (e->len && std::strcmp(e->name, "state.json") == 0) changed = true;
            // Each record is its header followed by len bytes of name.
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return changed;
}

bool UhidServer::Poll(int timeoutMs, int stopFd, bool* stopped) {
    std::vector<pollfd> fds;
    std::vector<std::pair<size_t, Interface>> owners;
    if (stopFd >= 0) fds.push_back({stopFd, POLLIN, 0});
    // When there is a stop descriptor it takes slot 0, so the watch, the FIFO and the devices each
    // shift by one.
    const size_t watchAt = fds.size();
    fds.push_back({inotify_, POLLIN, 0});
    fds.push_back({input_, POLLIN, 0});
    const size_t devicesAt = fds.size();
    for (size_t m = 0; m < mice_.size(); ++m) {
        for (int i = 0; i < kInterfaces; ++i) {
            if (mice_[m].devices[i].fd < 0) continue;
            fds.push_back({mice_[m].devices[i].fd, POLLIN, 0});
            // owners[k] names the device polled at devicesAt + k.
            owners.emplace_back(m, Interface(i));
        }
    }
    if (vanishing_) {
        // Rounding up keeps poll from waking just before the deadline: 0.3 ms left becomes 1 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              vanishAt_ - std::chrono::steady_clock::now())
                              .count();
        const int wait = int(std::max<long long>(0, left));
        // A wait without end (-1) becomes the time left until the vanish.
        timeoutMs = timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
    }
    const int n = poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0) {
        // An interrupted wait counts as a step in which nothing was done.
        if (errno == EINTR) return true;
        error_ = std::string("poll: ") + std::strerror(errno);
        return false;
    }
    // Stopping takes priority; requests that arrived in the same wake are left unanswered.
    if (stopFd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        *stopped = true;
        return true;
    }
    // Requests first: answering changes no device, so the owners stay valid.
    for (size_t k = 0; k < owners.size(); ++k)
        if (fds[devicesAt + k].revents) Receive(owners[k].first, owners[k].second);
    // The slot after the watch is the FIFO.
    if (fds[watchAt + 1].revents & POLLIN) ReadInput();
    bool changed = (fds[watchAt].revents & POLLIN) && DrainWatch();
    if (vanishing_ && std::chrono::steady_clock::now() >= vanishAt_) {
        vanishing_ = false;
        DestroyAll();
        changed = true;
    }
    // While a vanish waits, the devices stay as they are: the state says unplugged already.
    if (changed && !vanishing_) Sync();
    return true;
}

bool UhidServer::Step(int timeoutMs) {
    bool stopped = false;
    return Poll(timeoutMs, -1, &stopped);
}

// Closed channels are skipped, and with no mice at all the result is true.
bool UhidServer::AllStarted() const {
    for (const Mouse& mouse : mice_)
        for (const Device& device : mouse.devices)
            if (device.fd >= 0 && !device.started) return false;
    return true;
}

bool UhidServer::WaitStarted(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!AllStarted()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Step fails only when poll itself fails.
        if (left <= 0 || !Step(int(left))) return false;
    }
    return true;
}

int UhidServer::Run(int stopFd) {
    bool stopped = false;
    int status = 0;
    while (!stopped) {
        if (!Poll(-1, stopFd, &stopped)) {
            status = 1;
            break;
        }
    }
    // The devices are destroyed both on a stop and on a failed wait.
    DestroyAll();
    return status;
}

}  // namespace velmar::sim
