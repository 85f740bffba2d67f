// velmarctl's command line: every command with its words and options, parsed by CLI11, and the
// command that runs. Options go before or after the words; --dir, --data and --json go
// anywhere, and so do --profile and --apply for the commands that take them.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "platform/message_box.h"

namespace velmar::cli {

namespace {

// What a command takes besides its words.
enum Takes : unsigned {
    // Bit flags, combined with |, that Command reads to decide which options it adds to a leaf;
    // Check later reads the same bits to refuse --profile or --apply given to a command that lacks
    // them.
    kTakesProfile = 1,  // --profile N
    kTakesApply = 2,    // --apply
    kTakesJson = 4,     // --json changes what it prints (every command accepts it)
};
// Every option a stored-profile edit can take, used by the set commands and import.
constexpr unsigned kEditing = kTakesProfile | kTakesApply | kTakesJson;

// One runnable command: its CLI11 subcommand, the name used in messages, the function it runs and
// what it takes.
struct Leaf {
    CLI::App* app = nullptr;
    // Only two levels are ever joined: a leaf under the root gets its own name, and one under a
    // group gets "group name".
    std::string path;  // "set dpi"
    int (*run)(Context&) = nullptr;
    unsigned takes = 0;
    // Each positional word in declaration order: appends what was given to the words.
    std::vector<std::function<void(std::vector<std::string>&)>> words;
};

// A number of ASCII digits from min up, or -1.
long WholeNumber(const std::string& text, long min) {
    // Accepts only an entire string of digits: "12x", "" or an out-of-range value make from_chars
    // fail or stop early, so -1 comes back. A value below min is refused too, so with min 1 the
    // text "0" gives -1.
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min) return -1;
    return value;
}

// Builds the whole CLI11 tree once in its constructor; Run then parses, picks the leaf, checks the
// options CLI11 cannot judge, collects the positional words and calls the leaf's function.
class CommandLine {
  public:
    explicit CommandLine(Context& ctx) : ctx_(ctx) { Build(); }

    // Returns the process exit status: whatever CLI11 gives for help, kExitUsage for parse and
    // check errors, otherwise the leaf's own result.
    int Run(int argc, char** argv) {
        try {
            // Help requests reach here as exceptions, so they are caught before the general
            // ParseError, which they derive from.
            app_.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return app_.exit(e);
        } catch (const CLI::CallForAllHelp& e) {
            return app_.exit(e);
        } catch (const CLI::ParseError& e) {
            return ParseFailure(e);
        }
        Leaf* leaf = Selected();
        if (!leaf) return UsageError("a command is required (see velmarctl --help)");
        if (int status = Check(*leaf); status != kExitOk) return status;
        // Words are appended in declaration order, and only those given, so a command whose last
        // word is optional sees a shorter ctx_.args.
        for (const auto& collect : leaf->words)
            collect(ctx_.args);
        return leaf->run(ctx_);
    }

