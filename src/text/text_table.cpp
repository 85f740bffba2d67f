#include "text/text_table.h"

#include "text/xml_reader.h"

namespace velmar {

namespace {
// The table's document keeps the loaded file for the rest of the run.
XmlDocument& Document() {
    static XmlDocument doc;
    return doc;
}
}  // namespace

const XmlDocument& TextTableDocument() {
    return Document();
}

void LoadTextTable(const std::u16string& path) {
    Document().LoadFile(path);
    for (const TextKeyInfo& k : TextKeys()) {
        std::string_view name = k.name;
        TextTable.*k.text = LookupText(u"config", std::u16string(name.begin(), name.end()));
    }
}

std::u16string LookupText(std::u16string_view section, std::u16string_view key) {
    XmlDocument& doc = Document();
    doc.Rewind();
    // A section that lacks the key is searched again in a section of the same name inside it.
    while (doc.FindChild(section)) {
        doc.EnterChild();
        if (doc.FindChild(key)) return doc.ChildText();
    }
    return {};
}

void ResetTextTable() {
    for (const TextKeyInfo& k : TextKeys())
        (TextTable.*k.text).clear();
    Document() = XmlDocument();
}

}  // namespace velmar
