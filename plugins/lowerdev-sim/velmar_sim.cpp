// velmar-sim: shows and changes the simulated mouse that libLowerdevSim.so presents.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/options.h"
#include "device/device_blocks.h"
#include "lowerdev_sim.h"
#include "platform/message_box.h"
#include "uhid_server.h"

namespace {

using json = nlohmann::ordered_json;
using velmar::AppOptions;

// Exit statuses: 0 on success, 1 when a simulator call or a system call fails, 2 for a command
// line that cannot be used.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Shown on stderr after every usage error and alone on stdout for help; the ranges it names are
// the ones the parsers below enforce.
const char kUsage[] =
    "usage: velmar-sim COMMAND [ARGS]\n"
    "  show [--json]                        the mouse: general block, last key block, faults\n"
    "  set sensor-type N                    sensor type in the general block (0-15)\n"
    "  set password HEX                     the six password bytes (12 hex digits)\n"
    "  set product TEXT                     the USB product string\n"
    "  set count N                          how many such mice are attached (0-16)\n"
    "  fail-next N [get|set] [--after M]    the next N transfers fail, after M succeed\n"
    "  fault short N [--count C]            reads of report 4 get only N bytes (1-153)\n"
    "  fault wrong-id [--count C]           reads of report 4 get report number 5\n"
    "  fault no-answer [--count C]          reads get no answer at all\n"
    "  fault vanish                         the next read is answered, then the mouse is gone\n"
    "  fault none                           reads are answered properly again\n"
    "                                       (--count C: only the next C reads)\n"
    "  unplug | plug                        detach or attach the mouse\n"
    "  event HEX                            send input report 7 (5 bytes, 07 first)\n"
    "  reset                                a fresh mouse\n"
    "  uhid                                 serve the mouse to the kernel through /dev/uhid\n"
    "                                       ($VELMAR_UHID_PATH), until SIGTERM or SIGINT\n"
    "The state lives in $VELMAR_SIM_DIR (else a per-user runtime folder).\n";

// Prints the message and then the whole usage text, and yields status 2 so each parser can return
// it directly.
int Usage(const std::string& message) {
    std::fprintf(stderr, "velmar-sim: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

// Appends strerror(errno), so it must be called right after the failing call, before anything else
// can change errno.
int Failed(const char* what) {
    std::fprintf(stderr, "velmar-sim: %s: %s\n", what, std::strerror(errno));
    return kExitFailure;
}

// Accepts only a plain decimal integer that fills the whole text and lies in [lo, hi], and leaves
// out untouched on failure; with 0..15, "15" is taken while "16", "7x", " 7" and "+7" are refused,
// since from_chars takes neither blanks nor a plus sign.
bool ParseInt(const std::string& text, int lo, int hi, int* out) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
        return false;
    *out = value;
    return true;
}

// Hex digits, with blanks, colons or dashes between bytes allowed.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
    // Separators are dropped first, so "01:02-03 04" and "01020304" give the same four bytes;
    // where they stand is not checked, so "0 1" reads as one byte.
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    // No digits or an odd count of digits is refused, and out keeps its old contents in that case.
    if (digits.empty() || digits.size() % 2) return false;
    out->clear();
    // Each pair of digits becomes one byte; stoi is only handed two characters already known to be
    // hex digits.
    for (size_t i = 0; i < digits.size(); i += 2)
        out->push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// Indexed by read-fault kind: Fault sends the index of the matching name as the kind, so this
// order must follow the SIM_READ_FAULT_ values.
const char* const kReadFaultNames[] = {"none", "short", "wrong-id", "no-answer", "vanish"};

// Kinds outside the table show as "none" instead of indexing past it.
const char* ReadFaultName(int kind) {
    return kind >= 0 && kind < int(std::size(kReadFaultNames)) ? kReadFaultNames[kind] : "none";
}

// The read fault: its kind, the length of a short answer, and how many reads it still takes
// (null: until cleared).
json ReadFaultJson(const SimMouseState& st) {
    // "length" is only given for a short answer, and "count" is null both when no fault is set and
    // when the fault lasts until cleared.
    const bool none = st.readFault == SIM_READ_FAULT_NONE;
    return {
        {"kind", ReadFaultName(st.readFault)},
        {"length", st.readFault == SIM_READ_FAULT_SHORT ? json(st.readFaultLength) : json(nullptr)},
        {"count", none || st.readFaultCount == SIM_FAULT_UNLIMITED ? json(nullptr)
                                                                   : json(st.readFaultCount)}};
}

std::string ReadFaultText(const SimMouseState& st) {
    // For example a short fault of 10 bytes for 3 reads gives "short (10 bytes), the next 3
    // reads"; one without a limit ends in ", until cleared".
    if (st.readFault == SIM_READ_FAULT_NONE) return "none";
    std::string text = ReadFaultName(st.readFault);
    if (st.readFault == SIM_READ_FAULT_SHORT)
        text += " (" + std::to_string(st.readFaultLength) + " bytes)";
    if (st.readFaultCount == SIM_FAULT_UNLIMITED)
        text += ", until cleared";
    else
        text += ", the next " + std::to_string(st.readFaultCount) +
                (st.readFaultCount == 1 ? " read" : " reads");
    return text;
}

// Reads a table of 256 counters and keeps only the non-zero ones, keyed by their index in decimal,
// so {"4": 2} means slot 4 was counted twice.
json Counters(const uint32_t* counters) {
    json out = json::object();
    for (int i = 0; i < 256; ++i)
        if (counters[i]) out[std::to_string(i)] = counters[i];
    return out;
}

// Builds one JSON document from the simulator state and either dumps it or prints a text view read
// back from that same document, so both forms show the same values.
int Show(bool asJson) {
    SimMouseState st;
    if (!SimGetState(&st)) return Failed("cannot read the mouse");
    // The configured password decides PasswordMatches; its bytes are never printed.
    velmar::LoadOptions();
    // Without a configured password the general block gets a null pointer, which comes back as
    // PasswordMatches null and is printed as "none configured".
    const uint8_t* psd = AppOptions.HasPassword() ? AppOptions.PSD : nullptr;
    velmar::GeneralBlock general(st.general);
    // "key" stays null until a key block has been written, and the key block is shown against the
    // general block.
    json doc{{"dir", SimStateDir()},
             {"product", st.product},
             {"count", st.count},
             {"plugged", st.plugged != 0},
             {"faults",
              {{"get", {{"count", st.failGet}, {"after", st.failGetAfter}}},
               {"set", {{"count", st.failSet}, {"after", st.failSetAfter}}},
               {"read", ReadFaultJson(st)}}},
             {"general", velmar::GeneralBlockJson(general, psd)},
             {"key",
              st.hasKey ? velmar::KeyBlockJson(velmar::KeyBlock(st.key), general) : json(nullptr)},
             {"writes", Counters(st.writes)},
             {"reads", Counters(st.reads)}};
    if (asJson) {
        std::cout << doc.dump(2) << std::endl;
        return kExitOk;
    }
    // The text view reads the field names GeneralBlockJson and KeyBlockJson produce, so renaming
    // one there breaks it here.
    const json& g = doc["general"];
    // Formats each array element as an unsigned with the given format and joins them with single
    // blanks: [1, 255] with "%02x" gives "01 ff".
    auto list = [](const json& a, const char* format) {
        std::string out;
        char buf[32];
        for (const auto& v : a) {
            std::snprintf(buf, sizeof buf, format, v.get<unsigned>());
            out += (out.empty() ? "" : " ") + std::string(buf);
        }
        return out;
    };
    std::printf("state:    %s\n", doc["dir"].get<std::string>().c_str());
    std::printf("product:  \"%s\", %d attached, %s\n", st.product, st.count,
                st.plugged ? "plugged in" : "unplugged");
    std::printf("faults:   get %d (after %d), set %d (after %d), read %s\n", st.failGet,
                st.failGetAfter, st.failSet, st.failSetAfter, ReadFaultText(st).c_str());
    std::printf("general:  rate code %d, %d stages, sensor type %d (0x%04x), XY %s\n",
                g["ReportRateCode"].get<int>(), g["StageCount"].get<int>(),
                g["SensorType"].get<int>(), g["SensorCode"].get<unsigned>(),
                g["XYSeparate"].get<bool>() ? "separate" : "together");
    std::printf("  DPI codes    %s\n", list(g["DpiCodes"], "%02x").c_str());
    std::printf("  Y DPI codes  %s\n", list(g["YDpiCodes"], "%02x").c_str());
    std::printf("  lighting     %s\n", list(g["Lighting"], "%02x").c_str());
    std::printf("  colours      %s\n", list(g["Colours"], "%06x").c_str());
    std::printf("  password     %s\n", g["PasswordMatches"].is_null() ? "none configured"
                                       : g["PasswordMatches"].get<bool>()
                                           ? "matches the configured one"
                                           : "differs from the configured one");
    std::printf("  hex          %s\n", g["hex"].get<std::string>().c_str());
    if (doc["key"].is_null()) {
        std::printf("key:      none written\n");
    } else {
        const json& k = doc["key"];
        std::printf("key:      key mode byte %d, password copy %s\n", k["KeyMode"].get<int>(),
                    k["PasswordCopyMatches"].get<bool>() ? "matches" : "differs");
        // Prints three matrix rows and eight macros, numbered from 1.
        for (size_t m = 0; m < 3; ++m)
            std::printf("  matrix %zu     %s\n", m + 1, list(k["Matrix"][m], "%08x").c_str());
        for (size_t s = 0; s < 8; ++s)
            std::printf("  macro %zu      %s\n", s + 1, k["Macros"][s].get<std::string>().c_str());
    }
    std::printf("writes:   %s\nreads:    %s\n", doc["writes"].dump().c_str(),
                doc["reads"].dump().c_str());
    return kExitOk;
}

int Set(const std::vector<std::string>& args) {
    // Exactly one field and one value; anything else is a usage error before any change is made.
    if (args.size() != 2) return Usage("set needs a field and a value");
    const std::string& field = args[0];
    const std::string& value = args[1];
    if (field == "sensor-type") {
        int type = 0;
        if (!ParseInt(value, 0, 15, &type)) return Usage("sensor type is 0 to 15");
        return SimSetSensorType(type) ? kExitOk : Failed("set sensor-type");
    }
    if (field == "password") {
        std::vector<uint8_t> bytes;
        // Any separator ParseHex allows may be used, but exactly six bytes must result.
        if (!ParseHex(value, &bytes) || bytes.size() != 6)
            return Usage("the password is six bytes: 12 hex digits");
        return SimSetPassword(bytes.data()) ? kExitOk : Failed("set password");
    }
    if (field == "product") {
        // A value of SIM_PRODUCT_CHARS characters or more is refused, which leaves room for a
        // terminating NUL within that size.
        if (value.size() >= SIM_PRODUCT_CHARS) return Usage("the product string is too long");
        return SimSetProduct(value.c_str()) ? kExitOk : Failed("set product");
    }
    if (field == "count") {
        int count = 0;
        if (!ParseInt(value, 0, 16, &count)) return Usage("count is 0 to 16");
        return SimSetCount(count) ? kExitOk : Failed("set count");
    }
    return Usage("unknown field '" + field + "'");
}

int FailNext(const std::vector<std::string>& args) {
    // count -1 means not given yet. kinds defaults to both gets and sets, and each later "get" or
    // "set" replaces it instead of adding, so "get set" means sets only.
    int count = -1, after = 0, kinds = SIM_FAIL_GET | SIM_FAIL_SET;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "get") {
            kinds = SIM_FAIL_GET;
        } else if (a == "set") {
            kinds = SIM_FAIL_SET;
        } else if (a == "--after") {
            // --after takes the next argument: "fail-next 3 set --after 2" gives count 3, sets
            // only, after 2.
            if (i + 1 >= args.size() || !ParseInt(args[++i], 0, 1000000, &after))
                return Usage("--after needs a count");
        } else if (count < 0) {
            if (!ParseInt(a, 0, 1000000, &count)) return Usage("fail-next needs a count");
        } else {
            return Usage("unexpected '" + a + "'");
        }
    }
    if (count < 0) return Usage("fail-next needs a count");
    return SimFailNext(count, kinds, after) ? kExitOk : Failed("fail-next");
}

