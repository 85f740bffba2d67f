#pragma once
// The configuration files of KDE Plasma (kdeglobals, kcminputrc): "[Group]" lines, nested groups
// as a row of them ("[Libinput][9610][4103][Name]"), "key=value" entries, '#' comments. A file
// is read whole; single entries are changed in place or added to their group, and every other
// line, comments and layout included, is written back as it was.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::platform {

// A group's names, outermost first; empty for the entries before the first group line.
using KdeGroup = std::vector<std::string>;

class KdeConfigFile {
  public:
    // Reads the file. A missing file counts as an empty one; false when it exists but cannot be
    // read, and the object is then empty.
    bool Load(const std::string& path);
    void Parse(std::string_view text);

    // The entry's value with its escapes (\s \t \n \r \\ \xNN) resolved; when a group or key
    // occurs more than once, the last one counts, as for the desktop.
    std::optional<std::string> Get(const KdeGroup& group, std::string_view key) const;
    // Sets the entry: its last line is rewritten, or a line is added at the end of the group's
    // last section, or a new section is added at the end of the file. Locked entries and groups
    // ("[$i]") are left alone and give false.
    bool Set(const KdeGroup& group, std::string_view key, std::string_view value);
    bool Changed() const { return changed_; }

    std::string Text() const;
    // Replaces the file atomically with Text(), making its folder when needed.
    bool Save(const std::string& path) const;

  private:
    struct Line {
        std::string text;
        int section;  // index into sections_, -1 before the first group line
    };
    struct Section {
        KdeGroup group;
        bool locked;
    };
    // The line of the key's last entry in the group, or -1.
    int FindEntry(const KdeGroup& group, std::string_view key, bool* locked) const;

    std::vector<Line> lines_;
    std::vector<Section> sections_;
    bool changed_ = false;
};

// The system's configuration folders, most important first ($XDG_CONFIG_DIRS, else /etc/xdg); no
// final '/'. The user's is UserConfigFolder (platform/paths.h).
std::vector<std::string> SystemConfigFolders();

// An entry as the desktop sees it: from the user's file, else from the first system folder's
// file that has it.
std::optional<std::string> ReadKdeSetting(const std::string& userFolder,
                                          const std::vector<std::string>& systemFolders,
                                          const std::string& fileName, const KdeGroup& group,
                                          std::string_view key);

// A group name as a group line writes it: '[', ']', '\' and control characters escaped.
std::string EscapeKdeGroupName(std::string_view name);

}  // namespace velmar::platform
