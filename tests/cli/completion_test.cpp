// The bash completion offers every command, sub-command and option that the program's own
// --help names, at every level, and the words the editing commands take.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <sstream>

#include "cli/cli_run.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

// The bash completion script that ships with the sources, which Complete loads.
const std::string kCompletion = std::string(VELMAR_SOURCE_DIR) + "/data/completion/velmarctl";

// Names gathered from one --help page; commands include aliases, and both lists keep help-page
// order.
struct Help {
    std::vector<std::string> commands;  // names and aliases of the sub-commands
    std::vector<std::string> options;   // --name
};

// The sections of CLI11's help: "Subcommands:" and "Options:" with one entry per line, its
// names in the first column.
Help ParseHelp(const std::string& text) {
    Help help;
    std::istringstream lines(text);
    std::string line, section;
    while (std::getline(lines, line)) {
        // An empty or unindented line starts a new section, and the indented lines after it belong
        // to that section.
        if (line.empty() || line[0] != ' ') {
            section = line;
            continue;
        }
        const size_t start = line.find_first_not_of(' ');
        // The first column ends at the first double space. When there is none, find returns npos
        // and substr takes the rest of the line.
        const size_t end = line.find("  ", start);
        const std::string column = line.substr(start, end - start);
        std::string name;
        std::istringstream names(column);
        // Several names in one column are separated by commas; for example "-h,--help" yields "-h"
        // and "--help".
        while (std::getline(names, name, ',')) {
            name.erase(0, name.find_first_not_of(' '));
            // Keeps only the part before the first space, which drops a value placeholder that
            // follows an option.
            name = name.substr(0, name.find(' '));
            if (section == "Subcommands:") help.commands.push_back(name);
            // Short options are skipped; only names starting with "--" are collected.
            if (section == "Options:" && name.rfind("--", 0) == 0) help.options.push_back(name);
        }
    }
    return help;
}

// What a Tab after the words offers (the last word is the one being completed).
std::set<std::string> Complete(std::vector<std::string> words) {
    // COMP_WORDS must begin with the program's own name, so it is put in front of the words.
    words.insert(words.begin(), (BinDir() / "velmarctl").string());
    // Inside bash -c, $0 is "completion" and $1 is the script. After the shift, the remaining
    // arguments become COMP_WORDS, with the last one as the word being completed, and each reply
    // is printed on its own line.
    std::vector<std::string> args = {
        "-c",
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _velmarctl; "
        "printf '%s\\n' \"${COMPREPLY[@]}\"",
        "completion", kCompletion};
    args.insert(args.end(), words.begin(), words.end());
    const ProgramResult r = RunProgram("/bin/bash", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> offered;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) offered.insert(line);
    return offered;
}

TEST(Completion, OffersEveryCommandAndOptionOfTheHelp) {
    // A breadth-first walk over command paths, starting with velmarctl alone, that reads each
    // level's --help.
    std::deque<std::vector<std::string>> paths = {{}};
    int commands = 0;
    while (!paths.empty()) {
        const std::vector<std::string> path = paths.front();
        paths.pop_front();
        std::vector<std::string> args = path;
        args.push_back("--help");
        const ProgramResult r = RunVelmarctl(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Help help = ParseHelp(r.out);
        std::string where = "velmarctl";
        for (const std::string& p : path)
            where += " " + p;
        SCOPED_TRACE(where);
        ASSERT_FALSE(help.options.empty()) << r.out;
        std::vector<std::string> words = path;
        // Completing "--" must offer every long option of this level.
        words.push_back("--");
        const std::set<std::string> options = Complete(words);
        for (const std::string& option : help.options)
            EXPECT_TRUE(options.count(option)) << option << " is not completed";
        // A leaf command has no subcommands, so no walk continues below it.
        if (help.commands.empty()) continue;
        // An empty last word asks for the subcommands of this level, and each one, alias included,
        // is queued for its own help page.
        words.back() = "";
        const std::set<std::string> offered = Complete(words);
        for (const std::string& command : help.commands) {
            EXPECT_TRUE(offered.count(command)) << command << " is not completed";
            std::vector<std::string> next = path;
            next.push_back(command);
            paths.push_back(next);
            ++commands;
        }
    }
    // The count includes aliases and every level, so more than 30 shows that the walk went below
    // the top level.
    EXPECT_GT(commands, 30);  // the walk reached the nested commands
}

TEST(Completion, OffersTheWordsOfTheEditingCommands) {
    // Each case checks only that the listed words are offered; other offered words are allowed.
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> offered;
    } cases[] = {
        {{"ex"}, {"export"}},
        {{"apply", "--p"}, {"--profile"}},
        {{"set", "button", "4", ""},
         {"left-click", "key", "fire", "macro", "media", "key-mode-switch"}},
        {{"set", "button", "4", "media", "vol"}, {"volume-up", "volume-down"}},
        {{"--profile", "2", "set", "stage", "3", "o"}, {"on", "off"}},
        {{"set", "lighting", ""}, {"steady", "pulse", "neon", "fixed"}},
        {{"set", "scroll-lines", "s"}, {"screen"}},
        {{"macro", "loop", "Dash", "w"}, {"while-held"}},
        {{"set", "button", "4", "--m"}, {"--mode"}},
    };
    for (const auto& c : cases) {
        const std::set<std::string> offered = Complete(c.words);
        for (const std::string& word : c.offered)
            EXPECT_TRUE(offered.count(word)) << word << " after " << c.words.size() << " words";
    }
}

}  // namespace
}  // namespace velmar::test
