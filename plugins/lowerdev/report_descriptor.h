#pragma once
// A parser of HID report descriptors that gives, for every top-level collection, its usage page
// and usage and the byte length of its input, output and feature reports as the device
// transfers them: the longest report of each kind, with one byte for the report number.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmar::lowerdev {

enum class ReportKind { Input, Output, Feature };

struct ReportInfo {
    ReportKind kind;
    uint8_t id;      // 0 when the descriptor uses no report numbers
    uint32_t bytes;  // with the report-number byte
};

struct CollectionInfo {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint32_t inputLength = 0;  // 0 when the collection has no report of the kind
    uint32_t outputLength = 0;
    uint32_t featureLength = 0;
    std::vector<ReportInfo> reports;
};

struct ParsedDescriptor {
    bool ok = false;
    std::string error;  // why a descriptor was refused
    std::vector<CollectionInfo> collections;
};

// Parses the descriptor. A malformed one (cut-off item, unbalanced collections or push/pop,
// report number 0, reports beyond what any device can transfer) gives ok false.
ParsedDescriptor ParseReportDescriptor(const uint8_t* data, size_t size);

}  // namespace velmar::lowerdev
