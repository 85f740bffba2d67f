/*
 * Describes each hidraw node of one vendor and product as the system sees it, without sending or
 * reading a report. DescribeHidNodes first records whether the sysfs hidraw class folder can be
 * opened. It then merges hidapi's paths with the node names whose sysfs uevent HID_ID matches,
 * hidapi's first. NodeJson builds one object per node from sysfs, a stat of the node, its access
 * control list, a read-write open that is closed at once, udev's database entry and the report
 * descriptor from input.readDescriptor, and hands back the parsed descriptor and whether the open
 * worked; only nodes hidapi listed whose descriptor parsed then give candidate collections. Every
 * system path is built under input.root, and DescriptionText and CopyCutToFit turn the result into
 * C text.
 */
#include "describe_nodes.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "report_descriptor.h"

namespace velmar::lowerdev {

namespace {

using json = nlohmann::ordered_json;

// The most ReadSmallFile keeps of a file.
constexpr size_t kMaxSmallFile = 64 * 1024;  // sysfs attributes and udev entries are far less

// A small regular file (a sysfs attribute, a udev database entry) whole; nothing when it cannot
// be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
    // O_NONBLOCK and O_NOCTTY keep the open from blocking or taking a terminal when the path is
    // not a plain file; anything but a regular file is then refused after fstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // An interrupted read is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        // Stops at end of file or when the next chunk would pass kMaxSmallFile; what was read so
        // far is returned, so a longer file comes back cut short instead of refused.
        if (n == 0 || text.size() + size_t(n) > kMaxSmallFile) break;
        text.append(chunk, size_t(n));
    }
    ::close(fd);
    return text;
}

// Drops trailing newlines and blanks, which sysfs attributes end with: "241:3\n" gives "241:3".
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The text after the last slash, or all of it when there is no slash: "/dev/hidraw3" gives
// "hidraw3".
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string HidrawClassDir(const std::string& root) {
    return root + "/sys/class/hidraw";
}

// KEY=VALUE lines of a uevent file, in their order.
std::vector<std::pair<std::string, std::string>> ParseUevent(const std::string& text) {
    // Lines without "=" or starting with it are skipped, and the value keeps everything after the
    // first "=", so "A=b=c" gives key A and value "b=c". A final newline adds no empty entry, and
    // repeated keys are all kept.
    std::vector<std::pair<std::string, std::string>> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        start = end + 1;
    }
    return entries;
}

// HID_ID is "BBBB:VVVVVVVV:PPPPPPPP" in hexadecimal: bus, vendor, product.
bool HidIdMatches(const std::string& hidId, uint16_t vendor, uint16_t product) {
    // Only the vendor and product fields are compared and the bus field is not checked:
    // "0003:0000ABCD:00001234" matches vendor 0xABCD and product 0x1234.
    const size_t first = hidId.find(':');
    const size_t second = first == std::string::npos ? first : hidId.find(':', first + 1);
    if (second == std::string::npos) return false;
    auto number = [](const std::string& hex, unsigned long* out) {
        // Each field must be 1 to 8 hex digits, all consumed; an empty or longer field, or a stray
        // character, fails the match.
        if (hex.empty() || hex.size() > 8) return false;
        char* end = nullptr;
        *out = std::strtoul(hex.c_str(), &end, 16);
        return end && *end == '\0';
    };
    unsigned long v = 0, p = 0;
    return number(hidId.substr(first + 1, second - first - 1), &v) &&
           number(hidId.substr(second + 1), &p) && v == vendor && p == product;
}

