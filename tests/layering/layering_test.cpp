// Holds the tree's layering: each folder may include only itself and the folders below it, and
// Qt headers appear only in the GUI, the menu library and the programs around the product
// (tools, benchmarks, tests). A failure names the file and the include.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir = VELMAR_SOURCE_DIR;

// Every folder of the product with the folders it may include besides itself. Includes are
// written from the source root ("model/profile.h", "gui/dialogs/message_dialog.h") or, for the
// library interfaces, as "abi/...". Lowest first.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"plugins/abi", {}},
    {"src/platform", {"plugins/abi"}},
    {"src/config", {"plugins/abi", "src/platform"}},
    {"src/text", {"plugins/abi", "src/platform", "src/config"}},
    {"src/model", {"plugins/abi", "src/platform", "src/config", "src/text"}},
    {"src/store", {"plugins/abi", "src/platform", "src/config", "src/text", "src/model"}},
    {"src/device",
     {"plugins/abi", "src/platform", "src/config", "src/text", "src/model", "src/store"}},
    {"src/cli",
     {"plugins/abi", "src/platform", "src/config", "src/text", "src/model", "src/store",
      "src/device"}},
    {"src/gui/platform",
     {"plugins/abi", "src/platform", "src/config", "src/text", "src/model", "src/store",
      "src/device"}},
    {"src/gui/controls",
     {"plugins/abi", "src/platform", "src/config", "src/text", "src/model", "src/store",
      "src/device", "src/gui/platform"}},
    {"src/gui/dialogs",
     {"plugins/abi", "src/platform", "src/config", "src/text", "src/model", "src/store",
      "src/device", "src/gui/platform", "src/gui/controls"}},
    {"src/gui/pages",
     {"plugins/abi", "src/platform", "src/config", "src/text", "src/model", "src/store",
      "src/device", "src/gui/platform", "src/gui/controls", "src/gui/dialogs"}},
    {"src/gui/windows",
     {"plugins/abi", "src/platform", "src/config", "src/text", "src/model", "src/store",
      "src/device", "src/gui/platform", "src/gui/controls", "src/gui/dialogs", "src/gui/pages"}},
    {"src/gui/app",
     {"plugins/abi", "src/platform", "src/config", "src/text", "src/model", "src/store",
      "src/device", "src/gui/platform", "src/gui/controls", "src/gui/dialogs", "src/gui/pages",
      "src/gui/windows"}},
    // The run-time libraries see only their interfaces; velmar-sim, the simulated mouse's
    // command-line tool beside its library, decodes what it shows with the core.
    {"plugins/lowerdev", {"plugins/abi"}},
    {"plugins/menuex", {"plugins/abi"}},
    {"plugins/lowerdev-sim",
     {"plugins/abi", "src/platform", "src/config", "src/text", "src/model", "src/store",
      "src/device"}},
};

// Where Qt headers may appear: the GUI, the menu library, and the window message that crosses
// from the menu library to the program (both of its sides are Qt code).
bool QtAllowed(const std::string& file) {
    return file.starts_with("src/gui/") || file.starts_with("plugins/menuex/") ||
           file == "plugins/abi/message_event.h";
}

// The folder of kAllowed that holds a file, or "" for none.
std::string FolderOf(const std::string& file) {
    std::string best;
    for (const auto& [folder, _] : kAllowed)
        if (file.starts_with(folder + "/") && folder.size() > best.size()) best = folder;
    return best;
}

// The folder an include names: "abi/x.h" is the interfaces, "gui/<part>/x.h" a GUI part,
// "<name>/x.h" a core folder; a bare name is a file beside the includer.
std::string TargetOf(const std::string& include, const std::string& includer) {
    if (include.starts_with("abi/")) return "plugins/abi";
    const auto slash = include.find('/');
    if (slash == std::string::npos) return FolderOf(includer);
    if (include.starts_with("gui/")) {
        const auto second = include.find('/', 4);
        return second == std::string::npos ? "src/gui" : "src/" + include.substr(0, second);
    }
    return "src/" + include.substr(0, slash);
}

struct Finding {
    std::string file;
    int line;
    std::string include;
    std::string why;
};

std::vector<Finding> Check(const fs::path& root) {
    static const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    static const std::regex angled(R"re(^\s*#\s*include\s*<(Q[A-Za-z0-9_/]*)(\.h)?>)re");
    std::vector<Finding> findings;
    for (const char* top : {"src", "plugins"}) {
        if (!fs::exists(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            const std::string folder = FolderOf(file);
            if (folder.empty()) {
                findings.push_back({file, 0, "", "is in no folder of the layering table"});
                continue;
            }
            std::ifstream in(entry.path());
            std::string text;
            int line = 0;
            while (std::getline(in, text)) {
                ++line;
                std::smatch m;
                if (std::regex_search(text, m, angled) && !QtAllowed(file))
                    findings.push_back({file, line, "<" + m[1].str() + ">",
                                        "a Qt header outside the GUI and the menu library"});
                if (!std::regex_search(text, m, quoted)) continue;
                const std::string include = m[1];
                const std::string target = TargetOf(include, file);
                if (target == folder || kAllowed.at(folder).contains(target)) continue;
                findings.push_back({file, line, "\"" + include + "\"",
                                    kAllowed.contains(target) ? "reaches up into " + target
                                                              : "names no known folder"});
            }
        }
    }
    std::sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    return findings;
}

std::string Describe(const std::vector<Finding>& findings) {
    std::string out;
    for (const Finding& f : findings)
        out += f.file + ":" + std::to_string(f.line) + ": " + f.include + " " + f.why + "\n";
    return out;
}

TEST(LayeringTest, EveryIncludePointsDownwardsAndQtStaysInTheGui) {
    const auto findings = Check(kSourceDir);
    EXPECT_TRUE(findings.empty()) << Describe(findings);
}

// The check itself, on a small tree with one fault of each kind.
TEST(LayeringTest, ReportsUpwardIncludesQtInTheCoreAndStrayFiles) {
    const fs::path root =
        fs::temp_directory_path() / ("velmar_layering_" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto write = [&](const std::string& name, const std::string& text) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    };
    write("src/model/ok.cpp",
          "#include \"model/ok.h\"\n#include \"platform/utf.h\"\n#include <vector>\n");
    write("src/model/up.cpp", "#include \"device/apply.h\"\n");
    write("src/platform/qt.cpp", "#include <QString>\n");
    write("src/gui/controls/up.h",
          "  #  include \"gui/windows/main_window.h\"\n#include <QWidget>\n");
    write("src/gui/pages/ok.h", "#include \"gui/dialogs/message_dialog.h\"\n");
    write("plugins/lowerdev/core.cpp",
          "#include \"abi/lowerdev_abi.h\"\n#include \"model/profile.h\"\n");
    write("src/elsewhere/x.cpp", "\n");
    const std::string report = Describe(Check(root));
    fs::remove_all(root);
    EXPECT_EQ(
        report,
        "plugins/lowerdev/core.cpp:2: \"model/profile.h\" reaches up into src/model\n"
        "src/elsewhere/x.cpp:0:  is in no folder of the layering table\n"
        "src/gui/controls/up.h:1: \"gui/windows/main_window.h\" reaches up into src/gui/windows\n"
        "src/model/up.cpp:1: \"device/apply.h\" reaches up into src/device\n"
        "src/platform/qt.cpp:1: <QString> a Qt header outside the GUI and the menu library\n")
        << report;
}

}  // namespace
