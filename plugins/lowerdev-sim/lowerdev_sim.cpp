// The simulated mouse: the device-access functions and the control interface on one state kept
// in a directory, so that the program, the tests and velmar-sim all see the same mouse.
//
// The directory holds:
//   state.json   product string, how many mice, plugged (and how often that changed), injected
//                faults (failing transfers, faulty answers to reads), transfer counters
//   general.bin  the 153-byte general block (feature report 4)
//   key.bin      the last 1151-byte key block written (feature report 6), absent before
//   general.hid, key.hid  what the handles of the two vendor collections are opened on
//   input        a FIFO: the collection that delivers input report 7; its handle is the reader
//   lock         every operation holds an exclusive lock on it
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "abi/device_watch.h"
#include "abi/hardware_id.h"
#include "lowerdev_sim.h"
#include "platform/utf.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using json = nlohmann::json;

constexpr uint16_t kVendorId = 0x258A;
constexpr uint16_t kProductId = 0x1007;
constexpr uint8_t kGeneralReport = 4;
constexpr uint8_t kKeyReport = 6;
constexpr uint8_t kInputReport = 7;
constexpr uint32_t kGeneralLength = SIM_GENERAL_SIZE + 1;
constexpr uint32_t kKeyLength = SIM_KEY_SIZE + 1;
constexpr uint32_t kInputLength = 5;
constexpr int kMaxCount = 16;

enum class Node { None, General, Key, Input };

const char* NodeFile(Node node) {
    switch (node) {
        case Node::General:
            return "general.hid";
        case Node::Key:
            return "key.hid";
        case Node::Input:
            return "input";
        case Node::None:
            break;
    }
    return "";
}

// A descriptor number of 3 or more, so that no handle collides with "no handle" (0) or stdio.
int LiftFd(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    errno = saved;
    return lifted;
}

// An existing directory that belongs to us and that nobody else can write into.
bool IsPrivateDir(const std::string& dir) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
        errno = EPERM;
        return false;
    }
    return true;
}