// The number of a node name "hidrawN", for ordering; names without one go last.
unsigned long NodeNumber(const std::string& name) {
    // The number starts at the first digit, so "hidraw12" gives 12 and hidraw2 sorts before
    // hidraw10.
    const size_t digits = name.find_first_of("0123456789");
    if (digits == std::string::npos) return ULONG_MAX;
    return std::strtoul(name.c_str() + digits, nullptr, 10);
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

std::string UserName(uid_t uid) {
    // getpwuid_r writes the entry's strings into this buffer; when there is no entry or the lookup
    // fails, the uid is returned in decimal.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    // Same as UserName, for groups: the group number in decimal when no name is found.
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

// The mode as ls shows it: "crw-rw----".
std::string ModeText(mode_t mode) {
    // Starts with '?' for an unknown file type and a dash for every permission.
    std::string text = "?---------";
    if (S_ISCHR(mode)) text[0] = 'c';
    if (S_ISBLK(mode)) text[0] = 'b';
    if (S_ISREG(mode)) text[0] = '-';
    if (S_ISDIR(mode)) text[0] = 'd';
    if (S_ISLNK(mode)) text[0] = 'l';
    if (S_ISFIFO(mode)) text[0] = 'p';
    if (S_ISSOCK(mode)) text[0] = 's';
    const char letters[] = "rwxrwxrwx";
    // Bit 8 - i walks from owner read (0400) down to others execute (01), in the order of letters.
    for (int i = 0; i < 9; ++i)
        if (mode & (1u << (8 - i))) text[size_t(1 + i)] = letters[i];
    // Set-user-ID, set-group-ID and sticky replace the execute letter of their class, upper-case
    // when that class lacks execute: mode 04644 of a regular file gives "-rwSr--r--".
    if (mode & S_ISUID) text[3] = (mode & S_IXUSR) ? 's' : 'S';
    if (mode & S_ISGID) text[6] = (mode & S_IXGRP) ? 's' : 'S';
    if (mode & S_ISVTX) text[9] = (mode & S_IXOTH) ? 't' : 'T';
    return text;
}

const char* KindText(mode_t mode) {
    if (S_ISCHR(mode)) return "character device";
    if (S_ISREG(mode)) return "regular file";
    if (S_ISDIR(mode)) return "directory";
    if (S_ISBLK(mode)) return "block device";
    if (S_ISFIFO(mode)) return "fifo";
    if (S_ISSOCK(mode)) return "socket";
    return "other";
}

// The access control list of the node, as getfacl writes its entries ("user:alice:rw-"): how
// udev's uaccess tag lets the logged-in user in. Empty when the node has none beyond its mode.
json AccessControlList(const std::string& path) {
    // Empty when the attribute is absent or unreadable, larger than this buffer (getxattr then
    // fails), shorter than the version word, or of another version.
    json entries = json::array();
    std::vector<uint8_t> raw(1024);
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", raw.data(), raw.size());
    // A version word, then entries of tag (16 bits), permissions (16 bits) and id (32 bits).
    if (n < 4) return entries;
    // Fields are read least significant byte first.
    auto u16 = [&](size_t at) { return uint16_t(raw[at] | raw[at + 1] << 8); };
    auto u32 = [&](size_t at) {
        return uint32_t(raw[at]) | uint32_t(raw[at + 1]) << 8 | uint32_t(raw[at + 2]) << 16 |
               uint32_t(raw[at + 3]) << 24;
    };
    // Entries are only decoded when the version word is 2.
    if (u32(0) != 2) return entries;
    // Each entry takes 8 bytes; a trailing partial entry is ignored.
    for (size_t at = 4; at + 8 <= size_t(n); at += 8) {
        const uint16_t tag = u16(at), perm = u16(at + 2);
        const uint32_t id = u32(at + 4);
        std::string entry;
        // The tag picks the getfacl prefix; only the named user and group entries turn their id
        // into a name, and unknown tags show as "tag<number>:<id>".
        switch (tag) {
            case 0x01:
                entry = "user:";
                break;
            case 0x02:
                entry = "user:" + UserName(id);
                break;
            case 0x04:
                entry = "group:";
                break;
            case 0x08:
                entry = "group:" + GroupName(id);
                break;
            case 0x10:
                entry = "mask:";
                break;
            case 0x20:
                entry = "other:";
                break;
            default:
                entry = "tag" + std::to_string(tag) + ":" + std::to_string(id);
        }
        // Permission bits 4, 2 and 1 give r, w and x: perm 6 gives ":rw-".
        entry += ':';
        entry += (perm & 4) ? 'r' : '-';
        entry += (perm & 2) ? 'w' : '-';
        entry += (perm & 1) ? 'x' : '-';
        entries.push_back(entry);
    }
    return entries;
}

// Lower-case pairs separated by single blanks, e.g. {0x0a, 0xff} gives "0a ff"; no bytes give an
// empty string.
std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

const char* ReportKindText(ReportKind kind) {
    switch (kind) {
        case ReportKind::Input:
            return "input";
        case ReportKind::Output:
            return "output";
        case ReportKind::Feature:
            return "feature";
    }
    return "?";
}

json DescriptorJson(const std::vector<uint8_t>& bytes, ParsedDescriptor* parsedOut) {
    // The descriptor is parsed even when it is refused, so the collections found and the error are
    // both reported.
    ParsedDescriptor parsed = ParseReportDescriptor(bytes.data(), bytes.size());
    json collections = json::array();
    for (const CollectionInfo& c : parsed.collections) {
        json reports = json::array();
        for (const ReportInfo& r : c.reports)
            reports.push_back(
                json{{"kind", ReportKindText(r.kind)}, {"id", r.id}, {"bytes", r.bytes}});
        collections.push_back(json{{"usage_page", c.usagePage},
                                   {"usage", c.usage},
                                   {"input", c.inputLength},
                                   {"output", c.outputLength},
                                   {"feature", c.featureLength},
                                   {"reports", reports}});
    }
    // An empty descriptor parses, to no collection; it is told as what it is.
    const bool ok = parsed.ok && !bytes.empty();
    json d{{"size", bytes.size()}, {"hex", HexBytes(bytes)}, {"ok", ok}};
    // An empty descriptor, which NodeJson also passes when no reader is set, is told as "cannot be
    // read" instead of with the parser's result.
    if (!ok) d["error"] = bytes.empty() ? std::string("cannot be read") : parsed.error;
    d["collections"] = collections;
    *parsedOut = std::move(parsed);
    return d;
}

// The node's entry of udev's database, where udev keeps the tags it gave the device.
json UdevJson(const std::string& root, const std::string& deviceNumber) {
    const std::string folder = root + "/run/udev/data";
    json u{{"database", folder}};
    struct stat st {};
    // A missing database folder means "absent" and is checked before the device number is needed.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        u["state"] = "absent";
        return u;
    }
    if (deviceNumber.empty()) {
        u["state"] = "unknown device number";
        return u;
    }
    // The entry name is "c" followed by "major:minor", e.g. ".../c241:3".
    const std::string entry = folder + "/c" + deviceNumber;
    u["entry"] = entry;
    std::optional<std::string> text = ReadSmallFile(entry);
    if (!text) {
        // errno is left by ReadSmallFile's failing call: ENOENT means the device has no entry, and
        // any other cause is "unreadable" with its text.
        const int err = errno;
        u["state"] = err == ENOENT ? "no entry" : "unreadable";
        if (err != ENOENT) u["error"] = ErrorText(err);
        return u;
    }
    json tags = json::array(), current = json::array();
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        const std::string line = text->substr(start, end - start);
        // G: lines are collected as the tags and Q: lines as the current tags, with the prefix
        // removed; other lines are ignored.
        if (line.rfind("G:", 0) == 0) tags.push_back(line.substr(2));
        if (line.rfind("Q:", 0) == 0) current.push_back(line.substr(2));
        start = end + 1;
    }
    u["state"] = "present";
    u["tags"] = tags;
    u["current_tags"] = current;
    return u;
}

