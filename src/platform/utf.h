#pragma once
// Conversions between the UTF-16 texts the program keeps and the UTF-8 of files, logs and
// terminals.
#include <string>
#include <string_view>

namespace velmar::platform {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD, one per bad byte.
std::u16string ToUtf16(std::string_view text);

// ASCII-only case folding, the comparison Windows uses for INI names and marker texts.
char16_t FoldAscii(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace velmar::platform
