#include "text/xml_reader.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/file_read.h"
#include "platform/utf.h"

namespace velmar {

namespace {

constexpr uint32_t kBlockSize = 65536;  // entries per index block
// NUL units kept after the text so that scans reading 8 units at a time never leave the buffer.
constexpr size_t kPad = 16;
// The largest text whose offsets fit the index.
constexpr uint64_t kMaxUnits = 0xFFFFFFF0u;

// Entry flags.
constexpr uint8_t kNotEnded = 0x01;   // closed implicitly
constexpr uint8_t kHasFault = 0x02;   // holds a structural fault
constexpr uint8_t kIllFormed = 0x04;  // entry 0 only

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Characters that end a name: whitespace, '<', '>', '=', '\', '/', '?', '!', quotes, ';' and
// the end of the text.
constexpr bool IsNameDelimiter(char16_t c) {
    switch (c) {
        case 0:
        case u' ':
        case u'\t':
        case u'\n':
        case u'\r':
        case u'<':
        case u'>':
        case u'=':
        case u'\\':
        case u'/':
        case u'?':
        case u'!':
        case u'"':
        case u'\'':
        case u';':
            return true;
        default:
            return false;
    }
}

struct DelimiterTable {
    bool name[128] = {};  // ends a name
    bool tag[128] = {};   // ends the name run of a start tag: whitespace, '/', '>', NUL
    constexpr DelimiterTable() {
        for (int c = 0; c < 128; ++c) {
            name[c] = IsNameDelimiter(char16_t(c));
            tag[c] =
                c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>';
        }
    }
};
constexpr DelimiterTable kDelims;

uint32_t NameLength(const char16_t* p) {
    uint32_t n = 0;
    while (p[n] >= 128 || !kDelims.name[p[n]])
        ++n;
    return n;
}

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool EqualsAsciiNoCase(std::u16string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(char16_t(static_cast<unsigned char>(b[i])))) return false;
    return true;
}

// The offset of the first unit c at or after i, or of the text's final NUL.
uint32_t FindUnit(const char16_t* t, uint32_t i, char16_t c) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    const __m128i zero = _mm_setzero_si128();
    for (;;) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, wanted), _mm_cmpeq_epi16(v, zero)));
        if (mask) return i + (unsigned(__builtin_ctz(unsigned(mask))) >> 1);
        i += 8;
    }
#else
    while (t[i] != c && t[i] != 0)
        ++i;
    return i;
#endif
}

// The offset just past the first occurrence of the ASCII sequence seq at or after i, or 0 when
// the text ends first (no match can end at offset 0).
uint32_t FindAfter(const char16_t* t, uint32_t i, std::string_view seq) {
    for (;;) {
        i = FindUnit(t, i, char16_t(seq[0]));
        if (t[i] == 0) return 0;
        size_t k = 1;
        while (k < seq.size() && t[i + k] == char16_t(seq[k]))
            ++k;
        if (k == seq.size()) return i + uint32_t(k);
        ++i;
    }
}

// ---------------------------------------------------------------------------------------------
// Reading one node.

enum class NodeKind : uint8_t {
    End,
    Text,
    Element,
    EndTag,
    ProcessingInstruction,
    Comment,
    CData,
    Doctype,
    Declaration,
    Fault,
};

struct Node {
    NodeKind kind = NodeKind::End;
    uint32_t start = 0;
    uint32_t end = 0;            // just past the node
    bool empty = false;          // an empty-element tag
    bool unterminated = false;   // a fault: the construct runs into the end of the text
    const char* what = nullptr;  // a fault: the construct, or the piece of "Incorrect ..."
};

void Unterminated(Node& n, const char* kind, uint32_t end) {
    n.kind = NodeKind::Fault;
    n.unterminated = true;
    n.what = kind;
    n.end = end;
}

// A malformed start: the faulty node runs to the next '>' or stops before the next '<'.
void Incorrect(const char16_t* t, Node& n, const char* piece) {
    n.kind = NodeKind::Fault;
    n.what = piece;
    uint32_t j = n.start + 1;
    while (t[j] != 0 && t[j] != u'>' && t[j] != u'<')
        ++j;
    n.end = t[j] == u'>' ? j + 1 : j;
}

std::u16string FaultText(const Node& n) {
    std::string s =
        n.unterminated
            ? std::string(n.what) + " at offset " + std::to_string(n.start) + " unterminated"
            : "Incorrect " + std::string(n.what) + " at offset " + std::to_string(n.start);
    return std::u16string(s.begin(), s.end());
}

// The end of a quoted string that starts at i (t[i] is the quote): just past the closing quote,
// or 0 when the text ends first.
uint32_t SkipQuoted(const char16_t* t, uint32_t i) {
    uint32_t j = FindUnit(t, i + 1, t[i]);
    return t[j] == 0 ? 0 : j + 1;
}

void ReadDoctype(const char16_t* t, Node& n) {
    n.kind = NodeKind::Doctype;
    uint32_t j = n.start + 2;
    for (;;) {
        char16_t c = t[j];
        uint32_t next = j + 1;
        if (c == 0) return Unterminated(n, "Doctype", j);
        if (c == u'>') {
            n.end = j + 1;
            return;
        }
        if (c == u'"' || c == u'\'') {
            next = SkipQuoted(t, j);
        } else if (c == u'<') {
            // Declarations, comments and processing instructions inside are passed over whole.
            if (t[j + 1] == u'!' && t[j + 2] == u'-' && t[j + 3] == u'-') {
                next = FindAfter(t, j + 4, "-->");
            } else if (t[j + 1] == u'?') {
                next = FindAfter(t, j + 2, "?>");
            } else {
                uint32_t k = j + 1;
                while (t[k] != 0 && t[k] != u'>')
                    if (t[k] == u'"' || t[k] == u'\'') {
                        k = SkipQuoted(t, k);
                        if (k == 0) break;
                    } else {
                        ++k;
                    }
                next = (k == 0 || t[k] == 0) ? 0 : k + 1;
            }
        }
        if (next == 0) {
            uint32_t end = j;
            while (t[end] != 0)
                ++end;
            return Unterminated(n, "Doctype", end);
        }
        j = next;
    }
}