// One node to describe and which of the two listings named it.
struct NodeSource {
    std::string path;
    bool hidapi = false;
    bool sysfs = false;
};

// hidapi's nodes in its order, each once, then the nodes only sysfs lists.
std::vector<NodeSource> MergeNodes(const DescribeInput& input,
                                   const std::vector<std::string>& sysfsNames) {
    std::vector<NodeSource> nodes;
    std::set<std::string> paths;
    // Empty or repeated hidapi paths are dropped, and the first occurrence keeps its place.
    for (const std::string& path : input.hidapiPaths)
        if (!path.empty() && paths.insert(path).second) nodes.push_back({path, true, false});
    // A sysfs name equal to the base name of a hidapi path marks that node as listed by both;
    // otherwise the node is added last, with a path under root's /dev.
    for (const std::string& name : sysfsNames) {
        auto same = std::find_if(nodes.begin(), nodes.end(),
                                 [&](const NodeSource& n) { return BaseName(n.path) == name; });
        if (same != nodes.end())
            same->sysfs = true;
        else
            nodes.push_back({input.root + "/dev/" + name, false, true});
    }
    return nodes;
}

json NodeJson(const DescribeInput& input, const NodeSource& source, ParsedDescriptor* parsed,
              bool* opens) {
    const std::string name = BaseName(source.path);
    const std::string classDir = HidrawClassDir(input.root) + "/" + name;
    json listed = json::array();
    if (source.hidapi) listed.push_back("hidapi");
    if (source.sysfs) listed.push_back("sysfs");
    json node{{"path", source.path}, {"listed_by", listed}};

    char resolved[PATH_MAX];
    // The device link resolved to the HID device's folder, or null when it cannot be resolved.
    node["hid_device"] = ::realpath((classDir + "/device").c_str(), resolved)
                             ? json(std::string(resolved))
                             : json(nullptr);
    json uevent = nullptr;
    if (std::optional<std::string> text = ReadSmallFile(classDir + "/device/uevent")) {
        uevent = json::object();
        for (auto& [key, value] : ParseUevent(*text))
            uevent[key] = value;
    }
    node["uevent"] = uevent;
    std::string deviceNumber;
    // The sysfs "dev" attribute gives the number for the udev lookup; when it is missing, a
    // character device's own rdev from the stat below takes its place.
    if (std::optional<std::string> dev = ReadSmallFile(classDir + "/dev"))
        deviceNumber = Trimmed(*dev);
    node["dev"] = deviceNumber.empty() ? json(nullptr) : json(deviceNumber);

    struct stat st {};
    // When the node cannot be looked at, "file" holds only the error and no rdev fallback is made.
    if (::stat(source.path.c_str(), &st) != 0) {
        node["file"] = json{{"error", ErrorText(errno)}};
    } else {
        char octal[8];
        // Only permission and special bits, as four octal digits: mode 020660 gives "0660".
        std::snprintf(octal, sizeof octal, "%04o", unsigned(st.st_mode & 07777));
        json file{{"kind", KindText(st.st_mode)},        {"mode", octal},
                  {"permissions", ModeText(st.st_mode)}, {"uid", st.st_uid},
                  {"owner", UserName(st.st_uid)},        {"gid", st.st_gid},
                  {"group", GroupName(st.st_gid)}};
        if (S_ISCHR(st.st_mode)) {
            const std::string rdev =
                std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
            file["rdev"] = rdev;
            if (deviceNumber.empty()) deviceNumber = rdev;
        }
        file["acl"] = AccessControlList(source.path);
        node["file"] = file;
    }

    // The open OpenHidDevice makes, given up at once: whether this user may use the node.
    const int fd = ::open(source.path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        node["open"] = json{{"read_write", true}};
    } else {
        const int err = errno;
        node["open"] = json{{"read_write", false}, {"errno", err}, {"error", ErrorText(err)}};
    }
    *opens = fd >= 0;

    node["udev"] = UdevJson(input.root, deviceNumber);
    // Without a reader the descriptor is empty.
    const std::vector<uint8_t> bytes =
        input.readDescriptor ? input.readDescriptor(source.path) : std::vector<uint8_t>{};
    node["descriptor"] = DescriptorJson(bytes, parsed);
    return node;
}

}  // namespace

