#include "platform/utf.h"

#include "abi/utf16_writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmar::platform {

namespace {
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// The sequence at b, with `avail` bytes left: gives its length and sets cp, or gives 0 when b[0]
// does not begin a well-formed sequence.
inline size_t DecodeOne(const unsigned char* b, size_t avail, char32_t& cp) {
    const unsigned char c = b[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    const size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || len > avail) return 0;
    char32_t v = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((b[k] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b[k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    cp = v;
    return len;
}
}  // namespace

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = utf16::kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string ToUtf16(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    out.resize(DecodeUtf8(text, out.data()));
    return out;
}

size_t DecodeUtf8(std::string_view bytes, char16_t* out, char16_t bad) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    char16_t* o = out;
    while (i < n) {
#if defined(__SSE2__)
        // Runs of ASCII, 16 bytes at a time. A block with other bytes still gives its ASCII head
        // (every unit is stored, only the head is kept).
        while (i + 16 <= n) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
            const int other = _mm_movemask_epi8(v);
            if (other != 0) {
                const unsigned head = unsigned(__builtin_ctz(unsigned(other)));
                i += head;
                o += head;
                break;
            }
            i += 16;
            o += 16;
        }
        if (i >= n) break;
#endif
        // Then one sequence at a time, up to the next ASCII byte.
        do {
            char32_t cp;
            const size_t len = DecodeOne(b + i, n - i, cp);
            if (len == 0) {
                *o++ = bad;
                ++i;
            } else {
                o += utf16::Write(cp, o);
                i += len;
            }
        } while (i < n && b[i] >= 0x80);
    }
    return size_t(o - out);
}

bool IsUtf8(std::string_view bytes) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    char32_t cp;
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = DecodeOne(b + i, bytes.size() - i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

size_t Utf8HeadForUnits(std::string_view text, size_t maxUnits) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    size_t units = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        size_t len = DecodeOne(b + i, text.size() - i, cp);
        const size_t width = len == 0 ? 1 : utf16::Length(cp);
        if (units + width > maxUnits) break;
        units += width;
        i += len == 0 ? 1 : len;
    }
    return i;
}

std::u16string_view Utf16Head(std::u16string_view text, size_t maxUnits) {
    if (text.size() <= maxUnits) return text;
    size_t n = maxUnits;
    if (n > 0 && IsHighSurrogate(text[n - 1]) && text[n] >= 0xDC00 && text[n] <= 0xDFFF) --n;
    return text.substr(0, n);
}

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(static_cast<unsigned char>(a[i])) !=
            FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool EqualsNoCase(std::u16string_view a, std::string_view ascii) {
    if (a.size() != ascii.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(static_cast<unsigned char>(ascii[i]))) return false;
    return true;
}

}  // namespace velmar::platform
