#pragma once
// Reads the vendor and product numbers out of a hardware identity text such as
// "VID_258A&PID_1007" (letter case does not matter; four hex digits each).
#include <cstdint>

namespace velmar::lowerdev {

inline bool FindHexField(const char16_t* text, const char16_t* field, uint16_t* out) {
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    for (const char16_t* p = text; *p; ++p) {
        size_t i = 0;
        while (field[i] && p[i] && fold(p[i]) == field[i])
            ++i;
        if (field[i]) continue;
        uint32_t value = 0;
        int digits = 0;
        for (const char16_t* q = p + i; digits < 4 && *q; ++q, ++digits) {
            char16_t c = fold(*q);
            int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
            if (d < 0) break;
            value = value * 16 + uint32_t(d);
        }
        if (digits != 4) return false;
        *out = uint16_t(value);
        return true;
    }
    return false;
}

inline bool ParseHardwareId(const char16_t* text, uint16_t* vendor, uint16_t* product) {
    return text && FindHexField(text, u"VID_", vendor) && FindHexField(text, u"PID_", product);
}

}  // namespace velmar::lowerdev
