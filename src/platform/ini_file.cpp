/*
 * Reads INI text. Raw bytes are decoded to UTF-16 by byte-order mark, by UTF-8 check or by locale
 * set, then split into sections of key/value entries kept in file order, duplicates included.
 * Lookups ignore case and see only the first section and first key of a name, and Overlay merges
 * another file under the same rule. Parse also records the first line that is not blank, a
 * comment, a header or key=value inside a section.
 */
#include "platform/ini_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/charset.h"
#include "platform/file_read.h"
#include "platform/utf.h"

namespace velmar::platform {

namespace {
// Line ends are not blanks here; Parse removes them when it splits lines.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// UTF-16 in either byte order or UTF-8 when a byte-order mark says so; without one, UTF-8 when
// the file is well-formed UTF-8, else 8-bit text in the locale's set.
std::u16string DecodeFile(std::string_view bytes) {
    const bool littleEndian =
        bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE;
    const bool bigEndian =
        bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF;
    if (littleEndian || bigEndian) {
        // Index of the low byte in each pair. The mark's two bytes are skipped and an odd last
        // byte is dropped, so FF FE 41 00 gives "A".
        const int low = littleEndian ? 0 : 1;
        std::u16string text;
        text.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += char16_t(uint8_t(bytes[i + low]) | (uint8_t(bytes[i + 1 - low]) << 8));
        return text;
    }
    if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB &&
        uint8_t(bytes[2]) == 0xBF)
        return ToUtf16(bytes.substr(3));
    return IsUtf8(bytes) ? ToUtf16(bytes) : DecodeLocaleText(bytes);
}
}  // namespace

int ParseLeadingInt(std::u16string_view text) {
    size_t i = 0;
    bool negative = false;
    // Digits accumulate in uint32_t and stop at the first non-digit, so "42px" gives 42 and "-12"
    // gives 0u - 12, read as -12. Text without digits gives 0, and no blanks are skipped before
    // the sign.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10u + uint32_t(text[i] - u'0');
    return static_cast<int>(negative ? 0u - value : value);
}

bool IniFile::Load(const std::u16string& path, FileRead* outcome) {
    // Sections are cleared even when the read fails. The bytes are dropped before the outcome is
    // handed back, so the caller gets only the status and reason.
    sections_.clear();
    FileRead read = ReadFileHead(ToUtf8(path), SIZE_MAX);
    if (read.ok()) Parse(read.bytes);
    read.bytes.clear();
    const bool ok = read.ok();
    if (outcome) *outcome = std::move(read);
    return ok;
}

void IniFile::Parse(std::string_view bytes) {
    sections_.clear();
    strayLine_ = 0;
    strayText_.clear();
    std::u16string text = DecodeFile(bytes);
    std::u16string_view rest = text;
    Section* current = nullptr;
    // Counts every line from 1, blank and comment lines included; 0 in strayLine_ means no stray
    // line was found.
    int number = 0;
    auto stray = [&](std::u16string_view line) {
        if (strayLine_ != 0) return;
        strayLine_ = number;
        strayText_ = line;
    };
    while (!rest.empty()) {
        size_t end = rest.find_first_of(u"\r\n");
        std::u16string_view line = Trim(rest.substr(0, end));
        // "\r\n" ends one line, as a lone "\r" or "\n" does.
        const bool crlf = end != std::u16string_view::npos && rest[end] == u'\r' &&
                          end + 1 < rest.size() && rest[end + 1] == u'\n';
        rest = end == std::u16string_view::npos ? std::u16string_view{}
                                                : rest.substr(end + (crlf ? 2 : 1));
        ++number;
        if (line.empty() || line.front() == u';') continue;
        if (line.front() == u'[') {
            size_t close = line.find(u']');
            std::u16string_view name =
                Trim(line.substr(1, close == std::u16string_view::npos ? line.npos : close - 1));
            sections_.push_back({std::u16string(name), {}});
            // current points into sections_ and is taken only after the push_back, so growth of
            // the vector never leaves it stale.
            current = &sections_.back();
            continue;
        }
        // The first '=' splits the line, so "url=a=b" has the value "a=b". Lines before any header
        // count as stray.
        size_t eq = line.find(u'=');
        if (!current || eq == std::u16string_view::npos) {
            stray(line);
            continue;
        }
        std::u16string_view value = Trim(line.substr(eq + 1));
        // One matching pair of quotes is removed: 'x' gives x, while "a' stays as it is.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        current->entries.push_back(
            {std::u16string(Trim(line.substr(0, eq))), std::u16string(value)});
    }
}

int IniFile::FirstStrayLine(std::u16string* text) const {
    if (text) *text = strayText_;
    return strayLine_;
}

const IniFile::Section* IniFile::FindSection(std::u16string_view name) const {
    for (const Section& s : sections_)
        if (EqualsNoCase(s.name, name)) return &s;
    return nullptr;
}

IniFile::Entry* IniFile::Section::FindEntry(std::u16string_view key) {
    for (Entry& e : entries)
        if (EqualsNoCase(e.key, key)) return &e;
    return nullptr;
}

// Sections new to this file are appended. Each key of top replaces the first same-named key here
// or is appended. For example, this [A] x=1 with top [a] X=2 x=3 leaves [A] x=2 and gives back {a,
// X}, in top's spelling.
std::vector<IniFile::KeyName> IniFile::Overlay(const IniFile& top) {
    std::vector<KeyName> taken;
    for (const Section& from : top.sections_) {
        // What a read of top sees: the first section of a name, the first key of a name in it.
        if (top.FindSection(from.name) != &from) continue;
        auto into = std::find_if(sections_.begin(), sections_.end(),
                                 [&](const Section& s) { return EqualsNoCase(s.name, from.name); });
        if (into == sections_.end()) into = sections_.insert(into, Section{from.name, {}});
        for (size_t i = 0; i < from.entries.size(); ++i) {
            const Entry& e = from.entries[i];
            if (std::any_of(from.entries.begin(), from.entries.begin() + i,
                            [&](const Entry& before) { return EqualsNoCase(before.key, e.key); }))
                continue;
            if (Entry* same = into->FindEntry(e.key))
                same->value = e.value;
            else
                into->entries.push_back(e);
            taken.push_back({from.name, e.key});
        }
    }
    return taken;
}

const std::u16string* IniFile::Find(std::u16string_view section, std::u16string_view key) const {
    // Only the first section of a name is searched.
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    for (const Entry& e : s->entries)
        if (EqualsNoCase(e.key, key)) return &e.value;
    return nullptr;
}

bool IniFile::HasKey(std::u16string_view section, std::u16string_view key) const {
    return Find(section, key) != nullptr;
}

int IniFile::GetInt(std::u16string_view section, std::u16string_view key, int defaultValue) const {
    const std::u16string* value = Find(section, key);
    // A key that is present but holds no digits gives 0, not defaultValue.
    return value ? ParseLeadingInt(*value) : defaultValue;
}

std::u16string IniFile::GetString(std::u16string_view section, std::u16string_view key,
                                  std::u16string_view defaultValue, size_t maxChars) const {
    const std::u16string* value = Find(section, key);
    std::u16string_view text = value ? std::u16string_view(*value) : defaultValue;
    // maxChars counts UTF-16 units and applies to defaultValue too. An empty value that is present
    // wins over the default.
    return std::u16string(text.substr(0, maxChars));
}

}  // namespace velmar::platform
