/*
 * Keeps the program's macros in the global MacroList as owned heap records and turns a macro into
 * the byte buffer sent for it. NewMacro only fills a caller's record; AddMacroCopy puts a copy of
 * it in the list, and lookups, removal and buffer-slot allocation scan the list by Id or BufferID.
 * EncodeMacroBuffer and DumpMacro both walk the events up to the first zero key.
 */
#include "model/macro.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/key_codes.h"
#include "platform/log.h"
#include "platform/utf.h"

namespace velmar {

MacroListType MacroList;

namespace {
constexpr size_t kDumpLineChars = 1023;
// An event may take four bytes, so one starting here ends at byte 127 at the latest.
constexpr int kLastEventStart = 124;  // an event may start here at the latest
}  // namespace

bool NewMacro(const char16_t* name, MacroRecord* out) {
    if (!name || !out) return false;
    std::memset(out, 0, sizeof *out);
    out->Magic = kMacroMagic;
    // A fresh identity never names another macro of the list, nor marks the record empty.
    uint32_t id;
    // Uniqueness is checked against MacroList only.
    do {
        id = NewTimeId();
    } while (id == 0 || FindMacro(id));
    out->Id = id;
    out->bAutoDelay = 1;
    out->Mode = 0;
    out->BufferID = 0;
    out->LoopCount = 1;
    SetFieldText(out->Name, std::u16string_view(name));
    return true;
}

bool AddMacroCopy(const MacroRecord* record) {
    if (!record) return false;
    // The list owns a heap copy; the caller keeps its own record.
    MacroList.push_back(std::make_unique<MacroRecord>(*record));
    return true;
}

void RemoveMacro(uint32_t id) {
    auto it = std::find_if(MacroList.begin(), MacroList.end(),
                           [id](const auto& m) { return m->Id == id; });
    // Only the first record with that id goes; erasing destroys it, so a pointer FindMacro gave
    // for it no longer holds.
    if (it != MacroList.end()) MacroList.erase(it);
}

MacroRecord* FindMacro(uint32_t id) {
    return FindMacro(MacroList, id);
}

MacroRecord* FindMacro(const MacroListType& list, uint32_t id) {
    for (const auto& macro : list)
        if (macro->Id == id) return macro.get();
    return nullptr;
}

int AllocBufferId() {
    return AllocBufferId(MacroList);
}

int AllocBufferId(const MacroListType& list) {
    // The smallest slot from 1 that no macro's BufferID holds; -1 when all are taken.
    for (int n = 1; n <= kMacroBufferSlots; ++n) {
        bool taken =
            std::any_of(list.begin(), list.end(), [n](const auto& m) { return m->BufferID == n; });
        if (!taken) return n;
    }
    return -1;
}

MacroListType CopyMacroList(const MacroListType& list) {
    MacroListType copy;
    copy.reserve(list.size());
    for (const auto& macro : list)
        copy.push_back(std::make_unique<MacroRecord>(*macro));
    return copy;
}

int MacroEventCount(const MacroRecord& macro) {
    int n = 0;
    // Events end at the first zero key or at kMacroEvents.
    while (n < kMacroEvents && macro.Events[n].Key != 0)
        ++n;
    return n;
}

int EncodeMacroBuffer(const MacroRecord& macro, uint8_t out[kMacroBufferSize]) {
    uint8_t buffer[kMacroBufferSize] = {};
    // Bytes 0 and 1 hold the loop count high byte first; a count of 0 is written as 1.
    if (macro.LoopCount == 0) {
        buffer[1] = 1;
    } else {
        buffer[0] = uint8_t(macro.LoopCount >> 8);
        buffer[1] = uint8_t(macro.LoopCount);
    }
    int p = 2;
    const int count = MacroEventCount(macro);
    for (int i = 0; i < count && p <= kLastEventStart; ++i) {
        const MacroEvent& e = macro.Events[i];
        const unsigned d = e.Delay();
        const uint8_t release = e.Pressed() ? 0 : 0x80;
        // Pauses of 128 or more 10 ms units take four bytes: ms modulo 100 plus the release bit,
        // key, ms / 100, then 3; 200 units is 2000 ms, giving 0x00 (0x80 on release), key, 20, 3.
        if (d >= 128) {
            const unsigned ms = d * 10;
            buffer[p] = uint8_t(ms % 100 + release);
            buffer[p + 1] = e.Key;
            buffer[p + 2] = uint8_t(ms / 100);
            buffer[p + 3] = 3;
            p += 4;
        } else {
            // Shorter pauses fit below the 0x80 release bit in one byte with the key after it; a
            // pause of 0 is written as 5.
            buffer[p] = uint8_t((d == 0 ? 5 : d) + release);
            buffer[p + 1] = e.Key;
            p += 2;
        }
    }
    std::memcpy(out, buffer, sizeof buffer);
    // Events past kLastEventStart are dropped; the result is the bytes used plus one.
    return p + 1;
}

void DumpMacro(const MacroRecord& macro) {
    char head[96];
    std::snprintf(head, sizeof head,
                  "    Macro: id=0x%08x, BufferID=%02d, LoopCount=0x%04x, Key= ", macro.Id,
                  macro.BufferID, unsigned(macro.LoopCount));
    std::u16string line = platform::ToUtf16(head);
    const int count = MacroEventCount(macro);
    for (int i = 0; i < count; ++i) {
        const MacroEvent& e = macro.Events[i];
        // Keys are stored as HID usages and shown by the name of their virtual key, with an arrow
        // down for a press and up for a release.
        line += KeyName(HidToVk(e.Key));
        line += e.Pressed() ? u'\u2193' : u'\u2191';
        line += platform::ToUtf16(" " + std::to_string(int(e.Delay()) * 10) + "ms ");
    }
    // The dump goes to the debugger output whatever the log level.
    if (line.size() > kDumpLineChars) line.resize(kDumpLineChars);
    WriteDebugOutput(platform::ToUtf8(line));
    // Hex dump of the record's own memory from its LoopCount field on.
    LogHexDump(64, 0, "    Macro Org Data: ",
               reinterpret_cast<const uint8_t*>(&macro) + offsetof(MacroRecord, LoopCount));
}

void ResetMacroList() {
    // Destroys every record, so any pointer FindMacro gave out no longer points to a live one.
    MacroList.clear();
}

}  // namespace velmar
