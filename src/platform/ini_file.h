#pragma once
// An initialisation-file reader with the semantics the options file was written for: section
// and key names match without regard to case, values are trimmed (and lose one pair of
// enclosing quotes), the integer reader takes an optional sign and the leading decimal digits
// and gives the default only when the key is missing, and string reads are cut at the length
// asked for. The first of several equal sections or keys wins. The file is read once.
#include <string>
#include <string_view>
#include <vector>

namespace velmar::platform {

struct FileRead;

class IniFile {
  public:
    // Reads and parses the file. False when it is missing or cannot be read; the object is then
    // empty, so every read gives its default. outcome, when given, tells which it was and why.
    bool Load(const std::u16string& path, FileRead* outcome = nullptr);
    // Parses file content: UTF-16 or UTF-8 with a byte-order mark; without one, UTF-8 when it is
    // well-formed, else the locale's 8-bit set (Windows-1252 in a UTF-8 locale).
    void Parse(std::string_view bytes);

    // The first line of the text that the reader passed over as neither blank, a comment, a
    // section line nor a key=value line inside a section: its number (counted from 1) and text.
    // 0 when there is none.
    int FirstStrayLine(std::u16string* text = nullptr) const;

    // A key of another file by its section and name, as that file spells them.
    struct KeyName {
        std::u16string section;
        std::u16string key;
    };
    // Lays top over this file key by key: every key that a read of top finds replaces the same
    // key here or, where this file lacks it, is added to its section (which is added when this
    // file has none of that name). Gives the keys taken from top, in top's order.
    std::vector<KeyName> Overlay(const IniFile& top);

    bool HasKey(std::u16string_view section, std::u16string_view key) const;
    int GetInt(std::u16string_view section, std::u16string_view key, int defaultValue) const;
    // At most maxChars characters of the value, or of the default when the key is missing.
    std::u16string GetString(std::u16string_view section, std::u16string_view key,
                             std::u16string_view defaultValue, size_t maxChars) const;

  private:
    struct Entry {
        std::u16string key;
        std::u16string value;
    };
    struct Section {
        std::u16string name;
        std::vector<Entry> entries;
        Entry* FindEntry(std::u16string_view key);
    };
    const std::u16string* Find(std::u16string_view section, std::u16string_view key) const;
    const Section* FindSection(std::u16string_view name) const;

    std::vector<Section> sections_;
    int strayLine_ = 0;
    std::u16string strayText_;
};

// The integer conversion of the reader: optional sign, then decimal digits up to the first
// other character; no digits gives 0. Wraps like a 32-bit integer.
int ParseLeadingInt(std::u16string_view text);

}  // namespace velmar::platform
