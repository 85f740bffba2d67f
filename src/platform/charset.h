#pragma once
// 8-bit text in the character sets the C library converts (iconv), and the locale's own set.
#include <string>
#include <string_view>

namespace velmar::platform {

// Converts text in the named set (an iconv name such as "CP1252" or "EUC-JP") to UTF-16; a byte
// sequence the set does not define becomes U+FFFD. False, with out left as it was, when the C
// library does not know the set.
bool DecodeCharset(std::string_view bytes, const std::string& charset, std::u16string& out);

// The locale's 8-bit character set, or Windows-1252 when the locale gives nothing better (a
// UTF-8 or ASCII locale has no 8-bit set of its own).
const std::string& LocaleCharset();

// 8-bit text in the locale's set (Windows-1252 when the C library cannot convert that one).
std::u16string DecodeLocaleText(std::string_view bytes);

}  // namespace velmar::platform
