// velmarctl texts: the text table, loaded from the file the program loads at start.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "text/text_table.h"
#include "text/xml_reader.h"

namespace velmar::cli {

namespace {
// One line per text: line ends and tabs inside a text are shown as \n, \r and \t, other
// control characters as \xHH.
std::string OneLine(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\t':
                out += u"\\t";
                break;
            case u'\\':
                out += u"\\\\";
                break;
            default:
                out += c;
        }
    }
    return Printable(out);
}
}  // namespace

int RunTexts(Context& ctx) {
    ApplyConfigFolder(ctx);
    const std::u16string path = ProgramTextFile();
    LoadTextTable(path);
    const XmlDocument& doc = TextTableDocument();
    const std::string status = platform::ToUtf8(doc.Status());
    if (ctx.json) {
        nlohmann::ordered_json texts = nlohmann::ordered_json::object();
        for (const TextKeyInfo& k : TextKeys())
            texts[k.name] = platform::ToUtf8(TextTable.*k.text);
        PrintJson({{"status", status}, {"texts", texts}});
    } else {
        std::printf("text file: %s\nstatus: %s\n", platform::ToUtf8(path).c_str(), status.c_str());
        for (const TextKeyInfo& k : TextKeys())
            std::printf("  %s = %s\n", k.name, OneLine(TextTable.*k.text).c_str());
        std::fflush(stdout);
    }
    if (!doc.FileRead()) {
        std::fprintf(stderr, "velmarctl: %s\n", TextFileProblem(path).c_str());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace velmar::cli
