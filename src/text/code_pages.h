#pragma once
// Character sets of 8-bit text files, named as IANA names them and numbered as Windows code
// pages, and their conversion to UTF-16.
#include <string>
#include <string_view>

namespace velmar {

constexpr int kCodePageUtf8 = 65001;

// The code page an IANA character-set name or alias stands for (letter case does not matter);
// every "utf-32..." name is 65005; 0 for a name the table lacks.
int CodePageForName(std::string_view name);

// The loose UTF-8 check: every byte with its high bit set begins a 2-, 3- or 4-byte sequence
// whose following bytes have their high bit set. Stops at the first zero byte.
bool LooksLikeUtf8(std::string_view bytes);

// Converts 8-bit text in the named character set to UTF-16, as the XML reader does for files
// without a UTF-16 byte-order mark. An empty or unknown name uses the locale's 8-bit set.
std::u16string DecodeCodePage(std::string_view bytes, std::string_view charset);

}  // namespace velmar
