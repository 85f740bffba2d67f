#pragma once
// Conversions between the UTF-16 texts the program keeps and the UTF-8 of files, logs and
// terminals; the one UTF-8 decoder of the program.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmar::platform {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD, one per bad byte.
std::u16string ToUtf16(std::string_view text);

// UTF-8 to UTF-16 into out, which has room for bytes.size() units (never more are needed). Each
// byte that does not begin a well-formed sequence (overlong forms, surrogates and values past
// U+10FFFF are not) becomes `bad`. Gives the number of units written.
size_t DecodeUtf8(std::string_view bytes, char16_t* out, char16_t bad = u'\uFFFD');
// True when every byte belongs to a well-formed sequence.
bool IsUtf8(std::string_view bytes);
// The length in bytes of the longest head of the text whose UTF-16 form has at most maxUnits
// units and that ends between two characters; a malformed byte counts as one unit.
size_t Utf8HeadForUnits(std::string_view text, size_t maxUnits);
// The longest head of at most maxUnits units that does not end inside a surrogate pair.
std::u16string_view Utf16Head(std::u16string_view text, size_t maxUnits);

// ASCII-only case folding, the comparison Windows uses for INI names and marker texts.
char16_t FoldAscii(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
// A UTF-16 text against an ASCII one (a name such as "encoding").
bool EqualsNoCase(std::u16string_view a, std::string_view ascii);

}  // namespace velmar::platform
