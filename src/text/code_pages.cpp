#include "text/code_pages.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/utf.h"

namespace velmar {

namespace {

constexpr int kCodePageHz = 52936;

struct CharsetName {
    const char* name;
    int codePage;
};

// IANA character-set names and aliases with their Windows code pages.
constexpr CharsetName kCharsets[] = {
    {"utf-8", 65001},
    {"unicode-1-1-utf-8", 65001},
    {"unicode-2-0-utf-8", 65001},
    {"x-unicode-1-1-utf-8", 65001},
    {"x-unicode-2-0-utf-8", 65001},
    {"utf8", 65001},
    {"utf-7", 65000},
    {"csunicode11utf7", 65000},
    {"unicode-1-1-utf-7", 65000},
    {"unicode-2-0-utf-7", 65000},
    {"x-unicode-1-1-utf-7", 65000},
    {"x-unicode-2-0-utf-7", 65000},
    {"utf-16", 1200},
    {"utf-16le", 1200},
    {"unicode", 1200},
    {"ucs-2", 1200},
    {"iso-10646-ucs-2", 1200},
    {"csunicode", 1200},
    {"utf-16be", 1201},
    {"unicodefffe", 1201},
    {"us-ascii", 20127},
    {"ascii", 20127},
    {"us", 20127},
    {"ansi_x3.4-1968", 20127},
    {"ansi_x3.4-1986", 20127},
    {"iso646-us", 20127},
    {"iso_646.irv:1991", 20127},
    {"iso-ir-6", 20127},
    {"ibm367", 20127},
    {"cp367", 20127},
    {"csascii", 20127},
    {"iso-8859-1", 28591},
    {"iso8859-1", 28591},
    {"iso_8859-1", 28591},
    {"iso_8859-1:1987", 28591},
    {"iso-ir-100", 28591},
    {"latin1", 28591},
    {"l1", 28591},
    {"ibm819", 28591},
    {"cp819", 28591},
    {"csisolatin1", 28591},
    {"iso-8859-2", 28592},
    {"iso8859-2", 28592},
    {"iso_8859-2", 28592},
    {"iso_8859-2:1987", 28592},
    {"iso-ir-101", 28592},
    {"latin2", 28592},
    {"l2", 28592},
    {"csisolatin2", 28592},
    {"iso-8859-3", 28593},
    {"iso_8859-3", 28593},
    {"iso_8859-3:1988", 28593},
    {"iso-ir-109", 28593},
    {"latin3", 28593},
    {"l3", 28593},
    {"csisolatin3", 28593},
    {"iso-8859-4", 28594},
    {"iso_8859-4", 28594},
    {"iso_8859-4:1988", 28594},
    {"iso-ir-110", 28594},
    {"latin4", 28594},
    {"l4", 28594},
    {"csisolatin4", 28594},
    {"iso-8859-5", 28595},
    {"iso_8859-5", 28595},
    {"iso_8859-5:1988", 28595},
    {"iso-ir-144", 28595},
    {"cyrillic", 28595},
    {"csisolatincyrillic", 28595},
    {"iso-8859-6", 28596},
    {"iso_8859-6", 28596},
    {"iso_8859-6:1987", 28596},
    {"iso-ir-127", 28596},
    {"arabic", 28596},
    {"ecma-114", 28596},
    {"asmo-708", 708},
    {"csisolatinarabic", 28596},
    {"iso-8859-7", 28597},
    {"iso_8859-7", 28597},
    {"iso_8859-7:1987", 28597},
    {"iso-ir-126", 28597},
    {"greek", 28597},
    {"greek8", 28597},
    {"ecma-118", 28597},
    {"elot_928", 28597},
    {"csisolatingreek", 28597},
    {"iso-8859-8", 28598},
    {"iso_8859-8", 28598},
    {"iso_8859-8:1988", 28598},
    {"iso-ir-138", 28598},
    {"hebrew", 28598},
    {"visual", 28598},
    {"csisolatinhebrew", 28598},
    {"iso-8859-8-i", 38598},
    {"logical", 38598},
    {"iso-8859-9", 28599},
    {"iso_8859-9", 28599},
    {"iso_8859-9:1989", 28599},
    {"iso-ir-148", 28599},
    {"latin5", 28599},
    {"l5", 28599},
    {"csisolatin5", 28599},
    {"iso-8859-11", 874},
    {"iso-8859-13", 28603},
    {"iso-8859-15", 28605},
    {"iso_8859-15", 28605},
    {"latin-9", 28605},
    {"latin9", 28605},
    {"l9", 28605},
    {"csisolatin9", 28605},
    {"windows-1250", 1250},
    {"x-cp1250", 1250},
    {"cp1250", 1250},
    {"windows-1251", 1251},
    {"x-cp1251", 1251},
    {"cp1251", 1251},
    {"windows-1252", 1252},
    {"cp1252", 1252},
    {"x-ansi", 1252},
    {"windows-1253", 1253},
    {"cp1253", 1253},
    {"windows-1254", 1254},
    {"cp1254", 1254},
    {"windows-1255", 1255},
    {"cp1255", 1255},
    {"windows-1256", 1256},
    {"cp1256", 1256},
    {"windows-1257", 1257},
    {"cp1257", 1257},
    {"windows-1258", 1258},
    {"cp1258", 1258},
    {"windows-874", 874},
    {"dos-874", 874},
    {"tis-620", 874},
    {"ibm437", 437},
    {"cp437", 437},
    {"437", 437},
    {"cspc8codepage437", 437},
    {"ibm737", 737},
    {"ibm775", 775},
    {"cp775", 775},
    {"ibm850", 850},
    {"cp850", 850},
    {"850", 850},
    {"cspc850multilingual", 850},
    {"ibm852", 852},
    {"cp852", 852},
    {"ibm855", 855},
    {"cp855", 855},
    {"ibm857", 857},
    {"cp857", 857},
    {"ibm00858", 858},
    {"ibm860", 860},
    {"cp860", 860},
    {"ibm861", 861},
    {"cp861", 861},
    {"dos-862", 862},
    {"ibm862", 862},
    {"cp862", 862},
    {"ibm863", 863},
    {"cp863", 863},
    {"ibm864", 864},
    {"cp864", 864},
    {"ibm865", 865},
    {"cp865", 865},
    {"cp866", 866},
    {"ibm866", 866},
    {"ibm869", 869},
    {"cp869", 869},
    {"dos-720", 720},
    {"koi8-r", 20866},
    {"koi8", 20866},
    {"koi", 20866},
    {"cskoi8r", 20866},
    {"koi8-u", 21866},
    {"koi8-ru", 21866},
    {"shift_jis", 932},
    {"shift-jis", 932},
    {"sjis", 932},
    {"x-sjis", 932},
    {"ms_kanji", 932},
    {"csshiftjis", 932},
    {"cswindows31j", 932},
    {"windows-31j", 932},
    {"euc-jp", 51932},
    {"x-euc-jp", 51932},
    {"x-euc", 51932},
    {"extended_unix_code_packed_format_for_japanese", 51932},
    {"cseucpkdfmtjapanese", 51932},
    {"iso-2022-jp", 50220},
    {"csiso2022jp", 50221},
    {"gb2312", 936},
    {"gbk", 936},
    {"cp936", 936},
    {"ms936", 936},
    {"windows-936", 936},
    {"gb_2312-80", 936},
    {"gb_2312", 936},
    {"csgb2312", 936},
    {"csgb231280", 936},
    {"csiso58gb231280", 936},
    {"iso-ir-58", 936},
    {"chinese", 936},
    {"cn-gb", 936},
    {"x-gbk", 936},
    {"euc-cn", 51936},
    {"x-euc-cn", 51936},
    {"gb18030", 54936},
    {"hz-gb-2312", kCodePageHz},
    {"big5", 950},
    {"big5-hkscs", 950},
    {"cn-big5", 950},
    {"csbig5", 950},
    {"x-x-big5", 950},
    // Windows reads EUC-KR as its superset, which also holds the Hangul outside the basic set.
    {"euc-kr", 949},
    {"cseuckr", 949},
    {"ks_c_5601-1987", 949},
    {"ks_c_5601", 949},
    {"ks_c_5601-1989", 949},
    {"ks_c_5601_1987", 949},
    {"ksc_5601", 949},
    {"ksc5601", 949},
    {"korean", 949},
    {"iso-ir-149", 949},
    {"csksc56011987", 949},
    {"iso-2022-kr", 50225},
    {"csiso2022kr", 50225},
    {"johab", 1361},
    {"macintosh", 10000},
    {"mac", 10000},
    {"csmacintosh", 10000},
    {"x-mac-cyrillic", 10007},
    {"x-mac-ce", 10029},
    {"x-mac-icelandic", 10079},
    {"x-mac-turkish", 10081},
    {"x-mac-greek", 10006},
};

// The C library's name for a Windows code page. One it lacks goes to the nearest set it has for
// the same script: ASMO 708's Arabic letters stand where ISO 8859-6 has them, Mac Turkish is Mac
// Roman but for six letters. Where there is none (DOS Arabic 720 shares no layout with any set
// the library has, nor does Mac Greek), the name is one the library does not know, and the text
// is read in the locale's set instead.
std::string IconvName(int codePage) {
    switch (codePage) {
        case 20127:
            return "ASCII";
        case 28591:
        case 28592:
        case 28593:
        case 28594:
        case 28595:
        case 28596:
        case 28597:
        case 28598:
        case 28599:
            return "ISO-8859-" + std::to_string(codePage - 28590);
        case 38598:
            return "ISO-8859-8";
        case 28603:
            return "ISO-8859-13";
        case 28605:
            return "ISO-8859-15";
        case 708:
            return "ISO-8859-6";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 51932:
            return "EUC-JP";
        case 50220:
        case 50221:
            return "ISO-2022-JP";
        case 51936:
            return "EUC-CN";
        case 54936:
            return "GB18030";
        case 50225:
            return "ISO-2022-KR";
        case 1361:
            return "JOHAB";
        case 65000:
            return "UTF-7";
        case 10000:
            return "MACINTOSH";
        case 10007:
            return "MAC-CYRILLIC";
        case 10029:
            return "MAC-CENTRALEUROPE";
        case 10079:
            return "MAC-IS";
        case 10081:
            return "MACINTOSH";
        default:
            return "CP" + std::to_string(codePage);
    }
}

// HZ carries GB 2312 in 7-bit text: "~{" switches to pairs of bytes, each the GB 2312 code with
// its high bits cleared, "~}" switches back; "~~" is a '~' and "~" before a line end joins two
// lines. Gives the EUC-CN form of the text, which the C library converts.
std::string HzToEucCn(std::string_view hz) {
    std::string out;
    out.reserve(hz.size());
    bool gb = false;
    for (size_t i = 0; i < hz.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(hz[i]);
        const unsigned char next = i + 1 < hz.size() ? static_cast<unsigned char>(hz[i + 1]) : 0;
        if (c == '~' && (next == '{' || next == '}')) {
            gb = next == '{';
            ++i;
        } else if (!gb && c == '~' && (next == '~' || next == '\n')) {
            if (next == '~') out += '~';
            ++i;
        } else if (gb && c >= 0x21 && c <= 0x7E && next >= 0x21 && next <= 0x7E) {
            out += char(c | 0x80);
            out += char(next | 0x80);
            ++i;
        } else {
            // A line end (or any other stray byte) ends a run of pairs left open.
            if (c == '\n' || c == '\r') gb = false;
            out += char(c);
        }
    }
    return out;
}

}  // namespace

bool LooksLikeUtf8(std::string_view bytes) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = b[i];
        if (c == 0) return true;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = !(c & 0x20) ? 2 : !(c & 0x10) ? 3 : !(c & 0x08) ? 4 : 0;
        if (len == 0) return false;
        for (int k = 1; k < len; ++k)
            if (i + k >= n || !(b[i + k] & 0x80)) return false;
        i += len;
    }
    return true;
}

