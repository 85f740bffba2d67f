#pragma once
// A mouse that lives in memory, for the fuzz targets: the device-access library's five functions
// answer from what the target put here. The target links the library and also names it in
// VELMAR_DEVICE_LIB, so the driver's dlopen gives the same copy.
#include <cstddef>
#include <cstdint>

extern "C" {

struct FakeMouseAnswers {
    const uint8_t* general;   // the general block the mouse reports (153 bytes)
    const char16_t* product;  // its product string, zero-terminated
    uint32_t failures;        // bit n set: the n-th transfer (from 0, up to 31) fails
    uint32_t collections;     // how many mice are attached
};

// Takes the answers for the following calls and forgets what was written.
__attribute__((visibility("default"))) void FakeMouseSet(const FakeMouseAnswers* answers);
// The last feature report written with the number, or null when none was.
__attribute__((visibility("default"))) const uint8_t* FakeMouseWritten(uint8_t reportId,
                                                                       uint32_t* length);
}
