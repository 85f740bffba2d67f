/*
 * Validates a JSON document against a JSON Schema by walking the schema and the document together.
 * SchemaViolations builds a Checker over the root schema and calls Check once with an empty
 * location. Check applies each keyword to the current node and recurses into $ref targets, array
 * items, object properties (through CheckObject), allOf parts and oneOf parts. It appends one
 * message per violation, each led by a path built by adding "/key" or "/index" at every step down.
 * The root is held so that every $ref resolves against the top-level $defs, whatever depth the
 * check has reached.
 */
#include "cli/json_schema.h"

#include <regex>
#include <set>

namespace velmar::test {

namespace {

using nlohmann::json;

class Checker {
  public:
    explicit Checker(const json& root) : root_(root) {}

    // The errors of doc against schema, each led by where in the document it is.
    void Check(const json& schema, const json& doc, const std::string& at,
               std::vector<std::string>& out) {
        // Any key outside this set is reported rather than skipped, so a schema cannot lean on a
        // keyword the checker would ignore: a root schema with "uniqueItems" yields ": the checker
        // does not know uniqueItems".
        static const std::set<std::string> kKnown = {"$schema",
                                                     "title",
                                                     "description",
                                                     "$defs",
                                                     "$ref",
                                                     "type",
                                                     "const",
                                                     "enum",
                                                     "properties",
                                                     "required",
                                                     "additionalProperties",
                                                     "items",
                                                     "minItems",
                                                     "maxItems",
                                                     "minimum",
                                                     "maximum",
                                                     "minLength",
                                                     "maxLength",
                                                     "pattern",
                                                     "oneOf",
                                                     "allOf"};
        for (const auto& [key, value] : schema.items()) {
            (void)value;
            if (!kKnown.count(key)) out.push_back(at + ": the checker does not know " + key);
        }
        // Only local references of the form #/$defs/<name> resolve. The target is checked against
        // the same node and location in addition to this schema's other keywords, not instead of
        // them. A reference like #/definitions/x, or a name absent from $defs, gives one error,
        // and nothing of any target is checked.
        if (schema.contains("$ref")) {
            const std::string ref = schema["$ref"];
            const std::string prefix = "#/$defs/";
            if (ref.rfind(prefix, 0) != 0 || !root_["$defs"].contains(ref.substr(prefix.size())))
                out.push_back(at + ": unknown reference " + ref);
            else
                Check(root_["$defs"][ref.substr(prefix.size())], doc, at, out);
        }
        if (schema.contains("type") && !TypeMatches(schema["type"], doc))
            out.push_back(at + ": not of type " + schema["type"].dump());
        if (schema.contains("const") && doc != schema["const"])
            out.push_back(at + ": not " + schema["const"].dump());
        // Membership uses json equality against each listed value; the message shows the document
        // value and the whole list.
        if (schema.contains("enum")) {
            bool found = false;
            for (const json& v : schema["enum"])
                found = found || v == doc;
            if (!found)
                out.push_back(at + ": " + doc.dump() + " is none of " + schema["enum"].dump());
        }
        // Keywords for a kind of value apply only when the node has that kind: minItems on a
        // string is skipped, and only "type" reports the mismatch.
        if (doc.is_object()) CheckObject(schema, doc, at, out);
        if (doc.is_array()) {
            if (schema.contains("minItems") && doc.size() < schema["minItems"].get<size_t>())
                out.push_back(at + ": fewer items than " + schema["minItems"].dump());
            if (schema.contains("maxItems") && doc.size() > schema["maxItems"].get<size_t>())
                out.push_back(at + ": more items than " + schema["maxItems"].dump());
            if (schema.contains("items"))
                for (size_t i = 0; i < doc.size(); ++i)
                    Check(schema["items"], doc[i], at + "/" + std::to_string(i), out);
        }
        if (doc.is_number()) {
            // Both sides are compared as double, and the bounds are inclusive: a value of 5
            // against a maximum of 5 passes, and 6 fails.
            if (schema.contains("minimum") && doc.get<double>() < schema["minimum"].get<double>())
                out.push_back(at + ": below the minimum " + schema["minimum"].dump());
            if (schema.contains("maximum") && doc.get<double>() > schema["maximum"].get<double>())
                out.push_back(at + ": above the maximum " + schema["maximum"].dump());
        }
        if (doc.is_string()) {
            const std::string text = doc;
            size_t length = 0;  // in characters, as the schema counts them
            // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two
            // bytes, 0xC3 0xA9, and only the first counts, so its length is 1.
            for (unsigned char c : text)
                length += (c & 0xC0) != 0x80;
            if (schema.contains("minLength") && length < schema["minLength"].get<size_t>())
                out.push_back(at + ": shorter than " + schema["minLength"].dump());
            if (schema.contains("maxLength") && length > schema["maxLength"].get<size_t>())
                out.push_back(at + ": longer than " + schema["maxLength"].dump());
            // std::regex defaults to the ECMAScript grammar, and regex_search matches anywhere in
            // the text, so a pattern must carry ^ and $ to constrain the whole string. The
            // expression is compiled anew on each check.
            if (schema.contains("pattern") &&
                !std::regex_search(text, std::regex(schema["pattern"].get<std::string>())))
                out.push_back(at + ": " + doc.dump() + " does not match " +
                              schema["pattern"].dump());
        }
        if (schema.contains("allOf"))
            for (const json& part : schema["allOf"])
                Check(part, doc, at, out);
        // Each part is checked into a scratch list whose messages are thrown away, so only the
        // count of clean parts matters. Two matching parts, or none, give one message such as ":
        // matches 2 of oneOf, not one", and the parts' own errors are not shown.
        if (schema.contains("oneOf")) {
            int matching = 0;
            for (const json& part : schema["oneOf"]) {
                std::vector<std::string> errors;
                Check(part, doc, at, errors);
                matching += errors.empty();
            }
            if (matching != 1)
                out.push_back(at + ": matches " + std::to_string(matching) + " of oneOf, not one");
        }
    }

