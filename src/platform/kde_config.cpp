/*
 * Reads and edits KDE-style configuration files, keeping each file as a list of raw lines. Each
 * line is tagged with the index of the group section it falls under, so Set can rewrite or insert
 * single lines while Text writes every other line back unchanged. Parse builds the lines and
 * sections. Get and Set both go through FindEntry, which scans from the end so that the last
 * matching entry wins. Values are unescaped on read and escaped on write with matching escape
 * sets. ReadKdeSetting reuses one object for each file it tries and relies on Load to empty it
 * first.
 */
#include "platform/kde_config.h"

#include <cstdlib>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/paths.h"

namespace velmar::platform {

namespace {

// 16 << 20 is 16,777,216 bytes. It is the most ReadFileHead is asked for and the largest file Load
// accepts.
constexpr size_t kMaxFileSize = 16u << 20;

// Strips only spaces, tabs and carriage returns, so a CRLF file compares and reads like an LF one.
// The stored lines keep their '\r'.
std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Resolves \s \t \n \r \\ and \xNN; an unknown escape keeps its character.
std::string Unescape(std::string_view s) {
    std::string out;
    // A backslash that ends the text has nothing to escape and is copied as is. Otherwise the
    // character after it is consumed here; for example "a\sb" gives "a b".
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        switch (c) {
            case 's':
                out += ' ';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'x':
                // Both digits must exist and be hex: "\x2f" gives 2 * 16 + 15 = 47. "\xg" keeps
                // the 'x' and copies the 'g' as ordinary text.
                if (i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
                    out += char(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
                    i += 2;
                } else {
                    out += c;
                }
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::string Hex(unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    return std::string("\\x") + digits[c >> 4] + digits[c & 15];
}

// Escapes a value so that Get returns it unchanged. Backslashes are doubled so they are not taken
// as escapes, control bytes become \xNN, and bytes from 0x80 up pass through, keeping UTF-8
// intact. Only a space at either end becomes "\s": "  a" is written "\s a", which Get neither
// trims nor misreads and unescapes back to "  a".
std::string EscapeValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == ' ' && (i == 0 || i + 1 == value.size())) {
            out += "\\s";  // a blank at either end would be trimmed away
        } else if (c < 0x20 || c == 0x7f) {
            out += Hex(c);
        } else {
            out += char(c);
        }
    }
    return out;
}

// A group line's names; false when the line is not a well-formed one. A final "[$i]" locks the
// group rather than naming one.
bool ParseGroupLine(std::string_view line, KdeGroup* group, bool* locked) {
    group->clear();
    *locked = false;
    size_t at = 0;
    while (at < line.size()) {
        if (line[at] != '[') return false;
        const size_t close = line.find(']', at + 1);
        if (close == std::string_view::npos) return false;
        const std::string_view raw = line.substr(at + 1, close - at - 1);
        at = close + 1;
        // "[$i]" locks the group only when it is the last bracket and follows at least one name.
        // Alone or in the middle, it is kept as a group named "$i".
        if (raw == "$i" && at == line.size() && !group->empty()) {
            *locked = true;
            break;
        }
        group->push_back(Unescape(raw));
    }
    return !group->empty();
}

// An entry line's key and whether it matches the key asked for: "Key", or "Key" with options
// such as "[$i]" or "[$e]", but not a translation such as "Key[de]".
bool EntryMatches(std::string_view line, std::string_view key, bool* locked) {
    // The key is the trimmed text before the first '=', and an option part begins at its first
    // '['. "Key[$i]=1" matches and locks, "Key[$e][$i]" is read one bracket at a time, and
    // "Key[de]" fails because its bracket does not start with '$'.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view rawKey = Trim(line.substr(0, eq));
    const size_t bracket = rawKey.find('[');
    if (rawKey.substr(0, bracket) != key) return false;
    *locked = false;
    if (bracket == std::string_view::npos) return true;
    std::string_view options = rawKey.substr(bracket);
    while (!options.empty()) {
        const size_t close = options.find(']');
        if (options[0] != '[' || close == std::string_view::npos || close < 2 || options[1] != '$')
            return false;
        if (options.substr(2, close - 2).find('i') != std::string_view::npos) *locked = true;
        options.remove_prefix(close + 1);
    }
    return true;
}

}  // namespace

// '[' and ']' become \xNN, so that when ParseGroupLine reads the name back it cannot end its
// bracket early. Bytes from 0x80 up are copied unchanged.
std::string EscapeKdeGroupName(std::string_view name) {
    std::string out;
    for (char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '[' || c == ']' || c < 0x20 || c == 0x7f) {
            out += Hex(c);
        } else {
            out += ch;
        }
    }
    return out;
}

// Parse({}) empties the lines, sections and changed flag first, so every return, failure included,
// leaves nothing from an earlier load. A missing file gives true and an empty object, so Set
// followed by Save creates the file.
bool KdeConfigFile::Load(const std::string& path) {
    Parse({});
    const FileRead file = ReadFileHead(path, kMaxFileSize);
    if (file.missing()) return true;
    // A file larger than any settings file is not one: it is neither read nor replaced.
    if (!file.ok() || file.size > kMaxFileSize) return false;
    Parse(file.bytes);
    return true;
}