  private:
    void Build();
    // A group only holds commands: require_subcommand(1) makes CLI11 reject "velmarctl set" on its
    // own, and fallthrough lets options it does not know reach the root.
    CLI::App* Group(CLI::App* parent, const char* name, const char* summary) {
        CLI::App* group = parent->add_subcommand(name, summary);
        group->fallthrough();
        group->require_subcommand(1);
        return group;
    }
    // Each leaf gets its own --profile, --apply and --json, bound to the same storage as the
    // root's copies. fallthrough lets the root's options (--dir, --data) follow the command's
    // words.
    Leaf& Command(CLI::App* parent, const char* name, const char* summary, int (*run)(Context&),
                  unsigned takes) {
        CLI::App* app = parent->add_subcommand(name, summary);
        app->fallthrough();
        auto leaf = std::make_unique<Leaf>();
        leaf->app = app;
        leaf->path = parent == &app_ ? name : parent->get_name() + " " + name;
        leaf->run = run;
        leaf->takes = takes;
        // All --profile options write one string, profile_. Keeping them in one list lets Check
        // count them across the tree and spot a second one given at another level.
        if (takes & kTakesProfile)
            profileOptions_.push_back(app->add_option("--profile", profile_,
                                                      "the stored profile N (from 1); default: "
                                                      "the current profile")
                                          ->type_name("N"));
        if (takes & kTakesApply)
            applyOptions_.push_back(app->add_flag("--apply", ctx_.apply,
                                                  "apply the result to the mouse in the same run"));
        if (takes & kTakesJson) app->add_flag("--json", ctx_.json, "print the result as JSON");
        // The Leaf is heap-allocated, so the returned reference stays valid while more leaves are
        // added.
        leaves_.push_back(std::move(leaf));
        return *leaves_.back();
    }
    // A positional word; one that is not required may be left out at the end.
    void Word(Leaf& leaf, const char* name, const char* help, bool required = true) {
        // strings_ is a std::list, so this string keeps its address as more words are declared.
        // Both CLI11 and the lambda below hold on to it.
        std::string& value = strings_.emplace_back();
        CLI::Option* option = leaf.app->add_option(name, value, help)->type_name("");
        if (required) option->required();
        leaf.words.push_back([option, &value](std::vector<std::string>& out) {
            // An optional word left out adds nothing, not an empty string.
            if (option->count() > 0) out.push_back(value);
        });
    }
    // The words left at the end, one or more (or none when not required).
    void Rest(Leaf& leaf, const char* name, const char* help, bool required) {
        // Same reason as in Word: the list keeps each vector in place for the option and the
        // lambda that refer to it.
        std::vector<std::string>& values = vectors_.emplace_back();
        CLI::Option* option = leaf.app->add_option(name, values, help)->type_name("");
        if (required) option->required();
        leaf.words.push_back([&values](std::vector<std::string>& out) {
            out.insert(out.end(), values.begin(), values.end());
        });
    }

    // Follows the first parsed subcommand at each level down to the deepest one. It returns null
    // when that deepest app is not a leaf, such as the bare root.
    Leaf* Selected() {
        CLI::App* app = &app_;
        while (!app->get_subcommands().empty())
            app = app->get_subcommands().front();
        for (auto& leaf : leaves_)
            if (leaf->app == app) return leaf.get();
        return nullptr;
    }

    // Sums how often each option in the list appeared. Root and leaf copies count together, so
    // "--profile 1 set dpi --profile 2" gives 2.
    static size_t Given(const std::vector<CLI::Option*>& options) {
        size_t n = 0;
        for (const CLI::Option* o : options)
            n += o->count();
        return n;
    }

    // What CLI11 leaves to us: the values of the options and which command takes which.
    int Check(const Leaf& leaf) {
        // The order of these checks matters: the --file test reads ctx_.profileNumber, which only
        // the --profile check sets.
        const std::string& name = leaf.path;
        if (Given(profileOptions_) > 1) return UsageError("--profile is given twice");
        if (Given(profileOptions_) > 0) {
            // The root's --profile is in profileOptions_ too, so "--profile 2 config" is refused
            // here rather than ignored.
            if (!(leaf.takes & kTakesProfile)) return UsageError(name + " takes no --profile");
            const long n = WholeNumber(profile_, 1);
            // For example "--profile 0" makes WholeNumber return -1, and "--profile 1001" passes
            // WholeNumber but fails the bound; both end here.
            if (n < 0 || n > 1000) return UsageError("--profile takes a profile number from 1");
            ctx_.profileNumber = int(n);
        }
        if (Given(applyOptions_) > 0 && !(leaf.takes & kTakesApply))
            return UsageError(name + " takes no --apply");
        // modeOption_ belongs only to "set button", so count() is above zero only when that
        // command was parsed.
        if (modeOption_ && modeOption_->count() > 0) {
            const long m = WholeNumber(mode_, 1);
            if (m < 1 || m > 3) return UsageError("--mode takes a key mode from 1 to 3");
            ctx_.mode = int(m);
        }
        if (countOption_ && countOption_->count() > 0) {
            // A bad value leaves -1 in ctx_.count, and the test below turns that into a usage
            // error before any command runs.
            ctx_.count = WholeNumber(count_, 1);
            if (ctx_.count < 1) return UsageError("--count needs a number above 0");
        }
        if (fileOption_ && fileOption_->count() > 0) {
            // Reached with an explicit empty argument, as in --file "".
            if (ctx_.file.empty()) return UsageError("--file takes a profile file");
            if (ctx_.profileNumber) return UsageError("apply takes --profile or --file, not both");
        }
        return kExitOk;
    }