int Fault(const std::vector<std::string>& args) {
    if (args.empty()) return Usage("fault needs a kind: short, wrong-id, no-answer, vanish, none");
    const std::string& kindName = args[0];
    int kind = -1;
    // The kind is the index of the name in kReadFaultNames.
    for (int k = 0; k < int(std::size(kReadFaultNames)); ++k)
        if (kindName == kReadFaultNames[k]) kind = k;
    if (kind < 0) return Usage("unknown fault '" + kindName + "'");
    // Without --count the fault holds until cleared; length stays 0 for every kind but short.
    int length = 0, count = SIM_FAULT_UNLIMITED;
    bool haveLength = false, haveCount = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--count") {
            if (kind == SIM_READ_FAULT_NONE || kind == SIM_READ_FAULT_VANISH)
                return Usage("fault " + kindName + " takes no --count");
            // A second --count, a missing number or a number below 1 is refused.
            if (haveCount || i + 1 >= args.size() || !ParseInt(args[++i], 1, 1000000, &count))
                return Usage("--count needs a number of reads, 1 or more");
            haveCount = true;
        } else if (kind == SIM_READ_FAULT_SHORT && !haveLength) {
            if (!ParseInt(a, 1, SIM_GENERAL_SIZE, &length))
                return Usage("a short answer is 1 to 153 bytes, the report number included");
            haveLength = true;
        } else {
            return Usage("unexpected '" + a + "'");
        }
    }
    if (kind == SIM_READ_FAULT_SHORT && !haveLength)
        return Usage("fault short needs the length of the answer (1 to 153)");
    return SimSetReadFault(kind, length, count) ? kExitOk : Failed("fault");
}

