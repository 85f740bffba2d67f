#include "text/xml_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/file_read.h"
#include "platform/utf.h"
#include "text/code_pages.h"
#include "text/xml_entities.h"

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

// What a unit means to the scans of names and start tags. The table has an entry for every unit,
// so that a lookup needs no range check; the units from 128 on are all ordinary.
enum : uint8_t {
    kNameEnd = 0x01,     // ends a name (IsNameDelimiter)
    kTagNameEnd = 0x02,  // ends the name run of a start tag: whitespace, '/', '>', NUL
    kTagStop = 0x04,     // matters between the attributes of a start tag: '=', '/', '>', NUL
    kValueEnd = 0x08,    // ends an unquoted attribute value: whitespace, '>', NUL
};

struct ClassTable {
    uint8_t of[65536] = {};
    constexpr ClassTable() {
        for (int c = 0; c < 128; ++c) {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            of[c] = uint8_t((IsNameDelimiter(char16_t(c)) ? kNameEnd : 0) |
                            (space || c == 0 || c == '/' || c == '>' ? kTagNameEnd : 0) |
                            (c == 0 || c == '=' || c == '/' || c == '>' ? kTagStop : 0) |
                            (space || c == 0 || c == '>' ? kValueEnd : 0));
        }
    }
};
constexpr ClassTable kClasses;

inline bool Is(char16_t c, uint8_t cls) {
    return kClasses.of[c] & cls;
}

// The scans below go one unit at a time over what is short in practice (names, attribute
// values, the blanks between tags): the processor predicts where such a run ends and reads on
// ahead. Longer runs are taken 8 units at a time. Every scan starts at or before the text's
// final NUL, and the padding after it keeps every read inside the buffer.

#if defined(__SSE2__)
__m128i Load8(const char16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The lane of the first set unit of a comparison result; mask is not 0.
uint32_t FirstLane(int mask) {
    return unsigned(__builtin_ctz(unsigned(mask))) >> 1;
}
#endif

// The length of the name at p: up to the first name delimiter.
inline uint32_t NameLength(const char16_t* p) {
    const char16_t* q = p;
    while (!Is(*q, kNameEnd))
        ++q;
    return uint32_t(q - p);
}

// True when the first length units at a and b are the same. Both are inside the text; a block
// is only read past one that matched in full, which held no NUL.
inline bool SameUnits(const char16_t* a, const char16_t* b, uint32_t length) {
#if defined(__SSE2__)
    uint32_t k = 0;
    for (; k + 8 <= length; k += 8)
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(Load8(a + k), Load8(b + k))) != 0xFFFF) return false;
    if (k == length) return true;
    const unsigned want = (1u << (2 * (length - k))) - 1;
    return (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(Load8(a + k), Load8(b + k)))) & want) ==
           want;
#else
    for (uint32_t k = 0; k < length; ++k)
        if (a[k] != b[k]) return false;
    return true;
#endif
}

// The offset of the first unit c at or after i, or of the text's final NUL.
uint32_t FindUnit(const char16_t* t, uint32_t i, char16_t c) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    const __m128i zero = _mm_setzero_si128();
    for (;;) {
        __m128i v = Load8(t + i);
        int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, wanted), _mm_cmpeq_epi16(v, zero)));
        if (mask) return i + FirstLane(mask);
        i += 8;
    }
#else
    while (t[i] != c && t[i] != 0)
        ++i;
    return i;
#endif
}

