#include "model/macro.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "platform/keyboard_layout.h"

namespace velmar::test {
namespace {

using MacroTest = ModelTest;

MacroRecord WithEvents(std::initializer_list<std::tuple<bool, uint16_t, uint8_t>> events,
                       uint16_t loops = 1) {
    MacroRecord m{};
    m.Magic = kMacroMagic;
    m.Id = 1;
    m.LoopCount = loops;
    int i = 0;
    for (auto [pressed, delay, key] : events)
        m.Events[i++].Set(pressed, delay, key);
    return m;
}

std::vector<uint8_t> Encode(const MacroRecord& m, int* length = nullptr) {
    uint8_t out[kMacroBufferSize];
    std::fill(std::begin(out), std::end(out), 0xEE);
    int n = EncodeMacroBuffer(m, out);
    if (length) *length = n;
    return std::vector<uint8_t>(std::begin(out), std::end(out));
}

std::vector<uint8_t> Padded(std::vector<uint8_t> head) {
    head.resize(kMacroBufferSize, 0);
    return head;
}

TEST(MacroEncoding, EventForms) {
    struct Case {
        MacroRecord macro;
        std::vector<uint8_t> bytes;
        int length;
    } cases[] = {
        // press A, 20 ms, release A, 20 ms
        {WithEvents({{true, 2, 0x04}, {false, 2, 0x04}}), {0x00, 0x01, 0x02, 0x04, 0x82, 0x04}, 7},
        // 3000 ms after a press
        {WithEvents({{true, 300, 0x04}}), {0x00, 0x01, 0x00, 0x04, 0x1E, 0x03}, 7},
        // 1270 ms still fits two bytes; 1280 ms needs four
        {WithEvents({{true, 127, 0x05}}), {0x00, 0x01, 0x7F, 0x05}, 5},
        {WithEvents({{false, 128, 0x05}}), {0x00, 0x01, 0x80 + 80, 0x05, 12, 0x03}, 7},
        // no pause is sent as 50 ms
        {WithEvents({{true, 0, 0xF0}, {false, 0, 0xF0}}), {0x00, 0x01, 0x05, 0xF0, 0x85, 0xF0}, 7},
        // the longest pause keeps eight bits of its hundreds
        {WithEvents({{true, 32767, 0x04}}), {0x00, 0x01, 70, 0x04, uint8_t(3276), 0x03}, 7},
        // loop counts; 0 is sent as 1
        {WithEvents({}, 0x0102), {0x01, 0x02}, 3},
        {WithEvents({}, 0), {0x00, 0x01}, 3},
        // the list ends at the first key 0
        {WithEvents({{true, 1, 0x04}, {true, 1, 0x00}, {true, 1, 0x05}}), {0, 1, 1, 4}, 5},
    };
    for (const Case& c : cases) {
        int length = 0;
        EXPECT_EQ(Encode(c.macro, &length), Padded(c.bytes)) << c.length;
        EXPECT_EQ(length, c.length);
    }
}

TEST(MacroEncoding, LongMacrosAreCutAtTheBufferEnd) {
    MacroRecord twoByte{};
    twoByte.LoopCount = 1;
    for (int i = 0; i < kMacroEvents; ++i)
        twoByte.Events[i].Set(i % 2 == 0, 1, 0x04);
    int length = 0;
    std::vector<uint8_t> bytes = Encode(twoByte, &length);
    EXPECT_EQ(length, 123);  // 2 + 60 × 2, all sixty events
    EXPECT_EQ(bytes[120], 0x81);
    EXPECT_EQ(bytes[121], 0x04);
    EXPECT_EQ(bytes[122], 0);

    MacroRecord fourByte{};
    fourByte.LoopCount = 1;
    for (int i = 0; i < 40; ++i)
        fourByte.Events[i].Set(true, uint16_t(200 + i), 0x04);
    bytes = Encode(fourByte, &length);
    EXPECT_EQ(length, 127);  // the 31st event ends at byte 125
    EXPECT_EQ(bytes[124], uint8_t((230 * 10) / 100));
    EXPECT_EQ(bytes[125], 3);
    EXPECT_EQ(bytes[126], 0);
    EXPECT_EQ(bytes[127], 0);

    // A four-byte event may start at byte 124 and end the buffer exactly.
    MacroRecord mixed{};
    mixed.LoopCount = 1;
    for (MacroEvent& e : mixed.Events)
        e.Set(true, 1, 0x04);  // more events follow the last that fits
    for (int i = 0; i < 30; ++i)
        mixed.Events[i].Set(true, 300, 0x04);  // 2 + 30 × 4 = 122
    mixed.Events[30].Set(true, 1, 0x05);       // 122..123
    mixed.Events[31].Set(true, 300, 0x06);     // 124..127
    bytes = Encode(mixed, &length);
    EXPECT_EQ(length, 129);
    EXPECT_EQ(bytes[125], 0x06);
    EXPECT_EQ(bytes[127], 3);
}

TEST_F(MacroTest, NewMacroAndTheList) {
    MacroRecord m;
    std::memset(&m, 0xAB, sizeof m);
    ASSERT_TRUE(NewMacro(u"A rather long macro name", &m));
    EXPECT_EQ(m.Magic, kMacroMagic);
    EXPECT_EQ(m.Id, 0xDB5E2Cu);
    EXPECT_EQ(m.bAutoDelay, 1);
    EXPECT_EQ(m.Mode, 0);
    EXPECT_EQ(m.BufferID, 0);
    EXPECT_EQ(m.LoopCount, 1);
    EXPECT_EQ(FieldText(m.Name), u"A rather long macro");
    EXPECT_EQ(m.Events[0].Key, 0);
    EXPECT_EQ(m.Events[59].Key, 0);
    EXPECT_EQ(m.reserved, 0);
    EXPECT_FALSE(NewMacro(nullptr, &m));
    EXPECT_FALSE(NewMacro(u"x", nullptr));
    EXPECT_FALSE(AddMacroCopy(nullptr));

    ASSERT_TRUE(AddMacroCopy(&m));
    MacroRecord second;
    ASSERT_TRUE(NewMacro(u"second", &second));
    EXPECT_NE(second.Id, m.Id);
    AddMacroCopy(&second);
    AddMacroCopy(&m);  // a second copy under the same identity
    ASSERT_EQ(MacroList.size(), 3u);
    EXPECT_EQ(FindMacro(m.Id), MacroList[0].get());
    EXPECT_EQ(FindMacro(0x777777), nullptr);
    RemoveMacro(m.Id);  // the first of the two goes
    ASSERT_EQ(MacroList.size(), 2u);
    EXPECT_EQ(MacroList[0]->Id, second.Id);
    EXPECT_EQ(FindMacro(m.Id), MacroList[1].get());
    RemoveMacro(0x777777);
    EXPECT_EQ(MacroList.size(), 2u);
}

TEST_F(MacroTest, NewMacroNeverReusesAnIdentityOfTheList) {
    AddMacro(0xDB5E2C);
    MacroRecord m;
    ASSERT_TRUE(NewMacro(u"x", &m));
    EXPECT_EQ(m.Id, 0xDB5E36u);
}

TEST_F(MacroTest, BufferNumbersAreTheSmallestFree) {
    EXPECT_EQ(AllocBufferId(), 1);
    for (int i = 0; i < 9; ++i)
        AddMacro(0x100 + i);
    MacroList[0]->BufferID = 1;
    MacroList[1]->BufferID = 3;
    MacroList[2]->BufferID = 99;  // numbers outside 1..8 take nothing
    EXPECT_EQ(AllocBufferId(), 2);
    for (int i = 0; i < 8; ++i)
        MacroList[i]->BufferID = i + 1;
    EXPECT_EQ(AllocBufferId(), -1);
    MacroList[4]->BufferID = 0;
    EXPECT_EQ(AllocBufferId(), 5);
}

TEST_F(MacroTest, DumpMacroLine) {
    platform::SelectKeyboardLayout("builtin");
    LogInit(1);
    LogRecorder log;
    MacroRecord m = WithEvents({{true, 2, 0x04}, {false, 15, 0x04}, {true, 1, 0xF0}}, 2);
    m.Id = 0xDB5E2C;
    m.BufferID = 3;
    DumpMacro(m);
    std::vector<std::string> entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0],
              "    Macro: id=0x00db5e2c, BufferID=03, LoopCount=0x0002, Key= "
              "A\u2193 20ms A\u2191 150ms \u2193 10ms ");
    EXPECT_EQ(entries[1].rfind("    Macro Org Data:  02 00 05 00 04 1e 00 04 ", 0), 0u)
        << entries[1];

    // The line reaches the debugger output whatever the log level; the hex dump is a log entry.
    LogInit(0);
    LogRecorder quiet;
    DumpMacro(m);
    ASSERT_EQ(quiet.entries().size(), 1u);
    EXPECT_EQ(quiet.entries()[0], entries[0]);
    platform::SelectKeyboardLayout("");
}

}  // namespace
}  // namespace velmar::test