// Serves the mouse to the kernel until SIGTERM or SIGINT; "ready" on standard output once its
// devices are created.
int Uhid(const std::vector<std::string>& args) {
    if (!args.empty()) return Usage("uhid takes no arguments");
    const char* env = std::getenv("VELMAR_UHID_PATH");
    // An unset or empty VELMAR_UHID_PATH falls back to /dev/uhid.
    const std::string path = env && *env ? env : "/dev/uhid";
    // Known at once even when the mouse is unplugged and no device is made yet.
    const int probe = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // The probe only tests access and adds a hint for the two common errno values; the server
    // opens its own descriptor later through options.open.
    if (probe < 0) {
        const int err = errno;
        std::fprintf(stderr, "velmar-sim: cannot open %s: %s%s\n", path.c_str(), std::strerror(err),
                     err == ENOENT   ? " (is the uhid module loaded?)"
                     : err == EACCES ? " (this user may not write it)"
                                     : "");
        return kExitFailure;
    }
    close(probe);

    // SIGTERM and SIGINT must be blocked before signalfd, so that they wait on the descriptor
    // instead of ending the process at once.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) return Failed("sigprocmask");
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC);
    if (signals < 0) return Failed("signalfd");

    velmar::sim::UhidServerOptions options;
    // The server opens the device through this closure, which holds its own copy of path.
    options.open = [path] { return open(path.c_str(), O_RDWR | O_CLOEXEC); };
    options.log = stderr;
    velmar::sim::UhidServer server(std::move(options));
    if (!server.Start()) {
        std::fprintf(stderr, "velmar-sim: %s\n", server.error().c_str());
        close(signals);
        return kExitFailure;
    }
    // The kernel adds the devices in the background: ready once it has started them all.
    constexpr int kStartSeconds = 5;
    // A timeout is only warned about: "ready" is still printed and serving goes on.
    if (!server.WaitStarted(kStartSeconds * 1000))
        std::fprintf(stderr,
                     "velmar-sim: the kernel did not start every device within %d s "
                     "(is hid-generic loaded?)\n",
                     kStartSeconds);
    // Flushed at once so that a program reading stdout through a pipe sees the line before Run
    // blocks.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // Run is given the signal descriptor; a non-zero status is reported with server.error() and
    // becomes exit status 1.
    const int status = server.Run(signals);
    if (status != 0) std::fprintf(stderr, "velmar-sim: %s\n", server.error().c_str());
    close(signals);
    return status == 0 ? kExitOk : kExitFailure;
}