// FindUnit for a run that is most likely short: its first units one at a time.
inline uint32_t FindUnitNear(const char16_t* t, uint32_t i, char16_t c) {
    for (const char16_t *p = t + i, *near = p + 8; p < near; ++p)
        if (*p == c || *p == 0) return uint32_t(p - t);
    return FindUnit(t, i + 8, c);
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
    uint32_t nameLength = 0;     // an element: its name, up to the first name delimiter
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

// An element start tag, as the parse loop takes it: small enough to come back in registers.
struct StartTag {
    uint32_t end;         // just past the tag, or the text's end when it runs into it
    uint32_t nameLength;  // up to the first name delimiter
    bool empty;           // an empty-element tag
    bool unterminated;    // the tag runs into the end of the text
};

// An element start tag at start: the name runs to whitespace, '/' or '>'; the tag ends at the
// first '>' outside a quoted attribute value.
StartTag ReadStartTag(const char16_t* t, uint32_t start) {
    // The scans step a pointer: offsets are taken once, at the end.
    const auto at = [t](const char16_t* p) { return uint32_t(p - t); };
    // The name proper ends at the first name delimiter; the run the tag's syntax takes as its
    // name goes on to whitespace, '/' or '>' (every one of them also a name delimiter).
    const uint32_t nameLength = NameLength(t + start + 1);
    const char16_t* p = t + start + 1 + nameLength;
    while (!Is(*p, kTagNameEnd))
        ++p;
    const char16_t* const nameEnd = p;
    if (*p == u'>') return {at(p) + 1, nameLength, false, false};
    if (p[0] == u'/' && p[1] == u'>') return {at(p) + 2, nameLength, true, false};
    // Between the attributes only '=', '/', '>' and the end of the text matter; a quote there is
    // an ordinary character.
    bool slashCounts = false;  // the last '/' outside a value can make the tag empty
    for (;;) {
        while (!Is(*p, kTagStop))
            ++p;
        char16_t c = *p;
        if (c == u'>') break;
        if (c == 0) return {at(p), nameLength, false, true};
        if (c == u'/') {
            const char16_t before = p[-1];
            slashCounts = p == nameEnd || IsSpace(before) || before == u'"' || before == u'\'';
            ++p;
            continue;
        }
        // After '=' and any whitespace: a quoted value, or an unquoted one up to whitespace.
        ++p;
        while (IsSpace(*p))
            ++p;
        c = *p;
        if (c == u'>') break;
        if (c == 0) return {at(p), nameLength, false, true};
        if (c == u'"' || c == u'\'') {
            p = t + FindUnitNear(t, at(p) + 1, c);
            if (*p == 0) return {at(p), nameLength, false, true};
            ++p;  // the '/' after a closing quote counts
            continue;
        }
        slashCounts = false;  // a '/' that ends an unquoted value does not count
        do
            ++p;
        while (!Is(*p, kValueEnd));
        if (*p == u'>') break;
        if (*p == 0) return {at(p), nameLength, false, true};
        ++p;
    }
    return {at(p) + 1, nameLength, p > nameEnd && p[-1] == u'/' && slashCounts, false};
}

// The start tag at n.start as a node.
void ReadStartTag(const char16_t* t, Node& n) {
    const StartTag tag = ReadStartTag(t, n.start);
    n.nameLength = tag.nameLength;
    if (tag.unterminated) return Unterminated(n, "Element tag", tag.end);
    n.kind = NodeKind::Element;
    n.empty = tag.empty;
    n.end = tag.end;
}

// '<' followed by one of these starts an element.
inline bool IsNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u':' || c == u'_' ||
           c > u'z';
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
    if (IsNameStart(c1)) return ReadStartTag(t, n);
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
        if (!attrName.empty() && platform::EqualsNoCase(attrName, name))
            return std::u16string(value);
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
// Memory and messages.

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

// Decodes UTF-8 into out (room for bytes.size() units) and sets units, unless the bytes hold a
// zero byte: then false. One pass: ASCII, most of a markup file, is widened 16 bytes at a time
// and checked for zero bytes on the way; runs of bytes from 0x80 up are decoded one sequence at
// a time. A run ends before an ASCII byte, which continues no sequence, so the part of a run the
// program's decoder is given decodes exactly as it would within the whole text.
bool DecodeUtf8WithoutZeros(std::string_view bytes, char16_t* out, size_t& units) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    char16_t* o = out;
    for (;;) {
#if defined(__SSE2__)
        // Every unit of a block is stored; only those up to the first zero or non-ASCII byte
        // are kept.
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
            const unsigned stop = unsigned(_mm_movemask_epi8(v)) |
                                  unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
            if (stop != 0) {
                const unsigned head = unsigned(__builtin_ctz(stop));
                i += head;
                o += head;
                break;
            }
            i += 16;
            o += 16;
        }
#endif
        while (i < n && b[i] != 0 && b[i] < 0x80)
            *o++ = char16_t(b[i++]);
        if (i == n) break;
        if (b[i] == 0) return false;
        // Two-byte sequences, the letters of most European languages, are decoded here; at
        // anything else the rest of the run goes to the program's decoder.
        while (i < n && b[i] >= 0x80) {
            if (b[i] >= 0xC2 && b[i] <= 0xDF && i + 1 < n && (b[i + 1] & 0xC0) == 0x80) {
                *o++ = char16_t(((b[i] & 0x1F) << 6) | (b[i + 1] & 0x3F));
                i += 2;
                continue;
            }
            size_t end = i + 1;
            while (end < n && b[end] >= 0x80)
                ++end;
            o += platform::DecodeUtf8(bytes.substr(i, end - i), o);
            i = end;
        }
    }
    units = size_t(o - out);
    return true;
}

