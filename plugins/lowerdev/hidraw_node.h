#pragma once
// What the library reads of a hidraw node besides its reports: the report descriptor.
#include <cstdint>
#include <vector>

namespace velmar::lowerdev {

// The report descriptor of the hidraw node at path (/dev/hidrawN): from sysfs, which anyone may
// read, else through the node itself. Empty when neither can be read.
std::vector<uint8_t> ReadDescriptor(const char* path);

}  // namespace velmar::lowerdev
