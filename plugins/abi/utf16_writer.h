#pragma once
// Writes one code point as UTF-16: one unit up to U+FFFF, a surrogate pair above. A value that
// is no character (a surrogate code point, or past U+10FFFF) is written as U+FFFD. Shared by the
// program and the libraries it loads; needs nothing but the language.
#include <cstddef>

namespace velmar::utf16 {

constexpr char16_t kReplacement = u'\uFFFD';

// The code point as it is written: cp itself, or U+FFFD for a value that is no character.
constexpr char32_t Checked(char32_t cp) {
    return cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? char32_t(kReplacement) : cp;
}

// The units Write gives for cp: 1 or 2.
constexpr size_t Length(char32_t cp) {
    return Checked(cp) >= 0x10000 ? 2 : 1;
}

// Writes cp at out, which has room for Length(cp) units, and gives the number written.
constexpr size_t Write(char32_t cp, char16_t* out) {
    cp = Checked(cp);
    if (cp < 0x10000) {
        out[0] = char16_t(cp);
        return 1;
    }
    cp -= 0x10000;
    out[0] = char16_t(0xD800 + (cp >> 10));
    out[1] = char16_t(0xDC00 + (cp & 0x3FF));
    return 2;
}

// Appends cp to a string of char16_t (std::u16string or anything with push_back).
template <class String>
void Append(String& s, char32_t cp) {
    char16_t units[2];
    const size_t n = Write(cp, units);
    for (size_t i = 0; i < n; ++i)
        s.push_back(units[i]);
}

// Copies a zero-terminated text of code points into out, which has room for `room` units,
// keeping the zero: as many whole characters as fit (a surrogate pair is never cut in two).
// Gives the units written before the zero. room 0 writes nothing.
template <class CodePoint>
size_t CopyTerminated(const CodePoint* text, char16_t* out, size_t room) {
    if (room == 0) return 0;
    size_t n = 0;
    for (; text && *text; ++text) {
        const char32_t cp = char32_t(*text);
        if (n + Length(cp) >= room) break;
        n += Write(cp, out + n);
    }
    out[n] = 0;
    return n;
}

}  // namespace velmar::utf16
