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
        std::u16string text = LookupText(u"config", std::u16string(name.begin(), name.end()));
        if (text.empty() && k.english) text = k.english;
        TextTable.*k.text = std::move(text);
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
    for (const TextKeyInfo& k : TextKeys()) {
        if (k.english)
            TextTable.*k.text = k.english;
        else
            (TextTable.*k.text).clear();
    }
    Document() = XmlDocument();
}

std::u16string FormatText(std::u16string_view text, std::span<const std::u16string_view> args) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            const size_t n = static_cast<size_t>(text[i + 1] - u'1');
            if (n < args.size()) {
                out += args[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace velmar
