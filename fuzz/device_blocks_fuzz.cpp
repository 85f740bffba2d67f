// Decodes arbitrary bytes as the mouse's blocks and input report, as velmarctl and velmar-sim
// show them: the general block from the first 153 bytes, the key block from the next 1151.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/device_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmar;
    std::array<uint8_t, kGeneralBlockSize> general{};
    std::array<uint8_t, kKeyBlockSize> key{};
    std::array<uint8_t, kInputReportSize> input{};
    std::memcpy(general.data(), data, std::min(size, general.size()));
    if (size > general.size())
        std::memcpy(key.data(), data + general.size(), std::min(size - general.size(), key.size()));
    std::memcpy(input.data(), data, std::min(size, input.size()));
    const uint8_t* password = size > 6 ? data + size - 6 : nullptr;

    auto g = GeneralBlockJson(general, password);
    auto k = KeyBlockJson(key, general);
    // The password bytes never show in the hex dumps.
    if (g["hex"].get<std::string>().substr(kGeneralPasswordOffset * 3, 17) != "** ** ** ** ** **")
        std::abort();
    if (k["hex"].get<std::string>().substr(kKeyPasswordOffset * 3, 17) != "** ** ** ** ** **")
        std::abort();
    (void)InputReportWParam(input);
    return 0;
}