// Keeps every physical line, group lines included, with the index of the section in force; lines
// before the first well-formed group line get -1. Text ending in '\n' yields no empty last line,
// and Text adds '\n' after each line. So "a\n" round-trips exactly, while "a" comes back as "a\n".
void KdeConfigFile::Parse(std::string_view text) {
    lines_.clear();
    sections_.clear();
    changed_ = false;
    int section = -1;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const std::string_view trimmed = Trim(line);
        if (!trimmed.empty() && trimmed[0] == '[') {
            Section s;
            // A malformed group line is passed over, as the desktop does: what follows stays
            // in the group before it.
            if (ParseGroupLine(trimmed, &s.group, &s.locked)) {
                sections_.push_back(std::move(s));
                section = int(sections_.size()) - 1;
            }
        }
        lines_.push_back({std::string(line), section});
    }
}

int KdeConfigFile::FindEntry(const KdeGroup& group, std::string_view key, bool* locked) const {
    // Scans from the last line back, so among repeated entries or repeated groups the last one is
    // found first. Lines with section -1 belong only to the empty group.
    for (int i = int(lines_.size()) - 1; i >= 0; --i) {
        const Line& line = lines_[size_t(i)];
        const bool inGroup =
            line.section < 0 ? group.empty() : sections_[size_t(line.section)].group == group;
        if (!inGroup) continue;
        const std::string_view text = Trim(line.text);
        if (text.empty() || text[0] == '#' || text[0] == '[') continue;
        bool entryLocked = false;
        if (EntryMatches(text, key, &entryLocked)) {
            *locked = entryLocked || (line.section >= 0 && sections_[size_t(line.section)].locked);
            return i;
        }
    }
    return -1;
}

std::optional<std::string> KdeConfigFile::Get(const KdeGroup& group, std::string_view key) const {
    bool locked = false;
    const int i = FindEntry(group, key, &locked);
    if (i < 0) return std::nullopt;
    const std::string_view text = Trim(lines_[size_t(i)].text);
    // FindEntry returns only lines that contain '=', so find never gives npos here. The value is
    // trimmed before it is unescaped, so "Key = a\s" gives "a ".
    return Unescape(Trim(text.substr(text.find('=') + 1)));
}

bool KdeConfigFile::Set(const KdeGroup& group, std::string_view key, std::string_view value) {
    bool locked = false;
    const int found = FindEntry(group, key, &locked);
    if (found >= 0) {
        if (locked) return false;
        // Compares the resolved value. A line such as "K=a\sb" asked to hold "a b" is left as
        // written, and the file is not marked changed.
        if (Get(group, key) == value) return true;
        Line& line = lines_[size_t(found)];
        const std::string_view text = Trim(line.text);
        line.text = std::string(Trim(text.substr(0, text.find('=')))) + "=" + EscapeValue(value);
        changed_ = true;
        return true;
    }

    const std::string entry = std::string(key) + "=" + EscapeValue(value);
    // The group's last section: the entry goes after its last line that is not blank.
    int section = -1;
    for (int s = int(sections_.size()) - 1; s >= 0 && !group.empty(); --s)
        if (sections_[size_t(s)].group == group) {
            section = s;
            break;
        }
    if (section >= 0 || group.empty()) {
        if (section >= 0 && sections_[size_t(section)].locked) return false;
        int last = -1;
        for (int i = 0; i < int(lines_.size()); ++i)
            if (lines_[size_t(i)].section == section) {
                const std::string_view text = Trim(lines_[size_t(i)].text);
                if (!text.empty()) last = i;
            }
        lines_.insert(lines_.begin() + (last + 1), Line{entry, section});
        changed_ = true;
        return true;
    }

    std::string header;
    for (const std::string& name : group)
        header += "[" + EscapeKdeGroupName(name) + "]";
    // A blank line separates the new group from what precedes it, unless the file is empty or
    // already ends blank. The blank line takes the last line's section, so it stays part of the
    // group before.
    if (!lines_.empty() && !Trim(lines_.back().text).empty())
        lines_.push_back({std::string(), lines_.back().section});
    sections_.push_back({group, false});
    const int added = int(sections_.size()) - 1;
    lines_.push_back({header, added});
    lines_.push_back({entry, added});
    changed_ = true;
    return true;
}

std::string KdeConfigFile::Text() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        out += '\n';
    }
    return out;
}

bool KdeConfigFile::Save(const std::string& path) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A file that is a link (kept in a dotfiles folder, say) is written where the link points.
    fs::path target = path;
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = resolved;
    }
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const std::string text = Text();
    return WriteFileAtomic(target.string(), text.data(), text.size());
}

std::vector<std::string> SystemConfigFolders() {
    std::vector<std::string> folders;
    // An unset or empty variable means "/etc/xdg". Empty and relative items are dropped and the
    // order is kept: "a::/usr/etc:/x" gives {"/usr/etc", "/x"}.
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = dirs && *dirs ? dirs : "/etc/xdg";
    while (!list.empty()) {
        const size_t colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        if (!folder.empty() && folder[0] == '/') folders.emplace_back(folder);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return folders;
}

std::optional<std::string> ReadKdeSetting(const std::string& userFolder,
                                          const std::vector<std::string>& systemFolders,
                                          const std::string& fileName, const KdeGroup& group,
                                          std::string_view key) {
    KdeConfigFile file;
    // Load gives false only for an unreadable file, which is then passed over. A missing file
    // loads empty, Get finds nothing, and the search goes on. The first file that has the entry
    // wins, even when its value is empty.
    if (file.Load(userFolder + "/" + fileName))
        if (auto value = file.Get(group, key)) return value;
    for (const std::string& folder : systemFolders)
        if (file.Load(folder + "/" + fileName))
            if (auto value = file.Get(group, key)) return value;
    return std::nullopt;
}

}  // namespace velmar::platform
