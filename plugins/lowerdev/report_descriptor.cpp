/*
 * Walks a report descriptor item by item, keeping the global state (saved and restored by Push and
 * Pop), the local usages since the last main item and the collection depth. Each top-level
 * collection starts a record, and every Input, Output or Feature item inside it adds its bits to a
 * total per kind and report number. At the end the totals become byte lengths for each report and
 * the longest length of each kind. Any malformed input ends the walk with Fail, so no partial
 * collections are ever returned.
 */
#include "report_descriptor.h"

#include <map>
#include <utility>

namespace velmar::lowerdev {

namespace {
// Deeper Push stacks or collection nesting give Fail.
constexpr int kMaxPushDepth = 16;
constexpr int kMaxCollectionDepth = 64;
// Bits one report may hold: far above any real device, low enough that nothing overflows.
constexpr uint64_t kMaxReportBits = uint64_t(1) << 24;

// Item types and tags (the prefix byte: tag << 4 | type << 2 | size code).
enum : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum : uint8_t {
    kInput = 0x8,
    kOutput = 0x9,
    kCollection = 0xA,
    kFeature = 0xB,
    kEndCollection = 0xC,
};
enum : uint8_t {
    kUsagePage = 0x0,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB,
};
enum : uint8_t { kUsage = 0x0 };

// The global state that Push saves and Pop restores. A reportId of 0 means no Report ID item has
// been seen.
struct Globals {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

// ok stays false and collections stay empty.
ParsedDescriptor Fail(const char* why) {
    ParsedDescriptor out;
    out.error = why;
    return out;
}
}  // namespace

ParsedDescriptor ParseReportDescriptor(const uint8_t* data, size_t size) {
    // Null data with size 0 is an empty descriptor: ok, with no collections.
    if (!data && size) return Fail("no data");
    Globals g;
    std::vector<Globals> stack;
    std::vector<uint32_t> usages;  // local usages since the last main item
    int depth = 0;
    bool usesIds = false;
    struct Building {
        CollectionInfo info;
        // Main items with the same kind and report number add up: two Feature items under ID 2
        // with Report Size 8 and Count 7 give 112 bits.
        std::map<std::pair<int, uint8_t>, uint64_t> bits;  // (kind, id) -> bits
    };
    std::vector<Building> built;

    size_t pos = 0;
    while (pos < size) {
        uint8_t prefix = data[pos++];
        if (prefix == 0xFE) {  // long item: size, tag, data; carries nothing we need
            // The long item's size and tag bytes must both be there.
            if (pos + 2 > size) return Fail("cut-off long item");
            size_t len = data[pos];
            pos += 2;
            if (len > size - pos) return Fail("cut-off long item");
            pos += len;
            continue;
        }
        // Size code 3 means 4 bytes. For example, prefix 0x75 has 1 data byte, type (0x75 >> 2) &
        // 3 = 1 (global) and tag 7 (Report Size).
        size_t len = (prefix & 3) == 3 ? 4 : (prefix & 3);
        // The check is written as size - pos because pos never exceeds size here, so it cannot
        // wrap.
        if (len > size - pos) return Fail("cut-off item");
        uint32_t value = 0;
        // The data is little-endian and taken unsigned.
        for (size_t i = 0; i < len; ++i)
            value |= uint32_t(data[pos + i]) << (8 * i);
        pos += len;
        uint8_t type = (prefix >> 2) & 3;
        uint8_t tag = prefix >> 4;

        if (type == kGlobal) {
            switch (tag) {
                case kUsagePage:
                    g.usagePage = value & 0xFFFF;
                    break;
                case kReportSize:
                    g.reportSize = value;
                    break;
                case kReportCount:
                    g.reportCount = value;
                    break;
                case kReportId:
                    // Report numbers must be 1 to 255. Once any appears, every report is listed
                    // under its number.
                    if (value == 0 || value > 255) return Fail("bad report number");
                    g.reportId = uint8_t(value);
                    usesIds = true;
                    break;
                case kPush:
                    if (stack.size() >= size_t(kMaxPushDepth)) return Fail("push too deep");
                    stack.push_back(g);
                    break;
                case kPop:
                    if (stack.empty()) return Fail("pop without push");
                    g = stack.back();
                    stack.pop_back();
                    break;
                default:
                    break;
            }
        } else if (type == kLocal) {
            // A 4-byte usage carries its own page in the high half. A shorter one is joined to the
            // current usage page.
            if (tag == kUsage) usages.push_back(len == 4 ? value : (g.usagePage << 16 | value));
        } else if (type == kMain) {
            switch (tag) {
                case kCollection:
                    // Only top-level collections get a record. Items in nested collections count
                    // toward the enclosing record through built.back().
                    if (depth == 0) {
                        Building b;
                        // Without a usage, the collection gets usage 0 on the current page.
                        uint32_t u = usages.empty() ? (g.usagePage << 16) : usages.front();
                        b.info.usagePage = uint16_t(u >> 16);
                        b.info.usage = uint16_t(u & 0xFFFF);
                        built.push_back(std::move(b));
                    }
                    if (++depth > kMaxCollectionDepth) return Fail("collections too deep");
                    break;
                case kEndCollection:
                    if (depth == 0) return Fail("end of a collection that was not opened");
                    --depth;
                    break;
                case kInput:
                case kOutput:
                case kFeature: {
                    if (depth == 0 || built.empty()) break;  // outside any collection
                    int kind = tag == kInput ? 0 : tag == kOutput ? 1 : 2;
                    uint64_t& bits = built.back().bits[{kind, g.reportId}];
                    // bits is at most 2^24 before this line and the product stays below 2^64 -
                    // 2^33 + 1, so the sum cannot wrap before the check.
                    bits += uint64_t(g.reportSize) * g.reportCount;
                    if (bits > kMaxReportBits) return Fail("report too long");
                    break;
                }
                default:
                    return Fail("unknown main item");
            }
            // Local usages apply only up to the next main item.
            usages.clear();
        }
        // Reserved item type 3 is skipped.
    }
    if (depth != 0) return Fail("collection not closed");

    ParsedDescriptor out;
    out.ok = true;
    for (Building& b : built) {
        for (const auto& [key, bits] : b.bits) {
            // Reports whose Report Size or Count was 0 are left out.
            if (bits == 0) continue;
            // Lengths count the report-number byte even when unnumbered (0): the feature
            // transfer carries it either way.
            uint32_t bytes = uint32_t((bits + 7) / 8) + 1;
            ReportKind kind = ReportKind(key.first);
            b.info.reports.push_back({kind, usesIds ? key.second : uint8_t(0), bytes});
            uint32_t& longest = kind == ReportKind::Input    ? b.info.inputLength
                                : kind == ReportKind::Output ? b.info.outputLength
                                                             : b.info.featureLength;
            if (bytes > longest) longest = bytes;
        }
        out.collections.push_back(std::move(b.info));
    }
    return out;
}

}  // namespace velmar::lowerdev
