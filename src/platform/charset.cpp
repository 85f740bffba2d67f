/*
 * Converts 8-bit text to UTF-16 through iconv, growing the output as needed and putting U+FFFD for
 * each byte the set does not define. The locale's set is looked up once and cached, and
 * DecodeLocaleText falls back to Windows-1252 when iconv cannot open it.
 */
#include "platform/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>

#include "platform/utf.h"

namespace velmar::platform {

bool DecodeCharset(std::string_view bytes, const std::string& charset, std::u16string& out) {
    // Little-endian UTF-16 is written without a byte-order mark, so each two output bytes land as
    // one char16_t.
    iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
    if (cd == iconv_t(-1)) return false;
    // Room for one unit a byte, and more on demand (a byte can give a surrogate pair).
    std::u16string wide(bytes.size() + 16, u'\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t produced = 0;
    for (;;) {
        char* o = reinterpret_cast<char*>(wide.data() + produced);
        // iconv counts room in bytes while produced counts UTF-16 units. The pointer is rebuilt
        // from produced on every pass because a resize may move the buffer.
        size_t outLeft = (wide.size() - produced) * 2;
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        produced = size_t(reinterpret_cast<char16_t*>(o) - wide.data());
        if (r != size_t(-1)) break;  // all of the input converted
        if (errno == E2BIG) {
            wide.resize(wide.size() + wide.size() / 2 + 16, u'\0');
        } else if (errno == EILSEQ || errno == EINVAL) {
            if (produced == wide.size()) wide.resize(wide.size() + 16, u'\0');
            wide[produced++] = u'\uFFFD';
            ++in;
            --inLeft;
            if (errno == EINVAL) break;  // a sequence cut short by the end
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            break;
        }
        if (inLeft == 0) break;
    }
    iconv_close(cd);
    wide.resize(produced);
    out = std::move(wide);
    return true;
}

const std::string& LocaleCharset() {
    static const std::string charset = [] {
        std::string fallback = "CP1252";
        // Read from the environment's LC_CTYPE on first call without touching the process locale;
        // the result is kept for every later call.
        locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0));
        if (!loc) return fallback;
        std::string codeset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
        if (codeset.empty() || EqualsNoCase(codeset, "UTF-8") ||
            EqualsNoCase(codeset, "ANSI_X3.4-1968") || EqualsNoCase(codeset, "ASCII"))
            return fallback;
        return codeset;
    }();
    return charset;
}

std::u16string DecodeLocaleText(std::string_view bytes) {
    std::u16string out;
    if (!DecodeCharset(bytes, LocaleCharset(), out)) DecodeCharset(bytes, "CP1252", out);
    return out;
}

}  // namespace velmar::platform