// An element start tag: the name runs to whitespace, '/' or '>'; the tag ends at the first '>'
// outside a quoted attribute value.
void ReadStartTag(const char16_t* t, Node& n) {
    n.kind = NodeKind::Element;
    uint32_t j = n.start + 1;
    while (t[j] >= 128 || !kDelims.tag[t[j]])
        ++j;
    const uint32_t nameEnd = j;
    if (t[j] == u'>') {
        n.end = j + 1;
        return;
    }
    if (t[j] == u'/' && t[j + 1] == u'>') {
        n.empty = true;
        n.end = j + 2;
        return;
    }
    enum { Plain, AfterEquals, Unquoted } state = Plain;
    bool slashCounts = false;  // the last unit was a '/' that can make the tag empty
    for (;; ++j) {
        char16_t c = t[j];
        if (c == 0) return Unterminated(n, "Element tag", j);
        if (c == u'>') {
            n.empty = j > nameEnd && t[j - 1] == u'/' && slashCounts;
            n.end = j + 1;
            return;
        }
        switch (state) {
            case Plain:
                if (c == u'=') {
                    state = AfterEquals;
                } else if (c == u'/') {
                    char16_t before = t[j - 1];
                    slashCounts =
                        j == nameEnd || IsSpace(before) || before == u'"' || before == u'\'';
                }
                break;
            case AfterEquals:
                if (IsSpace(c)) break;
                if (c == u'"' || c == u'\'') {
                    uint32_t close = FindUnit(t, j + 1, c);
                    if (t[close] == 0) return Unterminated(n, "Element tag", close);
                    j = close;  // the '/' after a closing quote counts
                    state = Plain;
                } else {
                    state = Unquoted;
                    slashCounts = false;
                }
                break;
            case Unquoted:
                if (IsSpace(c)) {
                    state = Plain;
                } else if (c == u'/') {
                    slashCounts = false;  // a '/' that ends an unquoted value does not count
                }
                break;
        }
    }
}

// Reads the node at i. t ends in a NUL followed by padding.
void ReadNode(const char16_t* t, uint32_t i, Node& n) {
    n = Node{};
    n.start = i;
    char16_t c = t[i];
    if (c == 0) {
        n.end = i;
        return;
    }
    if (c != u'<') {
        n.kind = NodeKind::Text;
        n.end = FindUnit(t, i, u'<');
        return;
    }
    char16_t c1 = t[i + 1];
    if (c1 == u'/') {
        uint32_t j = FindUnit(t, i + 2, u'>');
        if (t[j] == 0) return Unterminated(n, "Element end tag", j);
        n.kind = NodeKind::EndTag;
        n.end = j + 1;
        return;
    }
    if (c1 == u'?') {
        uint32_t end = FindAfter(t, i + 2, "?>");
        if (end == 0) return Unterminated(n, "Processing instruction", i + 2);
        n.kind = NodeKind::ProcessingInstruction;
        n.end = end;
        return;
    }
    if (c1 == u'!') {
        char16_t c2 = t[i + 2];
        if (c2 == u'-') {
            if (t[i + 3] == 0) return Unterminated(n, "tag", i + 3);
            if (t[i + 3] != u'-') return Incorrect(t, n, "comment tag");
            uint32_t end = FindAfter(t, i + 4, "-->");
            if (end == 0) return Unterminated(n, "Comment", i + 4);
            n.kind = NodeKind::Comment;
            n.end = end;
            return;
        }
        if (c2 == u'[') {
            if (t[i + 3] == 0) return Unterminated(n, "tag", i + 3);
            if (t[i + 3] != u'C') return Incorrect(t, n, "tag");
            uint32_t end = FindAfter(t, i + 4, "]]>");
            if (end == 0) return Unterminated(n, "CDATA Section", i + 4);
            n.kind = NodeKind::CData;
            n.end = end;
            return;
        }
        if (c2 == u'D') return ReadDoctype(t, n);
        if (c2 == u'E' || c2 == u'A' || c2 == u'N') {
            uint32_t j = FindUnit(t, i + 3, u'>');
            if (t[j] == 0) return Unterminated(n, "tag", j);
            n.kind = NodeKind::Declaration;
            n.end = j + 1;
            return;
        }
        if (c2 == 0) return Unterminated(n, "tag", i + 2);
        return Incorrect(t, n, "! tag");
    }
    if ((c1 >= u'a' && c1 <= u'z') || (c1 >= u'A' && c1 <= u'Z') || c1 == u':' || c1 == u'_' ||
        c1 > u'z')
        return ReadStartTag(t, n);
    if (c1 == 0) return Unterminated(n, "tag", i + 1);
    return Incorrect(t, n, "tag name character");
}

// The end of an unterminated node is the end of the text; make sure callers that continue from
// it see the NUL.
uint32_t EndOfText(const char16_t* t, uint32_t i) {
    while (t[i] != 0)
        ++i;
    return i;
}

// ---------------------------------------------------------------------------------------------
// Attributes, for the declared encoding.