int CodePageForName(std::string_view name) {
    if (name.size() >= 6 && platform::EqualsNoCase(name.substr(0, 6), "utf-32")) return 65005;
    for (const CharsetName& c : kCharsets)
        if (platform::EqualsNoCase(name, c.name)) return c.codePage;
    return 0;
}

namespace {

// Letters, digits and the punctuation of registered character-set names, at most 40 of them.
bool IsPlainCharsetName(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    for (char c : name)
        if (c == '\0' ||
            (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("-_.:+()", c)))
            return false;
    return true;
}

}  // namespace

std::u16string DecodeCodePage(std::string_view bytes, std::string_view charset) {
    const int codePage = charset.empty() ? 0 : CodePageForName(charset);
    if (codePage == kCodePageUtf8) return platform::ToUtf16(bytes);
    // Code pages whose units are wider than a byte cannot be read from 8-bit text: the zero bytes
    // they need are gone. They give no text.
    if (codePage == 1200 || codePage == 1201 || codePage == 65005) return {};
    std::u16string out;
    if (codePage == kCodePageHz && platform::DecodeCharset(HzToEucCn(bytes), "EUC-CN", out))
        return out;
    if (codePage != 0 && platform::DecodeCharset(bytes, IconvName(codePage), out)) return out;
    // A name the table lacks may still be one iconv knows. Only plain names reach iconv: the
    // name comes from the file, and iconv reads suffixes such as "//" as conversion options.
    if (codePage == 0 && IsPlainCharsetName(charset) &&
        platform::DecodeCharset(bytes, std::string(charset), out))
        return out;
    return platform::DecodeLocaleText(bytes);
}

}  // namespace velmar
