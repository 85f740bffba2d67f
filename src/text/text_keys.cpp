/*
 * Defines the process-wide text table and a compile-time list built from both key macros, pairing
 * each key's name with its member pointer and, for added keys, its English text. TextKeys hands
 * out that list in order; FindText scans it linearly.
 */
#include <array>

#include "text/text_table.h"

namespace velmar {

TextTableData TextTable;

namespace {
constexpr std::array kKeys = {
#define VELMAR_TEXT_INFO(key) TextKeyInfo{#key, &TextTableData::key},
    VELMAR_TEXT_KEYS(VELMAR_TEXT_INFO)
#undef VELMAR_TEXT_INFO
#define VELMAR_ADDED_TEXT_INFO(key, english) TextKeyInfo{#key, &TextTableData::key, english},
        VELMAR_ADDED_TEXT_KEYS(VELMAR_ADDED_TEXT_INFO)
#undef VELMAR_ADDED_TEXT_INFO
};
// Checks that entry 141 carries no English text and entry 142 does, so the original keys come
// first and the added ones follow.
static_assert(kKeys[141].english == nullptr && kKeys[142].english != nullptr,
              "the original table has 142 keys");
}  // namespace

std::span<const TextKeyInfo> TextKeys() {
    return kKeys;
}

const std::u16string* FindText(std::string_view key) {
    for (const TextKeyInfo& k : kKeys)
        if (key == k.name) return &(TextTable.*k.text);
    return nullptr;
}

}  // namespace velmar
