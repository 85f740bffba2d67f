/*
 * Shared helpers for the velmarctl commands: printing text, JSON and errors, and checks run before
 * a command touches files or the mouse. Printable turns C0, DEL and C1 controls into \xHH escapes.
 * The UTF-8 overload converts to UTF-16 and back around the same filter. Failure passes its
 * message through Printable with line feeds kept. ApplyConfigFolder sets the executable folder
 * that ProgramTextFile and PasswordOptionUsable then read, so it has to run first.
 */
#include "cli/cli_common.h"

#include <cstdio>
#include <iostream>

#include "config/options.h"
#include "platform/file_read.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "text/text_language.h"
#include "text/text_table.h"
#include "text/xml_reader.h"

namespace velmar::cli {

std::string Printable(std::u16string_view text, bool keepLineEnds) {
    std::u16string shown;
    shown.reserve(text.size());
    for (char16_t c : text) {
        // A UTF-16 unit counts as a control below 0x20 or from 0x7F to 0x9F; surrogate halves pass
        // unchanged, so characters beyond the BMP survive the round trip.
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (!control || (keepLineEnds && c == u'\n')) {
            shown += c;
            continue;
        }
        // Controls are below 0xA0: two hexadecimal digits always do.
        static constexpr char16_t kDigits[] = u"0123456789abcdef";
        shown += u"\\x";
        // High nibble first, then low: ESC (0x1B) becomes \x1b.
        shown += kDigits[(c >> 4) & 0xF];
        shown += kDigits[c & 0xF];
    }
    return platform::ToUtf8(shown);
}

std::string Printable(std::string_view utf8, bool keepLineEnds) {
    return Printable(platform::ToUtf16(utf8), keepLineEnds);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "velmarctl: %s\n", message.c_str());
    return kExitUsage;
}

int Failure(const std::string& message) {
    // Line feeds stay, so a message meant to span lines keeps its shape; any other control in it
    // becomes \xHH.
    std::fprintf(stderr, "velmarctl: %s\n", Printable(message, true).c_str());
    return kExitFailure;
}

void PrintJson(const nlohmann::ordered_json& doc) {
    std::cout << doc.dump(2) << std::endl;
}

void ApplyConfigFolder(const Context& ctx) {
    // An empty --dir leaves the executable's own folder in place.
    if (!ctx.dir.empty()) platform::SetExeFolder(platform::ToUtf16(ctx.dir));
}

std::u16string ProgramTextFile() {
    return ChooseTextFile(platform::ExeFolder(), LanguageSetting(), LanguagesFromEnvironment())
        .path;
}

std::string TextFileProblem(const std::u16string& path) {
    const std::string utf8 = platform::ToUtf8(path);
    platform::FileRead check = platform::CheckFileReadable(utf8);
    // When the file itself reads fine, the reason comes from the text table's load status instead,
    // so the message still says why loading failed.
    if (check.ok()) check.reason = platform::ToUtf8(TextTableDocument().Status());
    return platform::CannotReadMessage(utf8, check);
}

bool PasswordOptionUsable() {
    // Only a PSD that is present but malformed fails here; an absent PSD passes.
    if (!AppOptions.PSDInvalid) return true;
    std::fprintf(stderr,
                 "velmarctl: PSD in %scfg.ini is not six hexadecimal numbers separated by "
                 "commas; without it the mouse's password would not be checked\n",
                 platform::ToUtf8(platform::ExeFolder()).c_str());
    return false;
}

}  // namespace velmar::cli
