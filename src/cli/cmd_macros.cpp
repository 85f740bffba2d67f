// velmarctl macros: the stored macros with the device buffers they encode to; their names, loops
// and events in the words the macro commands take.
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/data_folder.h"
#include "model/key_codes.h"
#include "model/key_names.h"
#include "model/macro.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "store/data_files.h"

namespace velmar::cli {

namespace {
using json = nlohmann::ordered_json;

// Writes two lowercase digits per byte, high nibble first, so the bytes 0x3A 0x05 give "3a05". A
// size of 0 gives an empty string.
std::string Hex(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// Only events up to MacroEventCount are listed. "Buffer" holds all kMacroBufferSize bytes of the
// encoded buffer, and "BufferLength" is what EncodeMacroBuffer returned, so a reader can see both
// the used part and what follows it.
json MacroJson(const MacroRecord& m) {
    json events = json::array();
    const int count = MacroEventCount(m);
    for (int i = 0; i < count; ++i) {
        const MacroEvent& e = m.Events[i];
        events.push_back(json{{"pressed", e.Pressed()}, {"delay", e.Delay()}, {"key", e.Key}});
    }
    uint8_t buffer[kMacroBufferSize];
    const int length = EncodeMacroBuffer(m, buffer);
    return json{{"Magic", m.Magic},
                {"Id", m.Id},
                {"bAutoDelay", m.bAutoDelay},
                {"Mode", m.Mode},
                {"Name", platform::ToUtf8(FieldText(m.Name))},
                {"BufferID", m.BufferID},
                {"LoopCount", m.LoopCount},
                {"Events", events},
                {"Buffer", Hex(buffer, sizeof buffer)},
                {"BufferLength", length}};
}

// How the macro repeats, in the words `macro loop` takes.
std::string LoopWords(const MacroRecord& m) {
    // Modes 0, 1 and 2 print in the words `macro loop` accepts. Any other mode prints its raw mode
    // and count, so a stored value the commands cannot give still shows.
    switch (m.Mode) {
        case 0:
            return std::to_string(m.LoopCount);
        case 1:
            return "while-held";
        case 2:
            return "until-pressed";
        default:
            return "mode " + std::to_string(m.Mode) + ", count " + std::to_string(m.LoopCount);
    }
}

// The events in the text `macro events` takes, which gives the same events back.
void PrintMacroText(int index, const MacroRecord& m) {
    std::printf("macro %d: Id 0x%06x, name \"%s\", loop %s, auto delay %d\n", index, m.Id,
                Printable(FieldText(m.Name)).c_str(), LoopWords(m).c_str(), m.bAutoDelay);
    const std::string events = MacroEventsText(m);
    std::printf("  events: %s\n", events.empty() ? "none" : events.c_str());
    uint8_t buffer[kMacroBufferSize];
    const int length = EncodeMacroBuffer(m, buffer);
    // The number in brackets is the encoded length. The hex shows length - 1 bytes, capped at the
    // buffer size, so a length of 10 prints 9 bytes.
    std::printf("  device buffer (%d): %s\n", length,
                Hex(buffer, size_t(std::min(length - 1, kMacroBufferSize))).c_str());
}
}  // namespace

// The JSON form lists the macros alone. The text form adds the data folder and numbers the macros
// from 1, in MacroList order.
int RunMacros(Context& ctx) {
    if (!PrepareDataCommand(ctx)) return kExitFailure;
    // UsableLoad reports an unusable load itself, so the command only returns the failure code.
    if (!UsableLoad(LoadMacros())) return kExitFailure;
    if (ctx.json) {
        json macros = json::array();
        for (const auto& m : MacroList)
            macros.push_back(MacroJson(*m));
        PrintJson(json{{"macros", macros}});
        return kExitOk;
    }
    std::printf("data folder: %s\n", Printable(platform::DataFolder()).c_str());
    if (MacroList.empty()) std::printf("no macros stored\n");
    int index = 1;
    for (const auto& m : MacroList)
        PrintMacroText(index++, *m);
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace velmar::cli
