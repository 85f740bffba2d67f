// Feeds arbitrary bytes to the report-descriptor parser, as a device could present them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = velmar::lowerdev::ParseReportDescriptor(data, size);
    if (!parsed.ok && !parsed.collections.empty()) std::abort();
    for (const auto& c : parsed.collections)
        for (const auto& r : c.reports)
            if (r.bytes < 2) std::abort();  // a report has data and its number byte
    return 0;
}