// The value of the attribute name in the tag text [from, to), or nothing.
std::optional<std::u16string> Attribute(std::u16string_view tag, std::string_view name) {
    size_t i = 0;
    const size_t n = tag.size();
    while (i < n) {
        while (i < n && (IsSpace(tag[i]) || tag[i] == u'/' || tag[i] == u'?' || tag[i] == u'>'))
            ++i;
        size_t nameStart = i;
        while (i < n && !IsSpace(tag[i]) && tag[i] != u'=' && tag[i] != u'>' && tag[i] != u'/' &&
               tag[i] != u'?')
            ++i;
        std::u16string_view attrName = tag.substr(nameStart, i - nameStart);
        while (i < n && IsSpace(tag[i]))
            ++i;
        std::u16string_view value;
        bool hasValue = i < n && tag[i] == u'=';
        if (hasValue) {
            ++i;
            while (i < n && IsSpace(tag[i]))
                ++i;
            if (i < n && (tag[i] == u'"' || tag[i] == u'\'')) {
                char16_t q = tag[i++];
                size_t close = tag.find(q, i);
                if (close == std::u16string_view::npos) close = n;
                value = tag.substr(i, close - i);
                i = close + 1;
            } else {
                size_t start = i;
                while (i < n && !IsSpace(tag[i]) && tag[i] != u'>')
                    ++i;
                value = tag.substr(start, i - start);
            }
        }
        if (!attrName.empty() && EqualsAsciiNoCase(attrName, name)) return std::u16string(value);
        if (attrName.empty() && !hasValue) ++i;  // a stray character: step over it
    }
    return std::nullopt;
}

// Splits a text into words at the name delimiters; '=' is a word of its own.
std::vector<std::u16string_view> Words(std::u16string_view s) {
    std::vector<std::u16string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == u'=') {
            words.push_back(s.substr(i++, 1));
        } else if (IsNameDelimiter(s[i])) {
            ++i;
        } else {
            size_t start = i;
            while (i < s.size() && !IsNameDelimiter(s[i]))
                ++i;
            words.push_back(s.substr(start, i - start));
        }
    }
    return words;
}

// ---------------------------------------------------------------------------------------------
// Code pages.

// UTF-8 to UTF-16 into out[0..], which has room for bytes.size() units; a byte that does not
// begin a valid sequence becomes `bad`. Gives the number of units written.
size_t DecodeUtf8(std::string_view bytes, char16_t* out, char16_t bad) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    char16_t* o = out;
    while (i < n) {
#if defined(__SSE2__)
        while (i + 16 <= n) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            if (_mm_movemask_epi8(v) != 0) break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
            i += 16;
            o += 16;
        }
        if (i >= n) break;
#endif
        unsigned char c = b[i];
        if (c < 0x80) {
            *o++ = c;
            ++i;
            continue;
        }
        int len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            ok = (b[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            *o++ = bad;
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            *o++ = char16_t(cp);
        } else {
            cp -= 0x10000;
            *o++ = char16_t(0xD800 + (cp >> 10));
            *o++ = char16_t(0xDC00 + (cp & 0x3FF));
        }
        i += len;
    }
    return size_t(o - out);
}

// The loose UTF-8 check: every byte with its high bit set begins a 2-, 3- or 4-byte sequence
// whose following bytes have their high bit set. Stops at the first zero byte.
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
    {"hz-gb-2312", 52936},
    {"big5", 950},
    {"big5-hkscs", 950},
    {"cn-big5", 950},
    {"csbig5", 950},
    {"x-x-big5", 950},
    {"euc-kr", 51949},
    {"cseuckr", 51949},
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

// The iconv name of a Windows code page, or null for one that converts differently.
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
        case 720:
            return "CP864";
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
        case 52936:
            return "GBK";
        case 54936:
            return "GB18030";
        case 51949:
            return "EUC-KR";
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
            return "MAC-TURKISH";
        case 10006:
            return "MAC-GREEK";
        default:
            return "CP" + std::to_string(codePage);
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldAscii(char16_t(static_cast<unsigned char>(x))) ==
                      FoldAscii(char16_t(static_cast<unsigned char>(y)));
           });
}

int CodePageForName(std::string_view name) {
    if (name.size() >= 6 && EqualsNoCase(name.substr(0, 6), "utf-32")) return 65005;
    for (const CharsetName& c : kCharsets)
        if (EqualsNoCase(name, c.name)) return c.codePage;
    return 0;
}