bool MakeDirs(const std::string& dir) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The state directory: $VELMAR_SIM_DIR as given (the user chose it), else a private folder of
// ours in the runtime directory or in /tmp. A folder in /tmp that someone else made or can write
// into is refused rather than used.
std::string ResolveStateDir() {
    if (const char* env = std::getenv("VELMAR_SIM_DIR"); env && *env) {
        std::string dir = env;
        if (!MakeDirs(dir)) return {};
        return dir;
    }
    std::string dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        dir = std::string(runtime) + "/velmar-sim";
    else
        dir = "/tmp/velmar-sim-" + std::to_string(geteuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (!IsPrivateDir(dir)) return {};
    return dir;
}

void DefaultGeneral(uint8_t* g) {
    std::memset(g, 0, SIM_GENERAL_SIZE);
    // Firmware header: version, vendor and product, a revision.
    const uint8_t header[] = {0x01, 0x8A, 0x25, 0x07, 0x10, 0x03, 0x00};
    std::memcpy(g, header, sizeof header);
    g[7] = 0x41;   // 1000 Hz; the low bits are the mouse's own
    g[8] = 0x02;   // lift-off distance
    g[9] = 0x04;   // debounce time
    g[70] = 0x06;  // six stages
    g[71] = 0x60;  // sensor type 6, X and Y together
    g[72] = 0x01;  // the active stage
    // 800, 1600, 3200, 6000, 12000 and 24000 DPI in the sensor's list
    const uint8_t dpi[] = {0x02, 0x05, 0x0A, 0x0F, 0x14, 0x15};
    std::memcpy(g + 73, dpi, sizeof dpi);
    g[79] = 0x81;
    g[80] = 0x82;
    g[92] = 0x21;  // lighting modes
    g[93] = 0x05;  // speed
    g[94] = 0x03;  // brightness
    g[95] = 0x50;
    const uint8_t colours[] = {255, 0, 0,   0,   0,   255, 0,   255, 0,
                               128, 0, 255, 250, 198, 3,   250, 3,   106};
    std::memcpy(g + 99, colours, sizeof colours);
}

struct Fault {
    int count = 0;
    int after = 0;
    // True when this transfer is to fail.
    bool Hit() {
        if (count <= 0) return false;
        if (after > 0) {
            --after;
            return false;
        }
        --count;
        return true;
    }
};

// How the mouse answers reads of the general block (SIM_READ_FAULT_...).
struct ReadFault {
    int kind = SIM_READ_FAULT_NONE;
    int length = 0;                   // of a short answer, report number included
    int count = SIM_FAULT_UNLIMITED;  // reads it still takes

    // The fault this read meets, counted down; SIM_READ_FAULT_NONE when there is none.
    int Take() {
        const int taken = kind;
        if (kind != SIM_READ_FAULT_NONE && count != SIM_FAULT_UNLIMITED && --count <= 0)
            *this = ReadFault{};
        return taken;
    }
};

const char* const kReadFaultNames[] = {"none", "short", "wrong-id", "no-answer", "vanish"};

int ReadFaultKind(const std::string& name) {
    for (int kind = 0; kind < int(std::size(kReadFaultNames)); ++kind)
        if (name == kReadFaultNames[kind]) return kind;
    return SIM_READ_FAULT_NONE;
}

struct State {
    std::string product = "Gaming Mouse";
    int count = 1;
    bool plugged = true;
    uint32_t plugChanges = 0;  // how often plugged changed: a watcher that looks late sees them
    Fault failGet, failSet;
    ReadFault readFault;
    uint32_t reads[256] = {};
    uint32_t writes[256] = {};
    uint8_t general[SIM_GENERAL_SIZE] = {};
    bool hasKey = false;
    uint8_t key[SIM_KEY_SIZE] = {};

    State() { DefaultGeneral(general); }
};

bool ReadFile(const std::string& path, void* out, size_t size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.read(static_cast<char*>(out), std::streamsize(size));
    return size_t(in.gcount()) == size;
}

// Writes a file whole: a temporary beside it, then a rename, so a reader never sees half.
bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    close(fd);
    return rename(tmp.c_str(), path.c_str()) == 0;
}

json CountersJson(const uint32_t* counters) {
    json out = json::object();
    for (int i = 0; i < 256; ++i)
        if (counters[i]) out[std::to_string(i)] = counters[i];
    return out;
}

void CountersFrom(const json& j, uint32_t* counters) {
    if (!j.is_object()) return;
    for (auto& [k, v] : j.items()) {
        int id = std::atoi(k.c_str());
        if (id >= 0 && id < 256 && v.is_number_unsigned()) counters[id] = v.get<uint32_t>();
    }
}

int IntOr(const json& j, const char* key, int fallback, int lo, int hi) {
    if (!j.contains(key) || !j[key].is_number_integer()) return fallback;
    long long v = j[key].get<long long>();
    return v < lo ? lo : v > hi ? hi : int(v);
}

