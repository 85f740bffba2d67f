#pragma once
// Checks a JSON document against a JSON Schema, for the keywords the repository's schemas use:
// type, const, enum, properties, required, additionalProperties (true or false), items,
// minItems, maxItems, minimum, maximum, minLength, maxLength, pattern, oneOf, allOf and $ref to
// "#/$defs/...". A schema with another keyword is an error of its own, so that the schema never
// says more than the check holds.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmar::test {

// The places where the document breaks the schema ("/profile/dpiStages/2/x: above the
// maximum 2147483647"); empty when it holds.
std::vector<std::string> SchemaViolations(const nlohmann::json& schema, const nlohmann::json& doc);

}  // namespace velmar::test