// The encoding declared in the head of the file: the XML declaration, or an HTML meta element.
std::string DeclaredEncoding(std::string_view head) {
    std::u16string t(head.size() + kPad, u'\0');
    t.resize(platform::DecodeUtf8(head, t.data(), u'?'));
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
                if (!platform::EqualsNoCase(name, "html")) break;
                inHtml = true;
            } else if (platform::EqualsNoCase(name, "meta")) {
                auto equiv = Attribute(tag, "http-equiv");
                if (equiv && platform::EqualsNoCase(*equiv, "Content-Type")) {
                    auto content = Attribute(tag, "content");
                    if (!content) break;
                    auto words = Words(*content);
                    for (size_t w = 0; w + 2 < words.size(); ++w)
                        if (platform::EqualsNoCase(words[w], "charset") && words[w + 1] == u"=")
                            return platform::ToUtf8(words[w + 2]);
                    break;
                }
            }
            seenMarkup = true;
        } else if (n.kind == NodeKind::EndTag) {
            seenMarkup = true;
            std::u16string_view name(p + i + 2, NameLength(p + i + 2));
            if (platform::EqualsNoCase(name, "head")) break;
        }
        i = n.end;
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The document.

struct XmlDocument::Entry {
    uint32_t start;        // offset of the '<'
    uint32_t length;       // to the end of the end tag, or of the start tag without one
    uint32_t startTagLen;  //
    uint32_t endTagLen;    // 0 when it has no end tag of its own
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

// Inline, so that the parse loop keeps them inlined even where position-independent code would
// otherwise keep them as calls.
inline XmlDocument::Entry& XmlDocument::At(uint32_t i) {
    return blocks_[i / kBlockSize][i % kBlockSize];
}
inline const XmlDocument::Entry& XmlDocument::At(uint32_t i) const {
    return blocks_[i / kBlockSize][i % kBlockSize];
}

inline uint32_t XmlDocument::NewEntry() {
    // The index grows by half as it fills.
    if (count_ == capacity_) [[unlikely]]
        Reserve(uint64_t(capacity_) + capacity_ / 2 + 1);
    return count_++;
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
    At(root) = Entry{0, textLength_, 0, 0, 0, 0, 0, 0, 0};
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
        // UTF-8 without zero bytes, the common case, is decoded straight into the document.
        const bool utf8 = !encoding.empty() && CodePageForName(encoding) == kCodePageUtf8;
        size_t units = 0;
        const bool decoded = utf8 && DecodeUtf8WithoutZeros(rest, NewText(rest.size()), units);
        if (decoded) EndText(units);
        std::string withoutZeros;
        if (!decoded && std::memchr(rest.data(), 0, rest.size())) {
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
        if (decoded) {
            // Done above.
        } else if (utf8) {
            EndText(platform::DecodeUtf8(rest, NewText(rest.size())));
        } else {
            std::u16string wide = DecodeCodePage(rest, encoding);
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
        uint32_t start;  // of its start tag
        uint32_t nameLength;
    };
    std::vector<Open> open;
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
            i = FindUnitNear(t, i, u'<');
            continue;
        }
        const char16_t c1 = t[i + 1];
        if (c1 == u'/') {
            // The common end tag, that of the innermost open element, takes a short way: its
            // name is that element's, followed by a delimiter.
            if (!open.empty()) {
                const Open& o = open.back();
                const char16_t* name = t + i + 2;
                if (SameUnits(name, t + o.start + 1, o.nameLength) &&
                    Is(name[o.nameLength], kNameEnd)) {
                    uint32_t close = i + 2 + o.nameLength;
                    if (t[close] != u'>') close = FindUnit(t, close, u'>');
                    if (t[close] != 0) {
                        Entry& m = At(o.index);
                        m.length = close + 1 - m.start;
                        m.endTagLen = close + 1 - i;
                        open.pop_back();
                        i = close + 1;
                        continue;
                    }
                }
            }
            ReadNode(t, i, n);
        } else if (IsNameStart(c1)) {
            const StartTag tag = ReadStartTag(t, i);
            if (!tag.unterminated) {
                // A new last child of the innermost open element.
                const uint32_t e = NewEntry();
                const uint32_t parent = open.empty() ? 0 : open.back().index;
                Entry& p = At(parent);
                uint32_t prev = e;
                if (p.firstChild == 0) {
                    p.firstChild = e;
                } else {
                    Entry& first = At(p.firstChild);
                    prev = first.prev;
                    At(prev).next = e;
                    first.prev = e;
                }
                At(e) = Entry{i, tag.end - i, tag.end - i, 0, parent, 0, 0, prev, 0};
                if (!tag.empty) open.push_back({e, i, tag.nameLength});
                i = tag.end;
                continue;
            }
            n = Node{};
            n.start = i;
            Unterminated(n, "Element tag", tag.end);
        } else {
            ReadNode(t, i, n);
        }
        // What is left: other end tags, faults, and the nodes the index does not hold.
        switch (n.kind) {
            case NodeKind::EndTag: {
                const uint32_t nameLength = NameLength(t + i + 2);
                auto matches = [&](const Open& o) {
                    if (o.nameLength != nameLength) return false;
                    const char16_t* a = t + i + 2;
                    const char16_t* b = t + o.start + 1;
                    for (uint32_t c = 0; c < nameLength; ++c)
                        if (a[c] != b[c]) return false;
                    return true;
                };
                size_t k = open.size();
                while (k > 0 && !matches(open[k - 1]))
                    --k;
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
                    const uint32_t innerStart = inner.start;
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
        AppendResolvingReferences(out, content);
        return out;
    }
    Node n;
    for (uint32_t i = from; i < to;) {
        ReadNode(t, i, n);
        uint32_t end = std::min(std::max(n.end, i + 1), to);
        if (n.kind == NodeKind::Text) {
            std::u16string_view text(t + i, end - i);
            if (!std::all_of(text.begin(), text.end(), IsSpace))
                AppendResolvingReferences(out, text);
        } else if (n.kind == NodeKind::CData && n.end <= to) {
            // The characters between "<![CDATA[" and "]]>", as they stand.
            if (i + 9 < n.end - 3) out.append(t + i + 9, n.end - 3 - (i + 9));
        }
        i = end;
    }
    return out;
}

}  // namespace velmar
