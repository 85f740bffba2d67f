// velmarctl report: one text a user can send us, telling what the system makes of their mouse:
// versions, every hidraw node of the mouse with its report descriptor, sysfs attributes,
// permissions and udev tags, the collections the program would choose and why, the udev rule,
// and the general block as read through the device link. The password bytes of the general
// block are masked; the key block is never read, and nothing of cfg.ini's PSD is shown.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/device_session.h"
#include "config/options.h"
#include "device/device_blocks.h"
#include "device/usb_driver.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/utf.h"

#ifndef VELMAR_VERSION
#error "VELMAR_VERSION comes from the project's version in CMake"
#endif

namespace velmar::cli {

namespace {
using json = nlohmann::ordered_json;

constexpr char kRuleName[] = "70-velmar.rules";
// Where udev looks for rules, the first taking precedence over the others.
constexpr const char* kRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                        "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
constexpr char kUdevControl[] = "/run/udev/control";
constexpr char kUdevDatabase[] = "/run/udev/data";
constexpr size_t kRuleShownBytes = 4096;
constexpr size_t kHexPerLine = 16;

// The report's text, line by line; "name:" fields line up in one column.
class ReportText {
  public:
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        Append(format, args);
        va_end(args);
        text_ += '\n';
    }
    // Pads "indent + name:" with spaces to kValueColumn characters so that values start in one
    // column; a label already that long gets a single space instead. Example: "  " + "report
    // descriptor" + ":" is 20 characters, padded to 22, and the value follows with no extra space.
    void Field(const std::string& indent, const std::string& name, const std::string& value) {
        std::string label = indent + name + ":";
        if (label.size() < kValueColumn) label.resize(kValueColumn, ' ');
        text_ += label + (label.back() == ' ' ? "" : " ") + value + "\n";
    }
    void Blank() { text_ += '\n'; }
    // Appends text exactly as given, with no newline added, so the caller's text must carry its
    // own line ends.
    void Raw(const std::string& text) { text_ += text; }
    const std::string& text() const { return text_; }

