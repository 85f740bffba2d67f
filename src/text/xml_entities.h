#pragma once
// Character and entity references in element text.
#include <string>
#include <string_view>

namespace velmar {

// Appends text to out with its references resolved: numeric ones ("&#65;", "&#x41;") and the
// HTML 4 character entities with "&apos;". An entity name spelt as HTML spells it wins, else
// ASCII capitals are folded. A '&' that begins no reference it knows stays as it stands.
void AppendResolvingReferences(std::u16string& out, std::u16string_view text);

}  // namespace velmar