std::vector<std::string> SysfsHidrawNodes(const std::string& root, uint16_t vendor,
                                          uint16_t product) {
    // Keeps the class entries named "hidraw..." whose device uevent carries a matching HID_ID;
    // entries without a readable uevent are skipped, and a class folder that cannot be opened
    // gives no names.
    std::vector<std::string> names;
    const std::string classDir = HidrawClassDir(root);
    DIR* dir = ::opendir(classDir.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("hidraw", 0) != 0) continue;
        std::optional<std::string> text = ReadSmallFile(classDir + "/" + name + "/device/uevent");
        if (!text) continue;
        for (const auto& [key, value] : ParseUevent(*text))
            if (key == "HID_ID" && HidIdMatches(value, vendor, product)) names.push_back(name);
    }
    ::closedir(dir);
    // Ordered by node number and then by name, so "hidraw2" comes before "hidraw10", unlike a
    // plain string sort.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::make_pair(NodeNumber(a), a) < std::make_pair(NodeNumber(b), b);
    });
    return names;
}

json DescribeHidNodes(const DescribeInput& input) {
    const std::string classDir = HidrawClassDir(input.root);
    // The class folder is opened only to report whether it can be read, with opendir's errno as
    // the error text.
    DIR* probe = ::opendir(classDir.c_str());
    json sysfs{{"class", classDir}, {"readable", probe != nullptr}};
    if (probe)
        ::closedir(probe);
    else
        sysfs["error"] = ErrorText(errno);

    const std::vector<NodeSource> sources =
        MergeNodes(input, SysfsHidrawNodes(input.root, input.vendor, input.product));
    json nodes = json::array();
    json candidates = json::array();
    for (const NodeSource& source : sources) {
        // Each node gets a fresh descriptor and open result, so a node without a parsed descriptor
        // offers no candidates.
        ParsedDescriptor parsed;
        bool opens = false;
        nodes.push_back(NodeJson(input, source, &parsed, &opens));
        // OpenHidDevice meets only the nodes hidapi lists, and passes over those whose report
        // descriptor it refuses.
        if (!source.hidapi || !parsed.ok) continue;
        // The collection index is its place in parsed.collections, which is also its place in the
        // node's "collections".
        for (size_t i = 0; i < parsed.collections.size(); ++i) {
            const CollectionInfo& c = parsed.collections[i];
            if (c.usagePage != input.usagePage || c.usage != input.usage) continue;
            candidates.push_back(json{{"path", source.path},
                                      {"collection", i},
                                      {"input", c.inputLength},
                                      {"output", c.outputLength},
                                      {"feature", c.featureLength},
                                      {"opens", opens}});
        }
    }
    return json{{"sysfs", sysfs}, {"nodes", nodes}, {"candidates", candidates}};
}

std::string DescriptionText(const json& description) {
    // Compact, with no indentation; the replace handler puts the replacement character in place of
    // invalid UTF-8 from system text instead of throwing.
    return description.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Copies at most size - 1 bytes and ends them with a NUL; the full length, capped at UINT32_MAX,
// is returned, so a return of size or more means the text was cut. A text of 10 bytes into size 4
// copies 3 bytes and returns 10, and a null buffer or size 0 writes nothing but still returns the
// length.
uint32_t CopyCutToFit(std::string_view text, char* buffer, uint32_t size) {
    if (buffer && size > 0) {
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return uint32_t(std::min<size_t>(text.size(), UINT32_MAX));
}

}  // namespace velmar::lowerdev