  private:
    // The column where Field's values start, counted from the start of the line and including any
    // indent.
    static constexpr size_t kValueColumn = 22;
    // Measures the formatted length first, then formats into a buffer of that size plus the
    // terminator. The first vsnprintf uses up args, so a copy made beforehand feeds the second
    // call. An empty result or a format error (n <= 0) appends nothing.
    void Append(const char* format, va_list args) {
        va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(nullptr, 0, format, args);
        if (n > 0) {
            std::string part(size_t(n) + 1, '\0');
            std::vsnprintf(part.data(), part.size(), format, again);
            // Drops the terminating NUL that vsnprintf wrote, leaving exactly n characters.
            part.resize(size_t(n));
            text_ += part;
        }
        va_end(again);
    }
    std::string text_;
};

// Formats into a fixed 512-byte buffer, so any result longer than 511 characters is cut to 511.
// The attribute lets the compiler check the arguments against the format.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Members of a JSON object the library wrote, read without trusting its shape.
std::string Str(const json& j, const char* key, const std::string& none = "") {
    // Each getter returns its fallback when j is not an object, the key is missing, or the member
    // has another type, so a description of unexpected shape still yields a report.
    if (!j.is_object()) return none;
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : none;
}
// Integers only: a missing or non-integer member gives -1 by default, and the report prints that
// -1 as it is.
long long Num(const json& j, const char* key, long long none = -1) {
    if (!j.is_object()) return none;
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<long long>() : none;
}
// True only for a boolean member that is true; a missing member, or one of another type, reads as
// false.
bool Flag(const json& j, const char* key) {
    if (!j.is_object()) return false;
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}
// Returns a reference to one shared static null instead of throwing, so lookups can be chained
// through members that are absent.
const json& Member(const json& j, const char* key) {
    static const json kNull;
    if (!j.is_object()) return kNull;
    auto it = j.find(key);
    return it != j.end() ? *it : kNull;
}
// Joins the string items of an array with separator and skips items of other types; a non-array
// gives an empty string.
std::string Words(const json& list, const char* separator = " ") {
    std::string out;
    if (!list.is_array()) return out;
    for (const json& item : list)
        if (item.is_string()) out += (out.empty() ? "" : separator) + item.get<std::string>();
    return out;
}
// True if any string item equals word exactly, case included.
bool Contains(const json& list, const char* word) {
    if (!list.is_array()) return false;
    for (const json& item : list)
        if (item.is_string() && item.get<std::string>() == word) return true;
    return false;
}

// Example: page 0xff00 and usage 1 give "usage page 0xff00 usage 0x0001".
std::string UsageText(long long page, long long usage) {
    return Printf("usage page 0x%04llx usage 0x%04llx", page, usage);
}

// The report's first lines: this program, the system and the udev set-up.
void WriteSystem(ReportText& r) {
    r.Line("Velmar report");
    // The text stays "unknown" when gmtime_r fails; otherwise the time is always written in UTC.
    char when[64] = "unknown";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
    r.Field("", "created", when);
    r.Field("", "velmar", VELMAR_VERSION);
    // When uname fails, its errno text takes the place of the kernel description.
    utsname un{};
    if (uname(&un) == 0)
        r.Field("", "kernel",
                std::string(un.sysname) + " " + un.release + " " + un.version + " " + un.machine);
    else
        r.Field("", "kernel", std::string("unknown: ") + std::strerror(errno));

    struct stat st {};
    // Only the existence of the control socket is checked; the report never connects to it.
    r.Field("", "systemd-udevd",
            ::stat(kUdevControl, &st) == 0
                ? std::string("running (") + kUdevControl + " exists)"
                : std::string("not running (") + kUdevControl + " is missing)");
    r.Field("", "udev database",
            ::stat(kUdevDatabase, &st) == 0 && S_ISDIR(st.st_mode)
                ? std::string("present (") + kUdevDatabase + ")"
                : std::string("absent (") + kUdevDatabase + " is missing)");

    // Every copy of the rule, the one udev uses first; a link to /dev/null masks the rule.
    std::vector<std::string> found;
    // Resolved paths already seen, so two folders that are the same directory list only one copy.
    std::set<std::string> seen;
    for (const char* folder : kRuleFolders) {
        const std::string path = std::string(folder) + "/" + kRuleName;
        struct stat ls {};
        // lstat rather than stat, so a link that leads nowhere still counts as a copy of the rule.
        if (::lstat(path.c_str(), &ls) != 0) continue;
        char resolved[PATH_MAX];
        // When realpath fails, as it does for a dangling link, the unresolved path serves for the
        // duplicate check.
        const std::string real = ::realpath(path.c_str(), resolved) ? resolved : path;
        if (!seen.insert(real).second) continue;  // /lib is /usr/lib on merged systems
        found.push_back(path);
    }
    // With no copy at all, the line names every folder that was searched, and no rule content
    // follows.
    if (found.empty()) {
        std::string folders;
        for (const char* folder : kRuleFolders)
            folders += (folders.empty() ? "" : ", ") + std::string(folder);
        r.Field("", "udev rule",
                std::string("not installed (no ") + kRuleName + " in " + folders + ")");
        return;
    }
    // found keeps the order of kRuleFolders, so found[0] is the copy udev reads, and each later
    // one is named as overridden by it.
    for (size_t i = 0; i < found.size(); ++i) {
        std::string state = i == 0 ? "in use" : "overridden by " + found[0];
        // stat follows the link, so a rule linked to a character device such as /dev/null shows as
        // masked. Only the first copy is checked, since it alone decides.
        if (i == 0 && ::stat(found[i].c_str(), &st) == 0 && S_ISCHR(st.st_mode))
            state = "a link to a device, which masks the rule: udev reads none of this name";
        r.Field("", "udev rule", "installed: " + found[i] + " (" + state + ")");
    }
    // Reads at most kRuleShownBytes from the front; rule.size still holds the whole file's size.
    const platform::FileRead rule = platform::ReadFileHead(found[0], kRuleShownBytes);
    if (!rule.ok()) {
        r.Field("  ", "content", "cannot be read: " + rule.reason);
        return;
    }
    // Splits the bytes at newlines and shows each line behind "  | ", skipping empty lines and
    // lines that start with '#'. A rule longer than kRuleShownBytes can end mid-line, and that
    // partial line is shown as it is.
    size_t start = 0;
    while (start < rule.bytes.size()) {
        size_t end = rule.bytes.find('\n', start);
        if (end == std::string::npos) end = rule.bytes.size();
        const std::string line = rule.bytes.substr(start, end - start);
        if (!line.empty() && line[0] != '#') r.Line("  | %s", line.c_str());
        start = end + 1;
    }
    // Example: a 5000-byte rule shows the lines of its first 4096 bytes, then "... (5000 bytes in
    // all)".
    if (rule.size > kRuleShownBytes)
        r.Line("  | ... (%llu bytes in all)", (unsigned long long)rule.size);
}

// Options that could not be loaded name only the cfg.ini path; loaded ones give a line with
// Sensor, AutoSw, MatchStr and the state of PSD.
void WriteOptions(ReportText& r, bool optionsLoaded) {
    const std::string cfg = platform::ToUtf8(platform::ExeFolder()) + "cfg.ini";
    if (!optionsLoaded) {
        r.Field("", "options", cfg + ": cannot be used (the built-in defaults stand in)");
        return;
    }
    // Whether a password is configured, never which.
    const char* psd = AppOptions.PSDInvalid      ? "unusable (not six hexadecimal numbers)"
                      : AppOptions.HasPassword() ? "set"
                                                 : "not set";
    // Sensor prints as four hexadecimal digits. Only the password's state chosen above reaches the
    // report, never its value.
    r.Field(
        "", "options",
        cfg + Printf(": Sensor 0x%04x, AutoSw %d, MatchStr %d, PSD %s", unsigned(AppOptions.Sensor),
                     AppOptions.AutoSw, int(AppOptions.MatchStr), psd));
}

void WriteDescriptorHex(ReportText& r, const std::string& hex) {
    // Pairs of the library's "xx xx ..." text, kHexPerLine a line.
    const size_t perLine = kHexPerLine * 3;
    // Each step takes 48 characters of the text but prints 47, dropping the space after the last
    // byte of the line; the final line may be shorter, and an empty text writes nothing.
    for (size_t at = 0; at < hex.size(); at += perLine)
        r.Line("    %s", hex.substr(at, perLine - 1).c_str());
}

// Writes one hidraw node from the library's description: its path, who lists it, its uevent
// fields, device number, file mode and owner, whether it opens read-write, udev's uaccess tag, and
// its report descriptor with its collections. Missing members fall back to placeholder text.
void WriteNode(ReportText& r, const json& node) {
    const std::string path = Str(node, "path", "(no path)");
    r.Blank();
    r.Line("%s", path.c_str());
    const json& listed = Member(node, "listed_by");
    r.Field("  ", "listed by", Words(listed, ", "));
    // A node that hidapi does not list, such as one found only through sysfs, is still shown, and
    // this note marks it.
    if (!Contains(listed, "hidapi"))
        r.Field("  ", "note", "hidapi does not list this node: the program never chooses it");
    r.Field("  ", "HID device", Str(node, "hid_device", "unknown"));
    const json& uevent = Member(node, "uevent");
    if (uevent.is_object()) {
        // uevent keys are printed in the order they come, except DRIVER, which follows last, with
        // "none bound" when it is absent.
        for (const auto& [key, value] : uevent.items())
            if (key != "DRIVER" && value.is_string()) r.Field("  ", key, value.get<std::string>());
        r.Field("  ", "driver", Str(uevent, "DRIVER", "none bound"));
    } else {
        r.Field("  ", "uevent", "cannot be read");
    }
    r.Field("  ", "device number", Str(node, "dev", "unknown"));

    const json& file = Member(node, "file");
    // file carries either an error or the stat results; when an error is present, nothing else of
    // it is shown.
    if (file.contains("error")) {
        r.Field("  ", "node", "cannot be looked at: " + Str(file, "error"));
    } else {
        std::string text = Str(file, "permissions") + " " + Str(file, "owner") + " " +
                           Str(file, "group") + " (mode " + Str(file, "mode") + ", uid " +
                           std::to_string(Num(file, "uid")) + ", gid " +
                           std::to_string(Num(file, "gid")) + "), " + Str(file, "kind");
        // rdev is appended only when the library supplied it.
        if (file.contains("rdev")) text += " " + Str(file, "rdev");
        r.Field("  ", "node", text);
        const std::string acl = Words(Member(file, "acl"));
        if (!acl.empty()) r.Field("  ", "access list", acl);
    }
    const json& open = Member(node, "open");
    // For a failed open, the error text and errno come from the library's own attempt; a missing
    // errno prints as -1.
    r.Field("  ", "read-write open",
            Flag(open, "read_write") ? std::string("yes")
                                     : "no: " + Str(open, "error", "unknown") +
                                           Printf(" (errno %lld)", Num(open, "errno")));

    const json& udev = Member(node, "udev");
    const std::string state = Str(udev, "state", "unknown");
    // Four outcomes: an entry with its tags, no database, no entry for this node, or any other
    // state the library reported, shown with its error when one is given.
    if (state == "present") {
        const bool tag = Contains(Member(udev, "tags"), "uaccess");
        const bool current = Contains(Member(udev, "current_tags"), "uaccess");
        // "yes, but not current" means uaccess appears in tags but not in current_tags; both lists
        // are shown in full.
        r.Field("  ", "uaccess tag",
                std::string(tag && current ? "yes"
                            : tag          ? "yes, but not current"
                                           : "no") +
                    " (" + Str(udev, "entry") + ": tags " + Words(Member(udev, "tags")) +
                    "; current " + Words(Member(udev, "current_tags")) + ")");
    } else if (state == "absent") {
        r.Field("  ", "uaccess tag",
                "unknown: udev's database is absent (" + Str(udev, "database") + ")");
    } else if (state == "no entry") {
        r.Field("  ", "uaccess tag", "no: udev's database has no entry " + Str(udev, "entry"));
    } else {
        r.Field("  ", "uaccess tag",
                "unknown: " + state + (udev.contains("error") ? ": " + Str(udev, "error") : ""));
    }

    const json& d = Member(node, "descriptor");
    // A missing size prints as 0 bytes rather than -1.
    const long long size = Num(d, "size", 0);
    if (Flag(d, "ok"))
        r.Field("  ", "report descriptor", Printf("%lld bytes", size));
    else
        r.Field("  ", "report descriptor",
                Printf("%lld bytes, refused: ", size) + Str(d, "error", "unknown") +
                    " (the program passes this node over)");
    // The hex dump is written whether or not the descriptor was accepted.
    WriteDescriptorHex(r, Str(d, "hex"));
    const json& collections = Member(d, "collections");
    // Collections are numbered from #0 in the library's order, each with its usage, its report
    // counts by kind, and each report's kind, id and size in bytes.
    if (collections.is_array() && !collections.empty()) {
        r.Field("  ", "collections", std::to_string(collections.size()));
        for (size_t i = 0; i < collections.size(); ++i) {
            const json& c = collections[i];
            std::string reports;
            for (const json& rep : Member(c, "reports"))
                reports += (reports.empty() ? "" : ", ") + Str(rep, "kind") + " " +
                           std::to_string(Num(rep, "id")) + " (" +
                           std::to_string(Num(rep, "bytes")) + " bytes)";
            r.Line("    #%zu %s: input %lld, output %lld, feature %lld; reports: %s", i,
                   UsageText(Num(c, "usage_page"), Num(c, "usage")).c_str(), Num(c, "input"),
                   Num(c, "output"), Num(c, "feature"), reports.empty() ? "none" : reports.c_str());
        }
    }
}

// Which collection the device link opens for one of its uses, as OpenHidDevice picks it: the
// first candidate that the program's predicate accepts and whose node opens.
void WriteChoice(ReportText& r, const json& description, const char* use, const char* lengthName,
                 uint32_t length) {
    // Candidates are walked in the library's order. One whose lengthName length differs is set
    // aside, one that fits but does not open is noted, and the first that fits and opens is
    // reported and ends the search.
    const json& candidates = Member(description, "candidates");
    const std::string wanted = UsageText(kVendorUsagePage, kVendorUsage);
    std::string refused;  // candidates that fit but whose node would not open
    // Lengths of the candidates that did not fit, sorted and each kept once, for the last message;
    // a missing length is kept as -1.
    std::set<long long> otherLengths;
    for (const json& c : candidates) {
        const long long have = Num(c, lengthName);
        if (have != length) {
            otherLengths.insert(have);
            continue;
        }
        const std::string which = Str(c, "path") + " #" + std::to_string(Num(c, "collection"));
        if (!Flag(c, "opens")) {
            std::string why = "cannot be opened";
            // The open error is found by matching the candidate's path in nodes; a candidate whose
            // node is not listed shows only "cannot be opened".
            for (const json& node : Member(description, "nodes"))
                if (Str(node, "path") == Str(c, "path"))
                    why += ": " + Str(Member(node, "open"), "error", "unknown");
            refused += (refused.empty() ? "" : "; ") + which + " fits but " + why;
            continue;
        }
        // Candidates passed over before this one are named in parentheses.
        r.Field("  ", use,
                which + ": " + wanted + " and " + lengthName + " length " + std::to_string(length) +
                    (refused.empty() ? "" : " (passed over: " + refused + ")"));
        return;
    }
    const json& nodes = Member(description, "nodes");
    // The reason for none is chosen in this order: fitting candidates that would not open, no node
    // at all, no candidate, or only other lengths. Example: candidates of lengths 8 and 64 while
    // another length is wanted give "(they have 8, 64)".
    if (!refused.empty()) {
        r.Field("  ", use, "none: " + refused);
    } else if (!nodes.is_array() || nodes.empty()) {
        r.Field("  ", use, "none: the mouse has no hidraw node");
    } else if (!candidates.is_array() || candidates.empty()) {
        r.Field("  ", use, "none: no collection with " + wanted + " is offered");
    } else {
        std::string lengths;
        for (long long l : otherLengths)
            lengths += (lengths.empty() ? "" : ", ") + std::to_string(l);
        r.Field("  ", use,
                "none: no collection with " + wanted + " has " + lengthName + " length " +
                    std::to_string(length) + " (they have " + lengths + ")");
    }
}

// Writes the library's path and versions, every hidraw node of the mouse, and the collection each
// of the three uses would get. It stops early when the library is not loaded, gives no
// description, gives no JSON object, or reports an error.
void WriteDevices(ReportText& r, CUSBDriver& driver, bool libraryLoaded) {
    // The note only tells that VELMAR_DEVICE_LIB is set; the path itself comes from
    // DeviceLibraryPath.
    r.Field("", "device library",
            DeviceLibraryPath() +
                (std::getenv("VELMAR_DEVICE_LIB") ? " (from VELMAR_DEVICE_LIB)" : "") +
                (libraryLoaded ? "" : ": cannot be loaded"));
    if (!libraryLoaded) return;
    std::string text;
    if (!driver.DescribeDevices(&text)) {
        r.Field("", "hidraw nodes", "unknown: the device library cannot describe its devices");
        return;
    }
    // Parsing without exceptions turns malformed text into a discarded value, which is not an
    // object and is caught below.
    const json description = json::parse(text, nullptr, false);
    if (!description.is_object()) {
        r.Field("", "hidraw nodes", "unknown: the device library's description is no JSON object");
        return;
    }
    // hidapi and libudev are written before the error check, so they appear even when the library
    // could not list the nodes.
    r.Field("", "hidapi", Str(description, "hidapi", "unknown"));
    const json& udev = Member(description, "libudev");
    r.Field("", "libudev",
            Str(udev, "file", "unknown") + " (built with libudev " +
                Str(udev, "built_with", "unknown") + ")");
    if (description.contains("error")) {
        r.Field("", "hidraw nodes", "unknown: " + Str(description, "error"));
        return;
    }
    const json& sysfs = Member(description, "sysfs");
    // An unreadable sysfs class is only noted, and the report goes on with the nodes that were
    // listed.
    if (!Flag(sysfs, "readable"))
        r.Field("", "sysfs", Str(sysfs, "class") + " cannot be read: " + Str(sysfs, "error"));
    const json& nodes = Member(description, "nodes");
    const size_t count = nodes.is_array() ? nodes.size() : 0;
    r.Blank();
    // Vendor and product print as upper-case hexadecimal digits; a missing one comes out as the
    // hexadecimal form of -1.
    r.Field("",
            Printf("hidraw nodes of %04llX:%04llX", Num(description, "vendor"),
                   Num(description, "product")),
            count == 0 ? std::string("none (hidapi lists none, and sysfs has none)")
                       : std::to_string(count));
    for (size_t i = 0; i < count; ++i)
        WriteNode(r, nodes[i]);
    r.Blank();
    r.Line("chosen collections (%s):", UsageText(kVendorUsagePage, kVendorUsage).c_str());
    // The two blocks are matched by feature report length and the event stream by input report
    // length.
    WriteChoice(r, description, "general block", "feature", kGeneralReportLength);
    WriteChoice(r, description, "key block", "feature", kKeyReportLength);
    WriteChoice(r, description, "events", "input", kNotifyReportLength);
}

// The mouse as the device link finds it, and its general block with the password masked.
void WriteMouse(ReportText& r, CUSBDriver& driver, const std::string& notOpened) {
    r.Blank();
    // A reason given by BuildReport means the mouse is not opened at all, and only that reason is
    // written.
    if (!notOpened.empty()) {
        r.Field("", "mouse", "not looked for: " + notOpened);
        return;
    }
    // CountDevices is asked before FindDev, so the count appears even when no mouse opens.
    r.Field("", "attached", std::to_string(driver.CountDevices()));
    const bool found = driver.FindDev();
    r.Field("", "mouse", found ? "found" : "not found");
    if (!found) {
        // An error of 0 means no node failed to open, so there is nothing more to say.
        const CUSBDriver::OpenFailure& failure = driver.LastOpenFailure();
        if (failure.error != 0)
            r.Field("  ", "cannot open", failure.node + ": " + std::strerror(failure.error));
        return;
    }
    uint8_t block[kGeneralBlockSize] = {};
    // errno is read right after GetCommand fails, before any other call can change it.
    if (!driver.GetCommand(block, kGeneralBlockSize, driver.m_hGeneral)) {
        r.Field("", "general block", std::string("cannot be read: ") + std::strerror(errno));
        return;
    }
    // The configured password is passed only when one is set.
    json general =
        GeneralBlockJson(GeneralBlock(block), AppOptions.HasPassword() ? AppOptions.PSD : nullptr);
    // The raw block holds the mouse's password bytes, so it is zeroed as soon as the JSON exists.
    std::memset(block, 0, sizeof block);
    // GeneralBlockJson masks the password bytes as "**"; the report writes them as "xx", and
    // the bytes sixteen a line under their offsets instead of in one line.
    std::string hex = general["hex"].get<std::string>();
    general.erase("hex");
    // Each search resumes two characters past the replacement. The hex text keeps its length, so
    // the offsets printed below stay right.
    for (size_t at = hex.find("**"); at != std::string::npos; at = hex.find("**", at + 2))
        hex.replace(at, 2, "xx");
    // The byte range shown is inclusive: it ends at the offset plus kPasswordSize minus one.
    r.Field("", "general block",
            Printf("feature report %u, %zu bytes; bytes %zu to %zu (the password) shown as xx",
                   unsigned(kGeneralReportId), kGeneralBlockSize, kGeneralPasswordOffset,
                   kGeneralPasswordOffset + kPasswordSize - 1));
    r.Raw(GeneralBlockText(general, "  "));
    const size_t perLine = kHexPerLine * 3;
    // Each line is labelled with its first byte's offset, at divided by three characters per byte:
    // at 48 gives 016, at 96 gives 032.
    for (size_t at = 0; at < hex.size(); at += perLine)
        r.Line("  %03zu: %s", at / 3, hex.substr(at, perLine - 1).c_str());
}

// Builds the whole report in memory; nothing reaches the target until it is complete.
std::string BuildReport(Context& ctx) {
    ReportText r;
    // The core's message boxes go to stderr as ever, and into the report.
    std::mutex mutex;
    std::vector<std::string> messages;
    // The handler captures mutex and messages by reference, so the previous handler must be put
    // back before they go out of scope at the end of this function.
    platform::MessageBoxHandler previous = platform::SetMessageBoxHandler(
        [&](const std::u16string& text, const std::u16string& title, platform::MessageIcon) {
            {
                std::lock_guard lock(mutex);
                messages.push_back(platform::ToUtf8(title) + ": " + platform::ToUtf8(text));
            }
            std::fprintf(stderr, "%s: %s\n", platform::ToUtf8(title).c_str(),
                         platform::ToUtf8(text).c_str());
        });

    WriteSystem(r);
    // Options are loaded before the device part, since whether the mouse is opened depends on
    // them.
    const bool optionsLoaded = LoadDeviceOptions(ctx);
    const bool passwordUsable = PasswordOptionUsable();
    WriteOptions(r, optionsLoaded);
    {
        // The driver lives only in this block, so it is destroyed while the handler still collects
        // its messages.
        CUSBDriver driver;
        const bool libraryLoaded = LoadDriverLibrary(driver, false, 0);
        WriteDevices(r, driver, libraryLoaded);
        std::string notOpened;
        // The first reason that applies wins: no library, then no options, then an unusable
        // password.
        if (!libraryLoaded)
            notOpened = "the device library is not loaded";
        else if (!optionsLoaded)
            notOpened = "the options cannot be used";
        else if (!passwordUsable)
            notOpened = "PSD in cfg.ini is unusable, so the mouse's password would go unchecked";
        WriteMouse(r, driver, notOpened);
    }
    platform::SetMessageBoxHandler(std::move(previous));

    r.Blank();
    // Messages raised after the restore go to the previous handler; reading the gathered ones
    // happens under the same mutex that guarded their writing.
    std::lock_guard lock(mutex);
    if (messages.empty()) r.Field("", "messages", "none");
    for (const std::string& m : messages)
        r.Field("", "message", m);
    return r.text();
}

// Where the report is written: FILE, or the regular file a link at FILE names (the link stays).
// False, with the reason, for anything else: a directory, a FIFO, a device, a link to one of
// them or to nothing, a file that may not be written.
bool ReportTarget(const std::string& file, std::string* target, std::string* why) {
    struct stat ls {};
    // A missing FILE is allowed; any other lstat error ends the check with its reason.
    if (::lstat(file.c_str(), &ls) != 0) {
        if (errno == ENOENT) {
            *target = file;  // a new file; a missing folder shows when it is written
            return true;
        }
        *why = std::strerror(errno);
        return false;
    }
    std::string path = file;
    // realpath follows the whole chain of links. FILE itself stays a link, and the resolved file
    // is what gets written.
    if (S_ISLNK(ls.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(file.c_str(), resolved)) {
            *why = errno == ENOENT ? "it is a link to nothing" : std::strerror(errno);
            return false;
        }
        path = resolved;
    }
    struct stat st {};
    // The kind is judged on the resolved path; for a plain file this is the same file that lstat
    // saw.
    if (::stat(path.c_str(), &st) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *why = "it is a directory";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "it is not a regular file";
        return false;
    }
    // A file with no write bit for anyone, or one that access refuses to the real user, is
    // reported as permission denied.
    if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
        *why = std::strerror(EACCES);
        return false;
    }
    *target = path;
    return true;
}

}  // namespace