    // Builds the usage hint from the same deepest parsed subcommand that Selected uses. If parsing
    // failed inside "set dpi", the hint reads "velmarctl set dpi --help".
    int ParseFailure(const CLI::ParseError& e) {
        // The usage of the command that was being read, when one was.
        CLI::App* app = &app_;
        while (!app->get_subcommands().empty())
            app = app->get_subcommands().front();
        std::string path = "velmarctl";
        std::vector<std::string> names;
        // Walks parents up to the root, inserting at the front so the names end up in command
        // order.
        for (CLI::App* a = app; a && a != &app_; a = a->get_parent())
            names.insert(names.begin(), a->get_name());
        for (const std::string& n : names)
            path += " " + n;
        std::fprintf(stderr, "velmarctl: %s\nusage: see %s --help\n", e.what(), path.c_str());
        return kExitUsage;
    }

    Context& ctx_;
    CLI::App app_{"velmarctl: the Velmar mouse configurator for scripts", "velmarctl"};
    std::list<std::string> strings_;
    std::list<std::vector<std::string>> vectors_;
    std::deque<std::unique_ptr<Leaf>> leaves_;
    // The raw option texts; Check turns them into numbers, which CLI11 is never asked to do.
    std::string profile_, mode_, count_;
    std::vector<CLI::Option*> profileOptions_, applyOptions_;
    // These stay null until Build creates the one command that owns each option, so Check tests
    // them before use.
    CLI::Option* modeOption_ = nullptr;
    CLI::Option* countOption_ = nullptr;
    CLI::Option* fileOption_ = nullptr;
};

// Declares the root options first, then every command. The order of the Word and Rest calls within
// a leaf is the order its positional words are read in.
void CommandLine::Build() {
    app_.require_subcommand(1);
    app_.footer(
        "Every command prints its own words and options with --help (velmarctl set dpi --help).\n"
        "Exit status: 0 success, 1 failure or refusal (nothing is changed), 2 usage error.");
    app_.add_option("--dir", ctx_.dir,
                    "read cfg.ini and text.xml from DIR instead of the "
                    "program's folder")
        ->type_name("DIR");
    app_.add_option("--data", ctx_.data, "use DIR as the data folder")->type_name("DIR");
    app_.add_flag("--json", ctx_.json, "print the result as JSON");
    // The root copy of --profile is counted with the per-command copies, so it may come before the
    // command name.
    profileOptions_.push_back(
        app_.add_option("--profile", profile_,
                        "the stored profile N (from 1) that the command works on; default: the "
                        "current profile")
            ->type_name("N"));
    applyOptions_.push_back(
        app_.add_flag("--apply", ctx_.apply, "an editing command applies its result to the mouse"));

    // The reading commands.
    Command(&app_, "config", "the options and the sensor table", RunConfig, kTakesJson);
    Command(&app_, "texts", "the text table from text.xml", RunTexts, kTakesJson);
    {
        Leaf& profiles = Command(&app_, "profiles",
                                 "the stored profiles, with the functions of their buttons and "
                                 "the key matrices they give",
                                 RunProfiles, kTakesJson);
        // "profiles" runs on its own or with one of init and reset; require_subcommand(0, 1)
        // allows both.
        profiles.app->require_subcommand(0, 1);
        Command(profiles.app, "init", "store the five default profiles when none are stored",
                RunProfilesInit, 0);
        // Its path reads "profiles reset", yet it runs the same RunReset as the top-level "reset".
        Leaf& reset =
            Command(profiles.app, "reset", "return profile N to its defaults (as reset N)",
                    RunReset, kTakesApply | kTakesJson);
        Word(reset, "N", "the profile, from 1");
    }
    Command(&app_, "macros", "the stored macros, their events and device buffers", RunMacros,
            kTakesJson);
    Command(&app_, "devices", "how many mice are attached, whether one is accepted", RunDevices,
            kTakesJson);
    Command(&app_, "info", "the mouse's general data block, decoded", RunInfo, kTakesJson);
    {
        Leaf& watch =
            Command(&app_, "watch", "the mouse's events (message 2027), arrivals and removals",
                    RunWatch, kTakesJson);
        // Only watch has --count, so countOption_ is set exactly once.
        countOption_ =
            watch.app->add_option("--count", count_, "end after N of them")->type_name("N");
    }
    {
        Leaf& apply = Command(&app_, "apply",
                              "write a stored profile (default: the current one), or the profile "
                              "of a profile file, into the mouse",
                              RunApply, kTakesProfile | kTakesJson);
        // --file writes straight into ctx_.file; Check refuses an empty value and refuses the mix
        // with --profile.
        fileOption_ =
            apply.app->add_option("--file", ctx_.file, "the profile file F")->type_name("F");
    }
    {
        Leaf& out = Command(&app_, "export",
                            "write a stored profile and its macros into a profile file (.cjg), "
                            "or as JSON with --json or a .json name (- for standard output)",
                            RunExport, kTakesProfile | kTakesJson);
        Word(out, "FILE", "the profile file");
        Leaf& in = Command(&app_, "import",
                           "read a profile file (.cjg, or JSON with --json or a .json name; - for "
                           "standard input) into a stored profile, and save",
                           RunImport, kEditing);
        Word(in, "FILE", "the profile file");
    }
    {
        Leaf& report =
            Command(&app_, "report", "the mouse's nodes, permissions and general block, to send us",
                    RunReport, 0);
        // The optional FILE adds nothing to ctx_.args when left out.
        Word(report, "FILE", "where the report goes (default: standard output)", false);
    }

    // The editing commands of a stored profile.
    CLI::App* set = Group(&app_, "set", "change a setting of a stored profile");
    {
        Leaf& dpi = Command(set, "dpi", "a DPI stage's resolution, snapped to the sensor's list",
                            RunSetDpi, kEditing);
        Word(dpi, "STAGE", "the DPI stage, from 1");
        Word(dpi, "DPI", "X, or X:Y with separate X and Y resolutions (sensors that have them)");
        Leaf& stages = Command(set, "stages", "how many DPI stages are on: the first COUNT",
                               RunSetStages, kEditing);
        Word(stages, "COUNT", "from 1 to the mouse's number of stages");
        Leaf& stage =
            Command(set, "stage", "switch one DPI stage on or off", RunSetStage, kEditing);
        Word(stage, "STAGE", "the DPI stage, from 1");
        Word(stage, "STATE", "on or off");
        Leaf& colour = Command(set, "colour", "a DPI stage's colour", RunSetColour, kEditing);
        // "color" reaches the same leaf as "colour".
        colour.app->alias("color");
        Word(colour, "STAGE", "the DPI stage, from 1");
        Word(colour, "RRGGBB", "the colour, such as ff8000 or #ff8000");
        Leaf& split = Command(set, "xy-split", "separate X and Y resolutions on or off",
                              RunSetXYSplit, kEditing);
        Word(split, "STATE", "on or off");
        Leaf& button = Command(set, "button",
                               "a button's function in a key mode (default: the profile's key "
                               "mode)",
                               RunSetButton, kEditing);
        modeOption_ =
            button.app->add_option("--mode", mode_, "the key mode M, 1 to 3")->type_name("M");
        Word(button, "B", "the button, from 1");
        // FUNCTION takes every word left, so forms such as "fire KEY SPEED COUNT" arrive as
        // separate words in ctx_.args after B.
        Rest(button, "FUNCTION",
             "left-click, right-click, middle-click, forward, back, dpi-up, dpi-down, dpi-cycle, "
             "triple-click, lighting-switch, off, key-mode-switch, media NAME, key COMBO, "
             "fire KEY SPEED COUNT, macro NAME, or a function code such as 0x01000011",
             true);
        Leaf& keyMode =
            Command(set, "key-mode", "the key mode the profile starts in", RunSetKeyMode, kEditing);
        Word(keyMode, "M", "the key mode, from 1");
        Leaf& rate =
            Command(set, "rate", "the report rate, one the sensor offers", RunSetRate, kEditing);
        Word(rate, "HZ", "such as 500 or 1000");
        Leaf& lighting =
            Command(set, "lighting", "the lighting mode and its options", RunSetLighting, kEditing);
        Word(lighting, "MODE", "steady, pulse, neon or fixed (or 1 to 4)");
        // Not required: "set lighting steady" alone gives ctx_.args just the mode.
        Rest(lighting, "OPTION=VALUE",
             "steady: brightness; pulse: cycle-time; neon: speed, level, effect and its "
             "cycle-time or brightness; fixed: duration, effect and its cycle-time or brightness",
             false);
        Leaf& speed =
            Command(set, "pointer-speed", "the pointer speed", RunSetPointerSpeed, kEditing);
        Word(speed, "N", "1, 2, 4, 6 ... 20");
        Leaf& lines = Command(set, "scroll-lines", "lines per wheel notch, or one screen",
                              RunSetScrollLines, kEditing);
        Word(lines, "LINES", "1 to 10, or screen");
        Leaf& doubleClick =
            Command(set, "double-click", "the double-click time", RunSetDoubleClick, kEditing);
        Word(doubleClick, "MS", "200 to 830 in steps of 70");
        Leaf& precision = Command(set, "precision", "enhanced pointer precision on or off",
                                  RunSetPrecision, kEditing);
        Word(precision, "STATE", "on or off");
    }

    // The stored profiles as a whole.
    {
        Leaf& use = Command(&app_, "use", "make stored profile N the current one", RunUse,
                            kTakesApply | kTakesJson);
        Word(use, "N", "the profile, from 1");
        Leaf& reset = Command(&app_, "reset", "return stored profile N to its defaults", RunReset,
                              kTakesApply | kTakesJson);
        Word(reset, "N", "the profile, from 1");
        Leaf& copy =
            Command(&app_, "copy", "copy stored profile FROM onto TO (TO keeps its identity)",
                    RunCopy, kTakesApply | kTakesJson);
        Word(copy, "FROM", "the profile copied, from 1");
        Word(copy, "TO", "the profile replaced, from 1");
    }

    // The stored macros.
    CLI::App* macro = Group(&app_, "macro", "make, change or delete a stored macro");
    {
        // No --profile here, so Check refuses it for every macro command.
        constexpr unsigned kMacroEdit = kTakesApply | kTakesJson;
        Leaf& add = Command(macro, "new", "a new macro, with its events when given", RunMacroNew,
                            kMacroEdit);
        Word(add, "NAME", "up to 19 characters, unlike every other macro's name");
        // Without events, "macro new NAME" passes just the name.
        Rest(add, "EVENTS", "such as \"a down, 50ms, a up\"", false);
        Leaf& rename =
            Command(macro, "rename", "give a macro another name", RunMacroRename, kMacroEdit);
        Word(rename, "NAME", "the macro");
        Word(rename, "NEW", "its new name");
        Leaf& remove = Command(macro, "delete",
                               "delete a macro; the buttons that ran it get their default "
                               "functions",
                               RunMacroDelete, kMacroEdit);
        Word(remove, "NAME", "the macro");
        Leaf& loop = Command(macro, "loop", "how a macro repeats", RunMacroLoop, kMacroEdit);
        Word(loop, "NAME", "the macro");
        Word(loop, "HOW", "until-pressed, while-held, or a count from 1 to 65535");
        Leaf& events = Command(macro, "events", "a macro's events, replaced whole", RunMacroEvents,
                               kMacroEdit);
        Word(events, "NAME", "the macro");
        Rest(events, "EVENTS",
             "KEY down, KEY up and pauses such as 50ms, separated by commas: "
             "\"ctrl down, 20ms, c down, c up, ctrl up\"",
             true);
    }
}

}  // namespace

// The handler is installed before parsing, so any message box raised by a command is printed to
// stderr instead of shown.
int Main(int argc, char** argv) {
    // Message boxes go to stderr as "Title: text"; names and texts from files in them never
    // bring their control characters to the terminal.
    platform::SetMessageBoxHandler(
        [](const std::u16string& text, const std::u16string& title, platform::MessageIcon) {
            // Title and text both pass through Printable before printing; the text call adds a
            // second argument of true.
            const std::string line = Printable(title) + ": " + Printable(text, true) + "\n";
            std::fputs(line.c_str(), stderr);
        });
    // ctx lives in this frame for the whole run, and CommandLine binds its options to ctx's fields
    // by reference.
    Context ctx;
    CommandLine commandLine(ctx);
    return commandLine.Run(argc, argv);
}

}  // namespace velmar::cli
