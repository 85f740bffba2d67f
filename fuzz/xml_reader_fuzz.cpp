// Feeds arbitrary bytes to the XML reader, once as file contents (every encoding path) and once
// as UTF-16 text, then walks every element with FindChild/EnterChild/ChildText the way the text
// table does, and checks that the walk reaches each indexed element exactly once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_quiet.h"
#include "text/xml_reader.h"

namespace {

void Walk(velmar::XmlDocument& doc) {
    using Position = velmar::XmlDocument::Position;
    uint64_t visited = 0;
    doc.Rewind();
    std::vector<Position> stack;
    while (doc.FindElement()) {
        ++visited;
        Position top = doc.SavePosition();
        stack.push_back(top);
        while (!stack.empty()) {
            doc.RestorePosition(stack.back());
            if (!doc.FindChild()) {
                stack.pop_back();
                continue;
            }
            ++visited;
            std::u16string text = doc.ChildText();
            if (text.size() > doc.Text().size()) __builtin_trap();
            stack.back() = doc.SavePosition();
            if (!doc.EnterChild()) __builtin_trap();
            stack.push_back(doc.SavePosition());
        }
        doc.RestorePosition(top);
    }
    if (visited != doc.ElementCount()) __builtin_trap();
    // The text table's lookup on the same document.
    doc.Rewind();
    while (doc.FindChild(u"config")) {
        doc.EnterChild();
        if (doc.FindChild(u"tc_title")) {
            (void)doc.ChildText();
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmar::fuzz::Quiet();
    velmar::XmlDocument doc;
    doc.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    Walk(doc);

    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    doc.SetText(units);
    bool wellFormed = doc.ParseText();
    if (wellFormed != doc.Status().empty()) __builtin_trap();
    Walk(doc);
    return 0;
}