// Checks the target, builds the report, checks the target again, then writes the text to standard
// output or replaces the target file in one atomic write. Any failure prints its reason on stderr
// and returns kExitFailure.
int RunReport(Context& ctx) {
    const std::string file = ctx.args.empty() ? "" : ctx.args[0];
    std::string target, why;
    // Checking first avoids building the whole report for a target that cannot take it.
    if (!file.empty() && !ReportTarget(file, &target, &why)) {
        std::fprintf(stderr, "velmarctl: cannot write the report to %s: %s\n", file.c_str(),
                     why.c_str());
        return kExitFailure;
    }

    const std::string text = BuildReport(ctx);

    if (file.empty()) {
        const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
        // fflush and ferror catch write errors that fwrite's count alone can miss, as with a
        // closed pipe or a full disk.
        if (written != text.size() || std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "velmarctl: cannot write the report to standard output: %s\n",
                         std::strerror(errno));
            return kExitFailure;
        }
        return kExitOk;
    }
    // What stands at FILE may have changed while the report was made.
    if (!ReportTarget(file, &target, &why)) {
        std::fprintf(stderr, "velmarctl: cannot write the report to %s: %s\n", file.c_str(),
                     why.c_str());
        return kExitFailure;
    }
    // target is the resolved file, so a link at FILE keeps pointing to the new content.
    if (!platform::WriteFileAtomic(target, text.data(), text.size())) {
        std::fprintf(stderr, "velmarctl: cannot write the report to %s: %s\n", file.c_str(),
                     std::strerror(errno));
        return kExitFailure;
    }
    std::printf("report written to %s\n", file.c_str());
    return kExitOk;
}

}  // namespace velmar::cli