// An open, locked state directory for the span of one operation.
class Session {
  public:
    Session() : Session(ResolveStateDir()) {}
    explicit Session(std::string dir) : dir_(std::move(dir)) {
        if (dir_.empty()) return;
        lockFd_ = open((dir_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd_ < 0) return;
        while (flock(lockFd_, LOCK_EX) != 0)
            if (errno != EINTR) return;
        locked_ = true;
        Load();
    }
    ~Session() {
        if (lockFd_ >= 0) close(lockFd_);  // releases the lock
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ok() const { return locked_; }
    State& state() { return state_; }
    const std::string& dir() const { return dir_; }
    std::string Path(const char* name) const { return dir_ + "/" + name; }

    bool Save() {
        json j = {{"product", state_.product},
                  {"count", state_.count},
                  {"plugged", state_.plugged},
                  {"failGet", state_.failGet.count},
                  {"failGetAfter", state_.failGet.after},
                  {"failSet", state_.failSet.count},
                  {"failSetAfter", state_.failSet.after},
                  {"readFault",
                   {{"kind", kReadFaultNames[state_.readFault.kind]},
                    {"length", state_.readFault.length},
                    {"count", state_.readFault.count}}},
                  {"reads", CountersJson(state_.reads)},
                  {"writes", CountersJson(state_.writes)}};
        j["plugChanges"] = state_.plugChanges;
        std::string text = j.dump(2) + "\n";
        if (!WriteFile(Path("general.bin"), state_.general, sizeof state_.general)) return false;
        if (state_.hasKey) {
            if (!WriteFile(Path("key.bin"), state_.key, sizeof state_.key)) return false;
        } else {
            unlink(Path("key.bin").c_str());
        }
        return WriteFile(Path("state.json"), text.data(), text.size());
    }

    // The node file a handle was opened on, or None.
    Node NodeOf(intptr_t handle) const {
        if (handle <= 2 || handle > INT32_MAX) return Node::None;
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", int(handle));
        char target[4096];
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) return Node::None;
        target[n] = 0;
        for (Node node : {Node::General, Node::Key, Node::Input})
            if (Path(NodeFile(node)) == target) return node;
        return Node::None;
    }

    // Makes sure the node files and the FIFO exist.
    bool PrepareNodes() {
        for (Node node : {Node::General, Node::Key}) {
            int fd = open(Path(NodeFile(node)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) return false;
            close(fd);
        }
        struct stat st {};
        std::string fifo = Path(NodeFile(Node::Input));
        if (lstat(fifo.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) unlink(fifo.c_str());
        if (mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) return false;
        return true;
    }

  private:
    void Load() {
        std::ifstream in(Path("state.json"), std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            // A damaged state file counts as a fresh mouse rather than an error.
            json j = json::parse(ss.str(), nullptr, false);
            if (j.is_object()) {
                if (j.contains("product") && j["product"].is_string())
                    state_.product = j["product"].get<std::string>();
                state_.count = IntOr(j, "count", 1, 0, kMaxCount);
                state_.plugged = !j.contains("plugged") || j["plugged"] == true;
                if (j.contains("plugChanges") && j["plugChanges"].is_number_unsigned())
                    state_.plugChanges = j["plugChanges"].get<uint32_t>();
                state_.failGet = {IntOr(j, "failGet", 0, 0, INT32_MAX),
                                  IntOr(j, "failGetAfter", 0, 0, INT32_MAX)};
                state_.failSet = {IntOr(j, "failSet", 0, 0, INT32_MAX),
                                  IntOr(j, "failSetAfter", 0, 0, INT32_MAX)};
                if (j.contains("readFault") && j["readFault"].is_object()) {
                    const json& f = j["readFault"];
                    ReadFault& fault = state_.readFault;
                    if (f.contains("kind") && f["kind"].is_string())
                        fault.kind = ReadFaultKind(f["kind"].get<std::string>());
                    fault.length = IntOr(f, "length", 0, 0, SIM_GENERAL_SIZE);
                    fault.count =
                        IntOr(f, "count", SIM_FAULT_UNLIMITED, SIM_FAULT_UNLIMITED, INT32_MAX);
                    if (fault.count == 0 ||
                        (fault.kind == SIM_READ_FAULT_SHORT && fault.length == 0))
                        fault = ReadFault{};
                }
                if (j.contains("reads")) CountersFrom(j["reads"], state_.reads);
                if (j.contains("writes")) CountersFrom(j["writes"], state_.writes);
            }
        }
        if (!ReadFile(Path("general.bin"), state_.general, sizeof state_.general))
            DefaultGeneral(state_.general);
        state_.hasKey = ReadFile(Path("key.bin"), state_.key, sizeof state_.key);
    }

    std::string dir_;
    int lockFd_ = -1;
    bool locked_ = false;
    State state_;
};

// Runs a change on the locked state and saves it. Whatever the change, plugChanges counts on.
template <typename F>
int Change(F&& change) {
    try {
        Session s;
        if (!s.ok()) return 0;
        State& st = s.state();
        const bool plugged = st.plugged;
        const uint32_t plugChanges = st.plugChanges;
        if (!change(st)) return 0;
        st.plugChanges = plugChanges + (st.plugged != plugged ? 1 : 0);
        return s.Save() ? 1 : 0;
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

struct SimCollection {
    uint16_t usagePage, usage;
    uint32_t input, output, feature;
    Node node;
};

// What each simulated mouse presents: its pointer collection and three vendor collections.
constexpr SimCollection kCollections[] = {
    {0x0001, 0x0002, 8, 0, 0, Node::None},
    {0xFF00, 0x0001, 0, 0, kGeneralLength, Node::General},
    {0xFF00, 0x0001, 0, 0, kKeyLength, Node::Key},
    {0xFF00, 0x0001, kInputLength, 0, 0, Node::Input},
};

void Diag(int32_t logLevel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Diag(int32_t logLevel, const char* format, ...) {
    if (logLevel <= 0) return;
    va_list args;
    va_start(args, format);
    std::fputs("lowerdev-sim: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

// The mouse's answer to one feature transfer, on the locked state: what both ways to reach the
// mouse share (GetFeature and SetFeature, and the kernel's requests in velmar-sim uhid).
struct Answer {
    int error = 0;        // refused or failed (an errno value): nothing was answered
    bool silent = false;  // no answer at all
    bool vanished = false;
    uint32_t length = 0;  // of a read's answer
    uint8_t data[kGeneralLength] = {};
};

// The mouse attached, the report number and length the collection's own; then the injected
// faults have their say. A read answered whole counts in reads, a write stored in writes.
Answer Serve(Session& s, Node node, const uint8_t* report, uint32_t length, bool set) {
    Answer a;
    State& st = s.state();
    if (!st.plugged) {
        a.error = ENODEV;
        return a;
    }
    const uint8_t id = node == Node::General ? kGeneralReport : kKeyReport;
    const uint32_t expected = node == Node::General ? kGeneralLength : kKeyLength;
    if (length != expected || report[0] != id) {
        a.error = EINVAL;
        return a;
    }
    if (!set && node == Node::Key) {  // the key block can only be written
        a.error = EPIPE;
        return a;
    }
    if ((set ? st.failSet : st.failGet).Hit()) {
        a.error = EIO;
    } else if (set) {
        if (node == Node::General) {
            std::memcpy(st.general, report + 1, SIM_GENERAL_SIZE);
        } else {
            std::memcpy(st.key, report + 1, SIM_KEY_SIZE);
            st.hasKey = true;
        }
        ++st.writes[id];
    } else {
        const int shortLength = st.readFault.length;
        const int kind = st.readFault.Take();
        a.data[0] = id;
        std::memcpy(a.data + 1, st.general, SIM_GENERAL_SIZE);
        a.length = kGeneralLength;
        switch (kind) {
            case SIM_READ_FAULT_SHORT:
                a.length = uint32_t(shortLength);
                break;
            case SIM_READ_FAULT_WRONG_ID:
                a.data[0] = kGeneralReport + 1;
                break;
            case SIM_READ_FAULT_NO_ANSWER:
                a.silent = true;
                break;
            case SIM_READ_FAULT_VANISH:
                st.plugged = false;
                ++st.plugChanges;
                a.vanished = true;
                ++st.reads[id];
                break;
            default:
                ++st.reads[id];
                break;
        }
    }
    if (!s.Save()) {
        a = Answer{};
        a.error = errno ? errno : EIO;
    }
    return a;
}

// A feature transfer through a handle of ours: the handle names the collection. A read is good
// only when the whole report came back with the number asked for; a faulty answer leaves the
// caller's buffer as it was.
uint8_t Transfer(intptr_t handle, uint8_t* report, uint32_t length, bool set) {
    try {
        Session s;
        if (!s.ok()) return 0;
        Node node = s.NodeOf(handle);
        if (!report || (node != Node::General && node != Node::Key)) {
            errno = node == Node::Input ? EINVAL : EBADF;
            return 0;
        }
        const Answer a = Serve(s, node, report, length, set);
        if (a.error) {
            errno = a.error;
            return 0;
        }
        if (a.silent) {
            errno = ETIMEDOUT;
            return 0;
        }
        if (!set) {
            if (a.length != kGeneralLength || a.data[0] != kGeneralReport) {
                errno = EPROTO;
                return 0;
            }
            std::memcpy(report + 1, a.data + 1, SIM_GENERAL_SIZE);
        }
        return 1;
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

}  // namespace

SIM_EXPORT intptr_t OpenHidDevice(uint16_t usagePage, uint16_t usage,
                                  const lowerdev_char16* hardwareId, LowerdevFilter filter,
                                  uint32_t /*reserved1*/, uint32_t /*reserved2*/, int32_t logLevel,
                                  uint32_t flags, uint32_t* count) {
    try {
        Session s;
        if (!s.ok()) return LOWERDEV_NO_HANDLE;
        const State& st = s.state();
        uint16_t vid = 0, pid = 0;
        bool ours = velmar::lowerdev::ParseHardwareId(hardwareId, &vid, &pid) && vid == kVendorId &&
                    pid == kProductId;
        uint32_t matches = 0;
        Node first = Node::None;
        bool firstFound = false;
        if (ours && st.plugged) {
            for (int mouse = 0; mouse < st.count; ++mouse) {
                for (const SimCollection& c : kCollections) {
                    if (c.usagePage != usagePage || c.usage != usage) continue;
                    uint32_t u = uint32_t(c.usagePage) << 16 | c.usage;
                    if (filter && !filter(u, c.input, c.output, c.feature)) continue;
                    ++matches;
                    if (!firstFound) first = c.node;
                    firstFound = true;
                }
            }
        }
        if (count) *count = matches;
        Diag(logLevel, "OpenHidDevice %04x:%04x: %u collections", usagePage, usage, matches);
        if (!firstFound || first == Node::None) {
            errno = ENOENT;
            return LOWERDEV_NO_HANDLE;
        }
        if (!s.PrepareNodes()) return LOWERDEV_NO_HANDLE;
        int mode = first == Node::Input ? O_RDWR : O_RDONLY;  // the FIFO keeps a writer: no hang-up
        if (flags & LOWERDEV_FLAG_OVERLAPPED) mode |= O_NONBLOCK;
        int fd = LiftFd(open(s.Path(NodeFile(first)).c_str(), mode | O_CLOEXEC));
        return fd < 0 ? LOWERDEV_NO_HANDLE : intptr_t(fd);
    } catch (...) {
        errno = ENOMEM;
        return LOWERDEV_NO_HANDLE;
    }
}

SIM_EXPORT uint8_t SetFeature(intptr_t handle, const uint8_t* report, uint32_t length) {
    return Transfer(handle, const_cast<uint8_t*>(report), length, true);
}

SIM_EXPORT uint8_t GetFeature(intptr_t handle, uint8_t* report, uint32_t length) {
    return Transfer(handle, report, length, false);
}

SIM_EXPORT uint8_t GetProductString(intptr_t handle, lowerdev_char16* buffer, uint32_t chars) {
    try {
        Session s;
        if (!s.ok()) return 0;
        Node node = s.NodeOf(handle);
        if (!buffer || chars == 0 || node == Node::None) {
            errno = EINVAL;
            return 0;
        }
        if (!s.state().plugged) {
            errno = ENODEV;
            return 0;
        }
        // Cut to fit, never inside a surrogate pair; a bad sequence gives U+FFFD.
        const std::u16string text = velmar::platform::ToUtf16(s.state().product);
        const std::u16string_view head = velmar::platform::Utf16Head(text, chars - 1);
        std::copy(head.begin(), head.end(), buffer);
        buffer[head.size()] = 0;
        return 1;
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

SIM_EXPORT int32_t GetInputReport(intptr_t handle, uint8_t* report, uint32_t length) {
    if (!report || length == 0 || handle <= 2 || handle > INT32_MAX) {
        errno = EINVAL;
        return -1;
    }
    int fd = int(handle);
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    if (!(flags & O_NONBLOCK)) {
        errno = EAGAIN;  // never block: only a descriptor opened for overlapped reads is read
        return -1;
    }
    ssize_t n = read(fd, report, length);
    return n < 0 ? -1 : int32_t(n);
}

SIM_EXPORT const char* SimStateDir(void) {
    static std::mutex mutex;
    static std::string dir;
    std::lock_guard lock(mutex);
    try {
        dir = ResolveStateDir();
    } catch (...) {
        dir.clear();
    }
    return dir.c_str();
}

SIM_EXPORT int SimGetState(SimMouseState* out) {
    if (!out) {
        errno = EINVAL;
        return 0;
    }
    try {
        Session s;
        if (!s.ok()) return 0;
        const State& st = s.state();
        std::memset(out, 0, sizeof *out);
        std::snprintf(out->product, sizeof out->product, "%s", st.product.c_str());
        out->count = st.count;
        out->plugged = st.plugged;
        out->failGet = st.failGet.count;
        out->failGetAfter = st.failGet.after;
        out->failSet = st.failSet.count;
        out->failSetAfter = st.failSet.after;
        std::memcpy(out->reads, st.reads, sizeof st.reads);
        std::memcpy(out->writes, st.writes, sizeof st.writes);
        std::memcpy(out->general, st.general, sizeof st.general);
        out->hasKey = st.hasKey;
        std::memcpy(out->key, st.key, sizeof st.key);
        out->readFault = st.readFault.kind;
        out->readFaultLength = st.readFault.length;
        out->readFaultCount = st.readFault.count;
        out->plugChanges = st.plugChanges;
        return 1;
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

SIM_EXPORT int SimReset(void) {
    return Change([](State& st) {
        st = State{};
        return true;
    });
}

SIM_EXPORT int SimSetSensorType(int type) {
    if (type < 0 || type > 15) {
        errno = EINVAL;
        return 0;
    }
    return Change([type](State& st) {
        st.general[71] = uint8_t((st.general[71] & 0x0F) | type << 4);
        return true;
    });
}

SIM_EXPORT int SimSetPassword(const uint8_t password[6]) {
    if (!password) {
        errno = EINVAL;
        return 0;
    }
    return Change([password](State& st) {
        std::memcpy(st.general + 147, password, 6);
        return true;
    });
}

SIM_EXPORT int SimSetProduct(const char* utf8) {
    if (!utf8 || std::strlen(utf8) >= SIM_PRODUCT_CHARS) {
        errno = EINVAL;
        return 0;
    }
    return Change([utf8](State& st) {
        st.product = utf8;
        return true;
    });
}

SIM_EXPORT int SimSetCount(int count) {
    if (count < 0 || count > kMaxCount) {
        errno = EINVAL;
        return 0;
    }
    return Change([count](State& st) {
        st.count = count;
        return true;
    });
}

SIM_EXPORT int SimFailNext(int count, int kinds, int after) {
    if (count < 0 || after < 0 || (kinds & ~(SIM_FAIL_GET | SIM_FAIL_SET)) || !kinds) {
        errno = EINVAL;
        return 0;
    }
    return Change([=](State& st) {
        if (kinds & SIM_FAIL_GET) st.failGet = {count, after};
        if (kinds & SIM_FAIL_SET) st.failSet = {count, after};
        return true;
    });
}

SIM_EXPORT int SimSetReadFault(int kind, int length, int count) {
    const bool valid = kind >= SIM_READ_FAULT_NONE && kind <= SIM_READ_FAULT_VANISH &&
                       (kind == SIM_READ_FAULT_SHORT ? length >= 1 && length < int(kGeneralLength)
                                                     : length == 0) &&
                       (count == SIM_FAULT_UNLIMITED || count >= 1);
    if (!valid) {
        errno = EINVAL;
        return 0;
    }
    ReadFault fault;
    if (kind != SIM_READ_FAULT_NONE)
        fault = {kind, length, kind == SIM_READ_FAULT_VANISH ? 1 : count};
    return Change([fault](State& st) {
        st.readFault = fault;
        return true;
    });
}

SIM_EXPORT int SimSetPlugged(int plugged) {
    return Change([plugged](State& st) {
        st.plugged = plugged != 0;
        return true;
    });
}

SIM_EXPORT int SimInjectInput(const uint8_t* report, uint32_t length) {
    if (!report || length != kInputLength || report[0] != kInputReport) {
        errno = EINVAL;
        return 0;
    }
    try {
        Session s;
        if (!s.ok() || !s.PrepareNodes()) return 0;
        if (!s.state().plugged) {
            errno = ENODEV;
            return 0;
        }
        // Non-blocking: with no reader the open fails (ENXIO) instead of waiting for one.
        int fd = open(s.Path(NodeFile(Node::Input)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return 0;
        ssize_t n = write(fd, report, length);  // below PIPE_BUF: the report arrives whole
        int saved = errno;
        close(fd);
        errno = saved;
        return n == ssize_t(length) ? 1 : 0;
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

SIM_EXPORT int SimOpenInputReader(void) {
    try {
        Session s;
        if (!s.ok() || !s.PrepareNodes()) return -1;
        // Read and write: the FIFO keeps a writer, so the reader never sees an end.
        return LiftFd(open(s.Path(NodeFile(Node::Input)).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

namespace {

// The collection a report number of the configuration interface names, or None.
Node NodeOfReport(uint8_t reportNumber) {
    return reportNumber == kGeneralReport ? Node::General
           : reportNumber == kKeyReport   ? Node::Key
                                          : Node::None;
}

// A feature request the kernel passes on, answered as a transfer on that collection would be.
int AnswerRequest(uint8_t reportNumber, const uint8_t* report, uint32_t length, bool set,
                  uint8_t* buffer, uint32_t capacity, SimReply* reply) {
    if (!reply || (set && !report) || (!set && !buffer && capacity)) {
        errno = EINVAL;
        return 0;
    }
    *reply = SimReply{SIM_REPLY_ERROR, EINVAL, 0, 0};
    const Node node = NodeOfReport(reportNumber);
    if (node == Node::None) return 1;
    try {
        Session s;
        if (!s.ok()) return 0;
        // A read asks for the whole report: the request names only its number.
        uint8_t head = reportNumber;
        const Answer a =
            set ? Serve(s, node, report, length, true)
                : Serve(s, node, &head, node == Node::General ? kGeneralLength : kKeyLength, false);
        if (a.error) {
            reply->error = a.error;
        } else if (a.silent) {
            *reply = SimReply{SIM_REPLY_NONE, 0, 0, 0};
        } else {
            const uint32_t n = set ? 0 : std::min(a.length, capacity);
            if (n) std::memcpy(buffer, a.data, n);
            *reply = SimReply{SIM_REPLY_DATA, 0, n, a.vanished ? 1 : 0};
        }
        return 1;
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

}  // namespace

SIM_EXPORT int SimAnswerGetReport(uint8_t reportNumber, uint8_t* buffer, uint32_t capacity,
                                  SimReply* reply) {
    return AnswerRequest(reportNumber, nullptr, 0, false, buffer, capacity, reply);
}

SIM_EXPORT int SimAnswerSetReport(uint8_t reportNumber, const uint8_t* report, uint32_t length,
                                  SimReply* reply) {
    // The report number of the request and the one in the report's first byte must agree.
    if (report && length && report[0] != reportNumber) {
        if (!reply) {
            errno = EINVAL;
            return 0;
        }
        *reply = SimReply{SIM_REPLY_ERROR, EINVAL, 0, 0};
        return 1;
    }
    return AnswerRequest(reportNumber, report, length, true, nullptr, 0, reply);
}

namespace {

// Where the simulated mouse sits, in the form a hidraw node of the mouse has.
constexpr char kSimDevicePath[] =
    "/sys/devices/virtual/misc/velmar-sim/0003:258A:1007.0001/hidraw/hidraw0";

// Device events of the simulated mouse: its state file is replaced on every change (renamed
// into place), and a change of the plugged flag is a removal or an arrival.
class SimSource : public velmar::lowerdev::WatchSource {
  public:
    // A watch on the state folder in use; null with errno set when it cannot be had.
    static std::unique_ptr<SimSource> Open() {
        std::unique_ptr<SimSource> source(new SimSource);
        int err = source->Init();
        if (err == 0) return source;
        source.reset();  // before errno is set: closing may change it
        errno = err;
        return nullptr;
    }

    ~SimSource() override {
        if (inotify_ >= 0) close(inotify_);
    }

    int fd() const override { return inotify_; }

    bool Read(const Emit& emit) override {
        bool stateChanged = false;
        bool gone = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t n = read(inotify_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->mask & IN_IGNORED) gone = true;  // the folder went away
                if (e->len && std::strcmp(e->name, "state.json") == 0) stateChanged = true;
                if (e->mask & IN_Q_OVERFLOW) stateChanged = true;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        if (stateChanged) Compare(emit);
        return !gone;
    }

  private:
    SimSource() = default;

    // 0, or the reason there is no watch.
    int Init() {
        dir_ = ResolveStateDir();
        if (dir_.empty()) return errno ? errno : ENOENT;
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) return errno;
        // The watch comes first, then the state it compares against: no change falls between.
        constexpr uint32_t kChanges = IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR;
        if (inotify_add_watch(inotify_, dir_.c_str(), kChanges) < 0) return errno;
        Session s(dir_);
        if (!s.ok()) return errno ? errno : EIO;
        plugged_ = s.state().plugged;
        plugChanges_ = s.state().plugChanges;
        return 0;
    }

    // Reports how the plugged flag moved since the last look. Changes that came too fast to be
    // seen one by one still give their events: an even number of them since the last look is a
    // removal and an arrival (or the other way round), an odd number the one event that leads
    // to the flag as it stands.
    void Compare(const Emit& emit) {
        Session s(dir_);
        if (!s.ok()) return;
        const bool plugged = s.state().plugged;
        const uint32_t changes = s.state().plugChanges;
        auto event = [](bool in) {
            return in ? LOWERDEV_DEVICE_ARRIVAL : LOWERDEV_DEVICE_REMOVE_COMPLETE;
        };
        if (plugged != plugged_) {
            emit(event(plugged), kSimDevicePath);
        } else if (changes != plugChanges_ && (changes - plugChanges_) % 2 == 0) {
            emit(event(!plugged), kSimDevicePath);
            emit(event(plugged), kSimDevicePath);
        }
        plugged_ = plugged;
        plugChanges_ = changes;
    }

    std::string dir_;
    int inotify_ = -1;
    bool plugged_ = true;
    uint32_t plugChanges_ = 0;
};

}  // namespace

SIM_EXPORT int32_t WatchDevices(LowerdevDeviceCallback callback, void* context) {
    static velmar::lowerdev::DeviceWatch watch;
    if (!callback) return watch.Stop();
    try {
        if (!watch.Stop()) return 0;
        std::unique_ptr<SimSource> source = SimSource::Open();
        if (!source) return 0;
        return watch.Start(std::move(source), callback, context);
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}