// The locale's 8-bit character set, or Windows-1252 when the locale gives nothing better (a
// UTF-8 or ASCII locale has no 8-bit code page of its own).
const std::string& AnsiCharset() {
    static const std::string charset = [] {
        std::string fallback = "CP1252";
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

// Converts with iconv; an invalid byte becomes U+FFFD. False when iconv does not know the name.
bool IconvDecode(std::string_view bytes, const std::string& charset, std::u16string& out) {
    iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
    if (cd == iconv_t(-1)) return false;
    out.assign(bytes.size() + kPad, u'\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t produced = 0;
    for (;;) {
        char* o = reinterpret_cast<char*>(out.data() + produced);
        size_t outLeft = (out.size() - kPad - produced) * 2;
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        produced = size_t(reinterpret_cast<char16_t*>(o) - out.data());
        if (r != size_t(-1)) break;  // all of the input converted
        if (errno == E2BIG) {
            out.resize(out.size() + out.size() / 2 + 16, u'\0');
        } else if (errno == EILSEQ || errno == EINVAL) {
            if (out.size() - kPad - produced < 1) out.resize(out.size() + 16, u'\0');
            out[produced++] = u'\uFFFD';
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
    out.resize(produced);
    return true;
}

// Letters, digits and the punctuation of registered character-set names, at most 40 of them.
bool IsPlainCharsetName(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    for (char c : name)
        if (c == '\0' ||
            (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("-_.:+()", c)))
            return false;
    return true;
}

// Decodes 8-bit text into out, sized to the produced units.
void DecodeTo(std::string_view bytes, std::string_view charset, std::u16string& out) {
    int codePage = charset.empty() ? 0 : CodePageForName(charset);
    if (codePage == 65001) {
        out.resize(bytes.size() + kPad);
        out.resize(DecodeUtf8(bytes, out.data(), u'\uFFFD'));
        return;
    }
    // Code pages whose units are wider than a byte cannot be read from 8-bit text: the zero bytes
    // they need are gone. They give no text.
    if (codePage == 1200 || codePage == 1201 || codePage == 65005) {
        out.clear();
        return;
    }
    if (codePage != 0 && IconvDecode(bytes, IconvName(codePage), out)) return;
    // A name the table lacks may still be one iconv knows. Only plain names reach iconv: the
    // name comes from the file, and iconv reads suffixes such as "//" as conversion options.
    if (codePage == 0 && IsPlainCharsetName(charset) &&
        IconvDecode(bytes, std::string(charset), out))
        return;
    if (!IconvDecode(bytes, AnsiCharset(), out) && !IconvDecode(bytes, "CP1252", out)) out.clear();
}

// Large buffers ask for transparent huge pages: a big document then costs far fewer page
// faults. Only the 2 MB-aligned part of the buffer can be backed by huge pages.
void AdviseHugePages(void* p, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (bytes < 2 * kHuge) return;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* Allocate(size_t bytes) {
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    AdviseHugePages(p, bytes);
    return p;
}

void AppendAscii(std::u16string& s, std::string_view a) {
    s.append(a.begin(), a.end());
}

std::u16string SystemMessage(int error) {
    char buf[256];
    const char* msg = strerror_r(error, buf, sizeof buf);
    std::string text = msg ? msg : "Unknown error";
    text = text.substr(0, text.find('\n'));
    return platform::ToUtf16(text);
}

// The encoding declared in the head of the file: the XML declaration, or an HTML meta element.
std::string DeclaredEncoding(std::string_view head) {
    std::u16string t(head.size() + kPad, u'\0');
    t.resize(DecodeUtf8(head, t.data(), u'?'));
    // Zero bytes end the text here as they would for the reader.
    t.resize(std::min(t.size(), t.find(u'\0')));
    t.append(kPad, u'\0');
    const char16_t* p = t.data();
    bool piExamined = false;
    bool seenMarkup = false;  // an element or end tag came before
    bool inHtml = false;
    Node n;
    for (uint32_t i = 0;;) {
        ReadNode(p, i, n);
        if (n.kind == NodeKind::End || n.kind == NodeKind::Fault) break;
        if (n.kind == NodeKind::ProcessingInstruction && !piExamined && !seenMarkup) {
            piExamined = true;
            std::u16string_view target(p + i + 2, NameLength(p + i + 2));
            if (target == u"xml") {
                auto enc = Attribute(std::u16string_view(p + i + 5, n.end - i - 5), "encoding");
                return enc ? platform::ToUtf8(*enc) : std::string();
            }
        } else if (n.kind == NodeKind::Element) {
            std::u16string_view name(p + i + 1, NameLength(p + i + 1));
            std::u16string_view tag(p + i + 1 + name.size(), n.end - i - 1 - name.size());
            if (!inHtml) {
                if (!EqualsAsciiNoCase(name, "html")) break;
                inHtml = true;
            } else if (EqualsAsciiNoCase(name, "meta")) {
                auto equiv = Attribute(tag, "http-equiv");
                if (equiv && EqualsAsciiNoCase(*equiv, "Content-Type")) {
                    auto content = Attribute(tag, "content");
                    if (!content) break;
                    auto words = Words(*content);
                    for (size_t w = 0; w + 2 < words.size(); ++w)
                        if (EqualsAsciiNoCase(words[w], "charset") && words[w + 1] == u"=")
                            return platform::ToUtf8(words[w + 2]);
                    break;
                }
            }
            seenMarkup = true;
        } else if (n.kind == NodeKind::EndTag) {
            seenMarkup = true;
            std::u16string_view name(p + i + 2, NameLength(p + i + 2));
            if (EqualsAsciiNoCase(name, "head")) break;
        }
        i = n.end;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// References.

struct Entity {
    const char* name;
    char16_t ch;
};

// The HTML 4 character entities, and apos.
constexpr Entity kEntities[] = {
    {"quot", 34},     {"amp", 38},      {"apos", 39},      {"lt", 60},        {"gt", 62},
    {"nbsp", 160},    {"iexcl", 161},   {"cent", 162},     {"pound", 163},    {"curren", 164},
    {"yen", 165},     {"brvbar", 166},  {"sect", 167},     {"uml", 168},      {"copy", 169},
    {"ordf", 170},    {"laquo", 171},   {"not", 172},      {"shy", 173},      {"reg", 174},
    {"macr", 175},    {"deg", 176},     {"plusmn", 177},   {"sup2", 178},     {"sup3", 179},
    {"acute", 180},   {"micro", 181},   {"para", 182},     {"middot", 183},   {"cedil", 184},
    {"sup1", 185},    {"ordm", 186},    {"raquo", 187},    {"frac14", 188},   {"frac12", 189},
    {"frac34", 190},  {"iquest", 191},  {"Agrave", 192},   {"Aacute", 193},   {"Acirc", 194},
    {"Atilde", 195},  {"Auml", 196},    {"Aring", 197},    {"AElig", 198},    {"Ccedil", 199},
    {"Egrave", 200},  {"Eacute", 201},  {"Ecirc", 202},    {"Euml", 203},     {"Igrave", 204},
    {"Iacute", 205},  {"Icirc", 206},   {"Iuml", 207},     {"ETH", 208},      {"Ntilde", 209},
    {"Ograve", 210},  {"Oacute", 211},  {"Ocirc", 212},    {"Otilde", 213},   {"Ouml", 214},
    {"times", 215},   {"Oslash", 216},  {"Ugrave", 217},   {"Uacute", 218},   {"Ucirc", 219},
    {"Uuml", 220},    {"Yacute", 221},  {"THORN", 222},    {"szlig", 223},    {"agrave", 224},
    {"aacute", 225},  {"acirc", 226},   {"atilde", 227},   {"auml", 228},     {"aring", 229},
    {"aelig", 230},   {"ccedil", 231},  {"egrave", 232},   {"eacute", 233},   {"ecirc", 234},
    {"euml", 235},    {"igrave", 236},  {"iacute", 237},   {"icirc", 238},    {"iuml", 239},
    {"eth", 240},     {"ntilde", 241},  {"ograve", 242},   {"oacute", 243},   {"ocirc", 244},
    {"otilde", 245},  {"ouml", 246},    {"divide", 247},   {"oslash", 248},   {"ugrave", 249},
    {"uacute", 250},  {"ucirc", 251},   {"uuml", 252},     {"yacute", 253},   {"thorn", 254},
    {"yuml", 255},    {"OElig", 338},   {"oelig", 339},    {"Scaron", 352},   {"scaron", 353},
    {"Yuml", 376},    {"fnof", 402},    {"circ", 710},     {"tilde", 732},    {"Alpha", 913},
    {"Beta", 914},    {"Gamma", 915},   {"Delta", 916},    {"Epsilon", 917},  {"Zeta", 918},
    {"Eta", 919},     {"Theta", 920},   {"Iota", 921},     {"Kappa", 922},    {"Lambda", 923},
    {"Mu", 924},      {"Nu", 925},      {"Xi", 926},       {"Omicron", 927},  {"Pi", 928},
    {"Rho", 929},     {"Sigma", 931},   {"Tau", 932},      {"Upsilon", 933},  {"Phi", 934},
    {"Chi", 935},     {"Psi", 936},     {"Omega", 937},    {"alpha", 945},    {"beta", 946},
    {"gamma", 947},   {"delta", 948},   {"epsilon", 949},  {"zeta", 950},     {"eta", 951},
    {"theta", 952},   {"iota", 953},    {"kappa", 954},    {"lambda", 955},   {"mu", 956},
    {"nu", 957},      {"xi", 958},      {"omicron", 959},  {"pi", 960},       {"rho", 961},
    {"sigmaf", 962},  {"sigma", 963},   {"tau", 964},      {"upsilon", 965},  {"phi", 966},
    {"chi", 967},     {"psi", 968},     {"omega", 969},    {"thetasym", 977}, {"upsih", 978},
    {"piv", 982},     {"ensp", 8194},   {"emsp", 8195},    {"thinsp", 8201},  {"zwnj", 8204},
    {"zwj", 8205},    {"lrm", 8206},    {"rlm", 8207},     {"ndash", 8211},   {"mdash", 8212},
    {"lsquo", 8216},  {"rsquo", 8217},  {"sbquo", 8218},   {"ldquo", 8220},   {"rdquo", 8221},
    {"bdquo", 8222},  {"dagger", 8224}, {"Dagger", 8225},  {"bull", 8226},    {"hellip", 8230},
    {"permil", 8240}, {"prime", 8242},  {"Prime", 8243},   {"lsaquo", 8249},  {"rsaquo", 8250},
    {"oline", 8254},  {"frasl", 8260},  {"euro", 8364},    {"image", 8465},   {"weierp", 8472},
    {"real", 8476},   {"trade", 8482},  {"alefsym", 8501}, {"larr", 8592},    {"uarr", 8593},
    {"rarr", 8594},   {"darr", 8595},   {"harr", 8596},    {"crarr", 8629},   {"lArr", 8656},
    {"uArr", 8657},   {"rArr", 8658},   {"dArr", 8659},    {"hArr", 8660},    {"forall", 8704},
    {"part", 8706},   {"exist", 8707},  {"empty", 8709},   {"nabla", 8711},   {"isin", 8712},
    {"notin", 8713},  {"ni", 8715},     {"prod", 8719},    {"sum", 8721},     {"minus", 8722},
    {"lowast", 8727}, {"radic", 8730},  {"prop", 8733},    {"infin", 8734},   {"ang", 8736},
    {"and", 8743},    {"or", 8744},     {"cap", 8745},     {"cup", 8746},     {"int", 8747},
    {"there4", 8756}, {"sim", 8764},    {"cong", 8773},    {"asymp", 8776},   {"ne", 8800},
    {"equiv", 8801},  {"le", 8804},     {"ge", 8805},      {"sub", 8834},     {"sup", 8835},
    {"nsub", 8836},   {"sube", 8838},   {"supe", 8839},    {"oplus", 8853},   {"otimes", 8855},
    {"perp", 8869},   {"sdot", 8901},   {"lceil", 8968},   {"rceil", 8969},   {"lfloor", 8970},
    {"rfloor", 8971}, {"lang", 9001},   {"rang", 9002},    {"loz", 9674},     {"spades", 9824},
    {"clubs", 9827},  {"hearts", 9829}, {"diams", 9830},
};
static_assert(std::size(kEntities) == 253, "the HTML 4 entity set and apos");

// The character an entity name stands for, or 0. A name spelt exactly as HTML spells it wins
// (&Oslash; is the capital, &oslash; the small letter); otherwise ASCII capitals are folded to
// lower case (&AMP; is '&', &OSLASH; the small letter).
char16_t LookupEntity(std::string_view name) {
    for (const Entity& e : kEntities)
        if (name == e.name) return e.ch;
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    for (const Entity& e : kEntities)
        if (folded == e.name) return e.ch;
    return 0;
}

// The code point of a numeric reference body ("#65", "#x41"), or 0 when it is not one: not a
// number, zero, past U+10FFFF, or a surrogate.
char32_t NumericReference(std::string_view body) {
    bool hex = body.size() >= 2 && (body[1] == 'x' || body[1] == 'X');
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    uint64_t value = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (d < 0) return 0;
        value = value * (hex ? 16 : 10) + uint64_t(d);
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return char32_t(value);
}

void AppendDecoded(std::u16string& out, std::u16string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t amp = s.find(u'&', i);
        if (amp == std::u16string_view::npos) {
            out.append(s.substr(i));
            return;
        }
        out.append(s.substr(i, amp - i));
        i = amp;
        // At most nine ASCII characters, then ';'.
        size_t semi = 0;
        char body[10];
        for (size_t k = 1; k <= 10 && i + k < s.size(); ++k) {
            char16_t c = s[i + k];
            if (c == u';') {
                semi = i + k;
                break;
            }
            if (c >= 0x80 || k == 10) break;
            body[k - 1] = char(c);
        }
        char32_t cp = 0;
        if (semi > i + 1) {
            std::string_view name(body, semi - i - 1);
            cp = name[0] == '#' ? NumericReference(name) : LookupEntity(name);
        }
        if (cp == 0) {
            out += u'&';
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            out += char16_t(cp);
        } else {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        }
        i = semi + 1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The document.

struct XmlDocument::Entry {
    uint32_t start;        // offset of the '<'
    uint32_t length;       // to the end of the end tag, or of the start tag without one
    uint32_t startTagLen;  //
    uint32_t endTagLen;    // 0 when it has no end tag of its own
    uint32_t level;        // nesting depth at which the start tag was read
    uint32_t parent;
    uint32_t firstChild;
    uint32_t next;
    uint32_t prev;  // for a first child: the last child of its parent
    uint8_t flags;
};

XmlDocument::XmlDocument() {
    ClearText();
    ParseText();
}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

XmlDocument::Entry& XmlDocument::At(uint32_t i) {
    return blocks_[i / kBlockSize][i % kBlockSize];
}
const XmlDocument::Entry& XmlDocument::At(uint32_t i) const {
    return blocks_[i / kBlockSize][i % kBlockSize];
}

void XmlDocument::ClearText() {
    NewText(0);
    EndText(0);
}

void XmlDocument::FreeMemory::operator()(void* memory) const {
    std::free(memory);
}

// A fresh buffer for the text: units, plus the padding EndText fills.
char16_t* XmlDocument::NewText(size_t units) {
    text_.reset(static_cast<char16_t*>(Allocate((units + kPad) * sizeof(char16_t))));
    textLength_ = 0;
    return text_.get();
}

// The text is the first units of the buffer: a NUL and padding follow.
void XmlDocument::EndText(size_t units) {
    textLength_ = uint32_t(units);
    std::fill(text_.get() + units, text_.get() + units + kPad, u'\0');
}

// Resizes block b to size entries, keeping what it holds. realloc moves large blocks by
// remapping their pages instead of copying them.
void XmlDocument::ResizeBlock(size_t b, uint32_t size) {
    void* p = std::realloc(blocks_[b].get(), size_t(size) * sizeof(Entry));
    if (!p) throw std::bad_alloc();
    AdviseHugePages(p, size_t(size) * sizeof(Entry));
    (void)blocks_[b].release();
    blocks_[b].reset(static_cast<Entry*>(p));
    capacity_ += size - blockSizes_[b];
    blockSizes_[b] = size;
}

// Adds room up to target entries: the last block grows up to a full block, then new blocks
// follow. No block is larger than 65,536 entries.
void XmlDocument::Reserve(uint64_t target) {
    target = std::min<uint64_t>(target, kMaxUnits);
    while (capacity_ < target) {
        if (blocks_.empty() || blockSizes_.back() == kBlockSize) {
            blocks_.emplace_back();
            blockSizes_.push_back(0);
        }
        uint32_t size =
            uint32_t(std::min<uint64_t>(kBlockSize, blockSizes_.back() + (target - capacity_)));
        ResizeBlock(blocks_.size() - 1, size);
    }
}

void XmlDocument::ResetIndex(uint32_t capacity) {
    blocks_.clear();
    blockSizes_.clear();
    capacity_ = 0;
    count_ = 0;
    Reserve(std::max<uint32_t>(capacity, 1));
    uint32_t root = NewEntry();
    At(root) = Entry{0, textLength_, 0, 0, 0, 0, 0, 0, 0, 0};
}

uint32_t XmlDocument::NewEntry() {
    // The index grows by half as it fills.
    if (count_ == capacity_) Reserve(uint64_t(capacity_) + capacity_ / 2 + 1);
    return count_++;
}

void XmlDocument::SetText(std::u16string_view text) {
    text = text.substr(0, std::min(text.find(u'\0'), size_t(kMaxUnits)));
    std::copy(text.begin(), text.end(), NewText(text.size()));
    EndText(text.size());
}

bool XmlDocument::LoadFile(std::u16string_view path) {
    auto fail = [this](int error, std::string reason = {}) {
        ClearText();
        ResetIndex(8);
        pos_ = {};
        flags_ = 0;
        fileRead_ = false;
        status_ = reason.empty() ? SystemMessage(error) : platform::ToUtf16(reason);
        return false;
    };
    // Only a regular file is opened; a directory, FIFO or device fails at once. The status is
    // the system's message, or for a FIFO or device, which none describes, the reason.
    platform::FileRead opened;
    int fd = platform::OpenFileForReading(platform::ToUtf8(path), &opened);
    if (fd < 0) return fail(opened.error, opened.otherKind ? opened.reason : std::string());
    std::string bytes;
    if (opened.size > 0) {
        if (opened.size >= kMaxUnits) {
            ::close(fd);
            return fail(EFBIG);
        }
        bytes.reserve(size_t(opened.size) + 1);
    }
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            int error = errno;
            ::close(fd);
            return fail(error);
        }
        if (r == 0) break;
        if (bytes.size() + size_t(r) >= kMaxUnits) {
            ::close(fd);
            return fail(EFBIG);
        }
        bytes.append(buf, size_t(r));
    }
    ::close(fd);
    return LoadBytes(bytes);
}

bool XmlDocument::LoadBytes(std::string_view bytes) {
    flags_ = 0;
    pos_ = {};
    if (bytes.size() >= kMaxUnits) {
        ClearText();
        ResetIndex(8);
        fileRead_ = false;
        status_ = SystemMessage(EFBIG);
        return false;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string encoding;
    size_t skip = 0;
    int unitSize = 1;
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        encoding = "UTF-8";
        flags_ |= kUtf8Bom;
        skip = 3;
    } else if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        encoding = "UTF-16LE";
        flags_ |= kUtf16LeBom;
        skip = 2;
        unitSize = 2;
    } else if (bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        encoding = "UTF-16BE";
        flags_ |= kUtf16BeBom;
        skip = 2;
        unitSize = 2;
    }
    std::u16string load;
    if (skip) {
        AppendAscii(load, encoding + " BOM + ");
    } else {
        encoding = DeclaredEncoding(bytes.substr(0, 1024));
        if (encoding.empty() && !bytes.empty() && b[0] == '<') encoding = "UTF-8";
        if (encoding.empty())
            AppendAscii(load, "ANSI ");
        else
            load += platform::ToUtf16(encoding) + u" ";
    }

    std::string_view rest = bytes.substr(skip);
    char numbers[64];
    if (rest.size() < size_t(unitSize)) {
        AppendAscii(load, "0 length ");
        ClearText();
    } else if (unitSize == 2) {
        size_t units = rest.size() / 2;
        std::snprintf(numbers, sizeof numbers, "length %zu ", units);
        AppendAscii(load, numbers);
        char16_t* t = NewText(units);
        std::memcpy(t, rest.data(), units * 2);
        size_t kept = units;
        if (std::find(t, t + units, u'\0') != t + units) {
            kept = size_t(std::remove(t, t + units, u'\0') - t);
            std::snprintf(numbers, sizeof numbers, "(%zu nulls removed) ", units - kept);
            AppendAscii(load, numbers);
        }
        if (flags_ & kUtf16BeBom) {
            for (size_t i = 0; i < kept; ++i)
                t[i] = char16_t((t[i] << 8) | (t[i] >> 8));
            AppendAscii(load, "endian swap ");
        }
        EndText(kept);
    } else {
        std::snprintf(numbers, sizeof numbers, "length %zu ", rest.size());
        AppendAscii(load, numbers);
        std::string withoutZeros;
        if (std::memchr(rest.data(), 0, rest.size())) {
            withoutZeros.reserve(rest.size());
            for (char c : rest)
                if (c != 0) withoutZeros += c;
            std::snprintf(numbers, sizeof numbers, "(%zu nulls removed) ",
                          rest.size() - withoutZeros.size());
            AppendAscii(load, numbers);
            rest = withoutZeros;
        }
        if (encoding.empty()) {
            if (LooksLikeUtf8(rest)) encoding = "UTF-8";
            AppendAscii(load, "(used UTF-8 detection) ");
        }
        if (!encoding.empty() && CodePageForName(encoding) == 65001) {
            // The common case, decoded straight into the document: never more units than bytes.
            EndText(DecodeUtf8(rest, NewText(rest.size()), u'\uFFFD'));
        } else {
            std::u16string wide;
            DecodeTo(rest, encoding, wide);
            wide.resize(std::min<size_t>(wide.size(), kMaxUnits));
            std::copy(wide.begin(), wide.end(), NewText(wide.size()));
            EndText(wide.size());
        }
        std::snprintf(numbers, sizeof numbers, "to %u wide chars ", unsigned(textLength_));
        AppendAscii(load, numbers);
    }

    ParseText();
    if (!status_.empty())
        status_ = load + u" " + status_;
    else
        status_ = std::move(load);
    fileRead_ = true;
    return true;
}

bool XmlDocument::ParseText() {
    ResetIndex(textLength_ / 64 + 8);
    pos_ = {};
    const char16_t* t = text_.get();
    bool faulty = false;
    std::u16string status;
    auto fault = [&](auto makeText) {
        if (!faulty) status = makeText();
        faulty = true;
    };
    struct Open {
        uint32_t index;
        uint32_t nameLength;
    };
    std::vector<Open> open;
    auto appendChild = [this](uint32_t parent, uint32_t child) {
        Entry& p = At(parent);
        Entry& c = At(child);
        c.parent = parent;
        c.next = 0;
        if (p.firstChild == 0) {
            p.firstChild = child;
            c.prev = child;
        } else {
            Entry& first = At(p.firstChild);
            At(first.prev).next = child;
            c.prev = first.prev;
            first.prev = child;
        }
    };
    auto nameOf = [t](uint32_t start, uint32_t length) {
        return std::u16string(t + start, length);
    };
    auto number = [](uint32_t n) {
        std::string s = std::to_string(n);
        return std::u16string(s.begin(), s.end());
    };
    // Closes open[from..] implicitly: each is marked not ended, cut back to its start tag, and
    // its children follow it as siblings. The outermost is handled first, so that every child
    // moves once and lands under `parent`, the element the end tag completed (or the top level).
    auto closeImplicitly = [&](size_t from, uint32_t parent) {
        uint8_t marks = 0;
        for (size_t k = open.size(); k-- > from;) {
            Entry& e = At(open[k].index);
            marks |= e.flags & kHasFault;
            e.flags |= marks;  // a closed element's fault mark passes to its parent
        }
        At(parent).flags |= marks;
        for (size_t k = from; k < open.size(); ++k) {
            uint32_t index = open[k].index;
            Entry& e = At(index);
            e.flags |= kNotEnded;
            e.length = e.startTagLen;
            e.endTagLen = 0;
            uint32_t first = e.firstChild;
            if (first == 0) continue;
            // e is the last child of parent; its children follow it.
            uint32_t last = At(first).prev;
            for (uint32_t c = first; c; c = At(c).next)
                At(c).parent = parent;
            e.firstChild = 0;
            e.next = first;
            At(first).prev = index;
            At(At(parent).firstChild).prev = last;
        }
        open.resize(from);
    };

    Node n;
    uint32_t i = 0;
    for (;;) {
        if (t[i] != u'<') {
            if (t[i] == 0) break;
            i = FindUnit(t, i, u'<');
            continue;
        }
        ReadNode(t, i, n);
        switch (n.kind) {
            case NodeKind::Element: {
                uint32_t e = NewEntry();
                uint32_t parent = open.empty() ? 0 : open.back().index;
                Entry& en = At(e);
                en.start = i;
                en.startTagLen = n.end - i;
                en.length = en.startTagLen;
                en.endTagLen = 0;
                en.level = uint32_t(open.size()) + 1;
                en.firstChild = 0;
                en.flags = 0;
                appendChild(parent, e);
                if (!n.empty) open.push_back({e, NameLength(t + i + 1)});
                break;
            }
            case NodeKind::EndTag: {
                const uint32_t nameLength = NameLength(t + i + 2);
                size_t k = open.size();
                while (k > 0) {
                    const Open& o = open[k - 1];
                    if (o.nameLength == nameLength &&
                        std::equal(t + i + 2, t + i + 2 + nameLength, t + At(o.index).start + 1))
                        break;
                    --k;
                }
                if (k == 0) {
                    if (!open.empty()) At(open.back().index).flags |= kHasFault;
                    fault([&] {
                        return u"No start tag for end tag '" + nameOf(i + 2, nameLength) +
                               u"' at offset " + number(i);
                    });
                    break;
                }
                const uint32_t matched = open[k - 1].index;
                if (k < open.size()) {
                    const Open& inner = open.back();
                    const uint32_t innerStart = At(inner.index).start;
                    fault([&] {
                        return u"End tag '" + nameOf(i + 2, nameLength) + u"' at offset " +
                               number(i + 1) + u" does not match start tag '" +
                               nameOf(innerStart + 1, inner.nameLength) + u"' at offset " +
                               number(innerStart);
                    });
                    closeImplicitly(k, matched);
                }
                Entry& m = At(matched);
                m.length = n.end - m.start;
                m.endTagLen = n.end - i;
                open.pop_back();
                break;
            }
            case NodeKind::Fault:
                if (!open.empty()) At(open.back().index).flags |= kHasFault;
                fault([&] { return FaultText(n); });
                if (n.unterminated) n.end = EndOfText(t, n.end);
                break;
            default:
                break;
        }
        i = n.end;
    }
    if (!open.empty()) {
        const Open& inner = open.back();
        const uint32_t innerStart = At(inner.index).start;
        fault([&] {
            return u"Element '" + nameOf(innerStart + 1, inner.nameLength) + u"' at offset " +
                   number(innerStart) + u" not ended";
        });
        closeImplicitly(0, 0);
    }

    Entry& doc = At(0);
    doc.length = textLength_;
    if (textLength_ == 0) {
        faulty = true;
        status = u"Empty document";
    } else if (doc.firstChild == 0) {
        faulty = true;
        status = u"No root element";
    } else if (At(doc.firstChild).next != 0) {
        faulty = true;
        status = u"Root element has sibling";
    }
    if (faulty) doc.flags |= kIllFormed;
    status_ = std::move(status);
    return !faulty;
}

void XmlDocument::Rewind() {
    pos_ = {};
}

void XmlDocument::RestorePosition(const Position& pos) {
    if (pos.parent < count_ && pos.current < count_ && pos.child < count_)
        pos_ = pos;
    else
        pos_ = {};
}

bool XmlDocument::NameMatches(uint32_t element, std::u16string_view name) const {
    if (name.empty()) return true;
    const char16_t* p = text_.get() + At(element).start + 1;
    const uint32_t length = NameLength(p);
    if (name.size() < length || name.compare(0, length, std::u16string_view(p, length)) != 0)
        return false;
    if (name.size() == length) return true;
    char16_t after = name[length];
    return after == u' ' || after == u'=' || after == u'/' || after == u'[' || after == u']';
}

bool XmlDocument::FindElement(std::u16string_view name) {
    uint32_t e = pos_.current ? At(pos_.current).next : At(pos_.parent).firstChild;
    for (; e; e = At(e).next) {
        if (NameMatches(e, name)) {
            pos_.current = e;
            pos_.child = 0;
            return true;
        }
    }
    return false;
}

bool XmlDocument::FindChild(std::u16string_view name) {
    if (pos_.current == 0 && !FindElement()) return false;
    uint32_t e = pos_.child ? At(pos_.child).next : At(pos_.current).firstChild;
    for (; e; e = At(e).next) {
        if (NameMatches(e, name)) {
            pos_.child = e;
            return true;
        }
    }
    return false;
}

bool XmlDocument::EnterChild() {
    if (pos_.current == 0) return false;
    pos_.parent = pos_.current;
    pos_.current = pos_.child;
    pos_.child = 0;
    return pos_.current != 0;
}

std::u16string XmlDocument::ChildText() const {
    if (pos_.child == 0) return {};
    const Entry& e = At(pos_.child);
    if (e.firstChild != 0 || (e.flags & kNotEnded) || e.endTagLen == 0) return {};
    const uint32_t from = e.start + e.startTagLen;
    const uint32_t to = e.start + e.length - e.endTagLen;
    if (from >= to) return {};
    const char16_t* t = text_.get();
    std::u16string_view content(t + from, to - from);
    std::u16string out;
    if (content.find(u'<') == std::u16string_view::npos) {
        AppendDecoded(out, content);
        return out;
    }
    Node n;
    for (uint32_t i = from; i < to;) {
        ReadNode(t, i, n);
        uint32_t end = std::min(std::max(n.end, i + 1), to);
        if (n.kind == NodeKind::Text) {
            std::u16string_view text(t + i, end - i);
            if (!std::all_of(text.begin(), text.end(), IsSpace)) AppendDecoded(out, text);
        } else if (n.kind == NodeKind::CData && n.end <= to) {
            // The characters between "<![CDATA[" and "]]>", as they stand.
            if (i + 9 < n.end - 3) out.append(t + i + 9, n.end - 3 - (i + 9));
        }
        i = end;
    }
    return out;
}

std::u16string DecodeCodePage(std::string_view bytes, std::string_view charset) {
    std::u16string out;
    DecodeTo(bytes, charset, out);
    return out;
}

}  // namespace velmar