  private:
    // A list of types matches when any entry does, and an unknown type name matches nothing.
    // "number" accepts integers too. "integer" accepts only values stored as integers, so 3.0,
    // parsed as a float, is not one.
    static bool TypeMatches(const json& type, const json& doc) {
        if (type.is_array()) {
            for (const json& t : type)
                if (TypeMatches(t, doc)) return true;
            return false;
        }
        const std::string t = type;
        if (t == "object") return doc.is_object();
        if (t == "array") return doc.is_array();
        if (t == "string") return doc.is_string();
        if (t == "boolean") return doc.is_boolean();
        if (t == "integer") return doc.is_number_integer();
        if (t == "number") return doc.is_number();
        if (t == "null") return doc.is_null();
        return false;
    }

    void CheckObject(const json& schema, const json& doc, const std::string& at,
                     std::vector<std::string>& out) {
        // Required keys are checked whether or not "properties" lists them.
        if (schema.contains("required"))
            for (const json& key : schema["required"])
                if (!doc.contains(key.get<std::string>()))
                    out.push_back(at + ": lacks " + key.get<std::string>());
        // A copy of "properties", or an empty object, so keys it lacks need no separate check. A
        // key absent from it is an error only when additionalProperties is literally false; any
        // other value, a schema included, lets the key through unchecked.
        const json properties = schema.value("properties", json::object());
        for (const auto& [key, value] : doc.items()) {
            if (properties.contains(key))
                Check(properties[key], value, at + "/" + key, out);
            else if (schema.contains("additionalProperties") &&
                     schema["additionalProperties"] == false)
                out.push_back(at + ": has no property " + key);
        }
    }

    // The root schema, used for resolving $ref; it must outlive the Checker, which it does, since
    // both live within one SchemaViolations call.
    const json& root_;
};

}  // namespace

// Starts at the location "", so errors at the root read ": lacks name" and nested ones read "/a/0:
// not of type \"string\"".
std::vector<std::string> SchemaViolations(const json& schema, const json& doc) {
    std::vector<std::string> out;
    Checker(schema).Check(schema, doc, "", out);
    return out;
}

}  // namespace velmar::test
