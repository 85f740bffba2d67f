#pragma once
// A profile file (3808 bytes: the profile and eight macro slots) as a readable JSON document, and
// back. Every field has a name; functions, keys, lighting and macro events are written in the
// words the set and macro commands take. The conversion is lossless both ways: where the words
// do not give back a field's stored bytes (a left-over value, a name cut in its middle, a value
// no page offers), the document carries that field's raw value beside them. The schema of the
// document is data/schema/profile.schema.json.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmar::cli {

// The document of a profile file's bytes (kExportedProfileSize of them).
nlohmann::ordered_json ProfileFileJson(std::span<const uint8_t> image);

// The profile file's bytes of a document; false with the reason (and where in the document) in
// error. Every field is checked for its type and range; a field the format does not know is
// refused, so that a mistyped name is never silently dropped.
bool ProfileFileFromJson(const nlohmann::ordered_json& doc, std::vector<uint8_t>* image,
                         std::string* error);

}  // namespace velmar::cli