int Event(const std::vector<std::string>& args) {
    std::string text;
    // The arguments are joined, so "07 01 02 03 04" works as one quoted argument or as five.
    for (const std::string& a : args)
        text += a;
    std::vector<uint8_t> bytes;
    if (!ParseHex(text, &bytes) || bytes.size() != 5 || bytes[0] != 7)
        return Usage("an input report is 5 bytes starting with 07");
    if (SimInjectInput(bytes.data(), uint32_t(bytes.size()))) return kExitOk;
    // ENXIO from SimInjectInput is told as nobody reading the input reports; any other error goes
    // through Failed.
    if (errno == ENXIO) {
        std::fprintf(stderr, "velmar-sim: no program is reading the mouse's input reports\n");
        return kExitFailure;
    }
    return Failed("event");
}

}  // namespace

int main(int argc, char** argv) {
    // Drops the program name and then the command, so each handler sees only its own arguments.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command");
    std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "show") {
        bool asJson = false;
        for (const std::string& a : args) {
            // Any word other than --json is refused, and repeating --json is accepted.
            if (a != "--json") return Usage("show takes only --json");
            asJson = true;
        }
        return Show(asJson);
    }
    if (command == "set") return Set(args);
    if (command == "fail-next") return FailNext(args);
    if (command == "fault") return Fault(args);
    if (command == "uhid") return Uhid(args);
    if (command == "event") return Event(args);
    if (command == "unplug" || command == "plug" || command == "reset") {
        if (!args.empty()) return Usage(command + " takes no arguments");
        // plug and unplug share SimSetPlugged, which gets true only for "plug"; reset goes to
        // SimReset.
        int ok = command == "reset" ? SimReset() : SimSetPlugged(command == "plug");
        return ok ? kExitOk : Failed(command.c_str());
    }
    return Usage("unknown command '" + command + "'");
}
