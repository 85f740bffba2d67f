// velmarctl: the core of the configurator for scripts.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "platform/message_box.h"

namespace {
using velmar::cli::CommandEntry;

constexpr CommandEntry kCommands[] = {
    {"config", velmar::cli::RunConfig, "config [--json]       the options and the sensor table"},
    {"texts", velmar::cli::RunTexts, "texts [--json]        the text table from text.xml"},
    {"profiles", velmar::cli::RunProfiles, "profiles [--json] | profiles init | profiles reset N"},
    {"macros", velmar::cli::RunMacros, "macros [--json]       the stored macros and their buffers"},
    {"devices", velmar::cli::RunDevices,
     "devices [--json]      how many mice are attached, whether one is accepted"},
    {"info", velmar::cli::RunInfo, "info [--json]         the mouse's general data block, decoded"},
    {"watch", velmar::cli::RunWatch,
     "watch [--count N] [--json]  the mouse's events (message 2027), arrivals and removals"},
    {"apply", velmar::cli::RunApply,
     "apply [--profile N | --file F] [--json]  write a profile into the mouse"},
    {"export", velmar::cli::RunExport,
     "export [--profile N] FILE  write a stored profile and its macros into a profile file"},
    {"import", velmar::cli::RunImport,
     "import [--profile N] FILE  read a profile file into a stored profile, and save"},
    {"report", velmar::cli::RunReport,
     "report [FILE]         the mouse's nodes, permissions and general block, to send us"},
};

void PrintUsage(FILE* out) {
    std::fprintf(
        out,
        "usage: velmarctl [--dir DIR] [--data DIR] COMMAND [ARGS] [--json]\n"
        "  --dir DIR    read cfg.ini and text.xml from DIR instead of the program's folder\n"
        "  --data DIR   use DIR as the data folder\n"
        "commands:\n");
    for (const CommandEntry& c : kCommands)
        std::fprintf(out, "  %s\n", c.usage);
}
}  // namespace

int main(int argc, char** argv) {
    // Message boxes go to stderr as "Title: text"; names and texts from files in them never
    // bring their control characters to the terminal.
    velmar::platform::SetMessageBoxHandler(
        [](const std::u16string& text, const std::u16string& title, velmar::platform::MessageIcon) {
            const std::string line =
                velmar::cli::Printable(title) + ": " + velmar::cli::Printable(text, true) + "\n";
            std::fputs(line.c_str(), stderr);
        });
    velmar::cli::Context ctx;
    std::string command;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return velmar::cli::kExitOk;
        }
        if (arg == "--dir" || arg == "--data") {
            if (i + 1 >= argc) return velmar::cli::UsageError(arg + " needs a folder");
            (arg == "--dir" ? ctx.dir : ctx.data) = argv[++i];
        } else if (arg == "--json") {
            ctx.json = true;
        } else if (command.empty()) {
            command = arg;
        } else {
            ctx.args.push_back(arg);
        }
    }
    if (command.empty()) {
        PrintUsage(stderr);
        return velmar::cli::kExitUsage;
    }
    for (const CommandEntry& c : kCommands)
        if (command == c.name) return c.run(ctx);
    return velmar::cli::UsageError("unknown command '" + command + "' (see --help)");
}
