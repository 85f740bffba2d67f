#pragma once
// Shared pieces of velmarctl: the parsed command line and output helpers.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmar::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Context {
    std::string dir;   // --dir: where cfg.ini and text.xml are read from; empty = beside the exe
    std::string data;  // --data: the data folder; empty = the program's own
    bool json = false;
    int profileNumber = 0;  // --profile N: 1-based position in the profile list; 0: the current
    int mode = 0;           // --mode M: key mode 1 to 3; 0: the profile's own
    bool apply = false;     // --apply: an editing command applies its result to the mouse
    std::string file;       // apply --file F
    long count = 0;         // watch --count N; 0: until interrupted
    std::vector<std::string> args;  // the command's words after its name
};

// Text from a file (a name, a text of text.xml, a value of cfg.ini) as it may be printed to a
// terminal: control characters (C0, DEL and C1) are shown as \xHH, so that no escape sequence
// of a crafted file reaches the terminal; every other character, letters beyond ASCII included,
// stays as it is. keepLineEnds keeps line feeds, for messages that are meant to span lines.
std::string Printable(std::u16string_view text, bool keepLineEnds = false);
std::string Printable(std::string_view utf8, bool keepLineEnds = false);

// Prints a usage error to stderr and gives kExitUsage.
int UsageError(const std::string& message);

// Writes the JSON document to stdout, indented, with a final line end.
void PrintJson(const nlohmann::ordered_json& doc);

// Applies --dir (before anything reads cfg.ini or text.xml).
void ApplyConfigFolder(const Context& ctx);

// The text file the program would load: text.<language>.xml for the Language setting or the
// languages of the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), else text.xml.
std::u16string ProgramTextFile();

// Why text.xml at path could not be loaded: "cannot read PATH: REASON", the reason told more
// plainly than the reader's status can (a link to nothing, a FIFO).
std::string TextFileProblem(const std::u16string& path);

// After LoadOptions, for the commands that rely on the mouse's password: false, with the reason
// on stderr, when PSD in cfg.ini is there but cannot be used (the mouse would go unchecked).
bool PasswordOptionUsable();

// Prints a failure ("velmarctl: message") to stderr and gives kExitFailure.
int Failure(const std::string& message);

// The parsed command line, as velmarctl runs it: the whole program but main().
int Main(int argc, char** argv);

}  // namespace velmar::cli
