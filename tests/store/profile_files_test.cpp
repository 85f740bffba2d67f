#include "store/profile_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/macro.h"
#include "model/profile.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/utf.h"
#include "store/data_files.h"
#include "support/odd_files.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMacroFun = 0x05000000;

std::string Bytes(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

MacroRecord Macro(uint32_t id, const char16_t* name, uint8_t key) {
    MacroRecord m{};
    m.Magic = kMacroMagic;
    m.Id = id;
    m.bAutoDelay = 1;
    m.LoopCount = 3;
    SetFieldText(m.Name, name);
    m.Events[0].Set(true, 2, key);
    m.Events[1].Set(false, 7, key);
    return m;
}

ProfileData Profile(uint32_t id) {
    ProfileData p{};
    p.Magic = kProfileMagic;
    p.Id = id;
    SetFieldText(p.Name, u"Travel");
    p.KeyMode = 1;
    for (auto& mode : p.Key)
        for (int k = 0; k < kKeysPerMode; ++k) {
            mode[k].dwFunID = 0x01000011;
            mode[k].MatrixPos = k + 1;
        }
    p.ReportRate = 0x500;
    p.DPI[0].X = 1600;
    p.DPI[0].Color = 0x0000FF;
    p.Sensor = 0x3360;
    p.swRGB = {2, 0, 0, 0};
    p.nrRGB = {2, 2, 1};
    return p;
}

void NameMacro(ProfileData& p, int mode, int key, uint32_t macroId) {
    p.Key[mode][key].dwFunID = kMacroFun;
    p.Key[mode][key].dwMacroID = macroId;
}

MacroListType ListOf(std::initializer_list<MacroRecord> macros) {
    MacroListType list;
    for (const MacroRecord& m : macros)
        list.push_back(std::make_unique<MacroRecord>(m));
    return list;
}

std::string ListBytes(const MacroListType& list) {
    std::string out;
    for (const auto& m : list)
        out += Bytes(m.get(), sizeof(MacroRecord));
    return out;
}

// The macro slot i of a file image.
MacroRecord Slot(const std::string& file, size_t i) {
    MacroRecord m;
    std::memcpy(&m, file.data() + sizeof(ProfileData) + i * sizeof(MacroRecord), sizeof m);
    return m;
}

std::string SlotBytes(const std::string& file, size_t i) {
    return file.substr(sizeof(ProfileData) + i * sizeof(MacroRecord), sizeof(MacroRecord));
}

class ProfileFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProfileState();
        LogInit(1);
    }
    void TearDown() override { LogReset(); }

    // The bytes ExportProfile writes for profile and list.
    std::string Exported(const ProfileData& p, const MacroListType& list) {
        const ProfileFileResult r = ExportProfile(p, list, Path("out.cjg"));
        EXPECT_TRUE(r.done) << r.error;
        return dir.Read("out.cjg");
    }
    std::string Path(const std::string& name) const { return (dir.path() / name).string(); }
    std::vector<std::string> FolderContent() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    LogRecorder log;
    platform::FakeClock clock{{2026, 3, 4, 13, 45, 30, 300, 3}};
    platform::ScopedClock useClock{clock};
};

TEST_F(ProfileFilesTest, ExportLaysOutTheProfileAndTheMacrosOfItsAssignments) {
    const MacroListType list = ListOf(
        {Macro(0x11, u"One", 0x04), Macro(0x22, u"Two", 0x05), Macro(0x33, u"Unused", 0x06)});
    ProfileData none = Profile(0x500);
    NameMacro(none, 1, 3, 0x99);  // a macro the list lacks takes no slot
    std::string file = Exported(none, list);
    ASSERT_EQ(file.size(), kExportedProfileSize);
    EXPECT_EQ(file.substr(0, sizeof(ProfileData)), Bytes(&none, sizeof none));
    EXPECT_EQ(file.substr(sizeof(ProfileData)), std::string(1952, '\0'));

    // Slots follow the assignments, mode by mode; a macro named twice is stored twice.
    ProfileData p = Profile(0x500);
    NameMacro(p, 2, 0, 0x11);
    NameMacro(p, 0, 9, 0x22);
    NameMacro(p, 1, 4, 0x11);
    NameMacro(p, 1, 5, 0x99);
    file = Exported(p, list);
    ASSERT_EQ(file.size(), kExportedProfileSize);
    EXPECT_EQ(SlotBytes(file, 0), Bytes(list[1].get(), sizeof(MacroRecord)));
    EXPECT_EQ(SlotBytes(file, 1), Bytes(list[0].get(), sizeof(MacroRecord)));
    EXPECT_EQ(SlotBytes(file, 2), Bytes(list[0].get(), sizeof(MacroRecord)));
    EXPECT_EQ(file.substr(sizeof(ProfileData) + 3 * sizeof(MacroRecord)),
              std::string(5 * sizeof(MacroRecord), '\0'));
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(ProfileFilesTest, MoreAssignmentsThanSlotsGiveEachMacroOneAndNameTheRest) {
    MacroListType list;
    for (uint32_t i = 1; i <= 10; ++i) {
        MacroRecord m = Macro(0x100 + i, u"", uint8_t(0x03 + i));
        SetFieldText(m.Name, u"M" + std::u16string(1, char16_t(u'0' + i % 10)));
        list.push_back(std::make_unique<MacroRecord>(m));
    }
    SetFieldText(list[9]->Name, u"");

    struct Case {
        const char* what;
        std::vector<uint32_t> named;  // macro identities of buttons 1, 2, ... of modes 1 to 3
        std::vector<uint32_t> slots;
        std::u16string message;
    } cases[] = {
        {"nine buttons, three macros: one slot each",
         {0x101, 0x102, 0x101, 0x103, 0x101, 0x102, 0x103, 0x101, 0x102},
         {0x101, 0x102, 0x103},
         u""},
        {"eight buttons, two macros: one slot per button",
         {0x101, 0x102, 0x101, 0x101, 0x101, 0x101, 0x101, 0x101},
         {0x101, 0x102, 0x101, 0x101, 0x101, 0x101, 0x101, 0x101},
         u""},
        {"eleven buttons, ten macros: the last two are named",
         {0x101, 0x102, 0x103, 0x101, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x10A},
         {0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108},
         u"The profile file has no room for these macros: M9, 0x00010a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileData p = Profile(0x500);
        for (size_t i = 0; i < c.named.size(); ++i)
            NameMacro(p, int(i / 10), int(i % 10), c.named[i]);
        const ProfileFileResult r = ExportProfile(p, list, Path("many.cjg"));
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.macroSlots, c.slots.size());
        EXPECT_EQ(r.MessageText(), c.message);
        EXPECT_EQ(r.message,
                  c.message.empty() ? ProfileFileMessage::None : ProfileFileMessage::MacrosLeftOut);
        const std::string file = dir.Read("many.cjg");
        ASSERT_EQ(file.size(), kExportedProfileSize);
        for (size_t i = 0; i < kExportedMacroSlots; ++i)
            EXPECT_EQ(Slot(file, i).Id, i < c.slots.size() ? c.slots[i] : 0u) << "slot " << i;
    }
}

// A write that fails after the file was created (the file-size limit stands in for a full
// disk), and targets that must not be replaced: the old file stays whole and the message is the
// one for a file that cannot be created.
TEST_F(ProfileFilesTest, AFailedExportLeavesWhatWasThere) {
    const MacroListType list;
    const ProfileData p = Profile(0x500);
    const std::string old = "an older profile file";
    dir.Write("old.cjg", old);
    dir.Write("readonly.cjg", old);
    fs::permissions(dir.path() / "readonly.cjg", fs::perms::owner_read);
    fs::create_directory(dir.path() / "folder.cjg");

    struct Case {
        const char* what;
        std::string path;
        int error;
        bool sizeLimit;
    } cases[] = {
        {"a write error", Path("old.cjg"), EFBIG, true},
        {"a missing folder", Path("absent/new.cjg"), ENOENT, false},
        {"a read-only file", Path("readonly.cjg"), EACCES, false},
        {"a folder", Path("folder.cjg"), EISDIR, false},
        {"no path", "", ENOENT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<FileSizeLimit> room;
        if (c.sizeLimit) {
            ASSERT_TRUE(room.emplace(1000).ok());
        }
        const ProfileFileResult r = ExportProfile(p, list, c.path);
        room.reset();

        EXPECT_FALSE(r.done);
        EXPECT_EQ(r.message, ProfileFileMessage::CreateFailed);
        EXPECT_EQ(r.MessageText(), u"Create profile failed.");
        EXPECT_EQ(r.error, c.error);
    }
    EXPECT_EQ(dir.Read("old.cjg"), old);
    EXPECT_EQ(dir.Read("readonly.cjg"), old);
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.cjg"));
    EXPECT_EQ(FolderContent(), (std::vector<std::string>{"folder.cjg", "old.cjg", "readonly.cjg"}));
    EXPECT_TRUE(log.Contains("Create profile file err=27"));
}

TEST_F(ProfileFilesTest, ExportWritesThroughALink) {
    const ProfileData p = Profile(0x500);
    dir.Write("kept/real.cjg", "old");
    fs::create_symlink(dir.path() / "kept/real.cjg", dir.path() / "link.cjg");
    ASSERT_TRUE(ExportProfile(p, {}, Path("link.cjg")).done);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.cjg"));
    EXPECT_EQ(dir.Read("kept/real.cjg").substr(0, sizeof p), Bytes(&p, sizeof p));
    EXPECT_EQ(FolderContent(), (std::vector<std::string>{"kept", "link.cjg"}));
}

// The export's temporary file is its own: the user's files beside the target stay as they are,
// whatever their names.
TEST_F(ProfileFilesTest, ExportLeavesTheFilesBesideItAlone) {
    const ProfileData p = Profile(0x500);
    const std::vector<std::string> beside = {"travel.cjg.backup", "travel.cjg.Ab3xZ9",
                                             ".travel.cjg.swp"};
    dir.Write("travel.cjg", "an older profile file");
    for (const std::string& name : beside)
        dir.Write(name, name);
    ASSERT_TRUE(ExportProfile(p, {}, Path("travel.cjg")).done);
    EXPECT_EQ(dir.Read("travel.cjg").substr(0, sizeof p), Bytes(&p, sizeof p));
    for (const std::string& name : beside)
        EXPECT_EQ(dir.Read(name), name);
    EXPECT_EQ(FolderContent(),
              (std::vector<std::string>{".travel.cjg.swp", "travel.cjg", "travel.cjg.Ab3xZ9",
                                        "travel.cjg.backup"}));
}

class ImportTest : public ProfileFilesTest {
  protected:
    // The default functions of the ten buttons, as the sensor's key table gives them.
    void SetUp() override {
        ProfileFilesTest::SetUp();
        const uint32_t defaults[kKeysPerMode] = {0x01000011, 0x01000013, 0x01000012, 0x01000015,
                                                 0x01000014, 0x080000AA, 0x08000017, 0x080000A7,
                                                 0x080000A2, 0x080000A2};
        for (int k = 0; k < kKeysPerMode; ++k)
            DefaultKeyTable[k] = {defaults[k], {90, 116 + 43 * k, 224, 146 + 43 * k}, k + 1, 0, {},
                                  {}};
    }

    // The target profile (a profile of this computer) and the macro list before the import.
    ProfileData target = [] {
        ProfileData p = Profile(0xABCDEF);
        SetFieldText(p.Name, u"Mine");
        p.DPI[3].X = 4000;
        return p;
    }();
    MacroListType macros = ListOf({Macro(0x11, u"Jump", 0x2C), Macro(0x22, u"Reload", 0x15)});

    ProfileFileResult Import(const std::string& file) {
        dir.Write("in.cjg", file);
        return ImportProfile(Path("in.cjg"), target, macros);
    }
    static std::string FileOf(const ProfileData& p, std::initializer_list<MacroRecord> slots) {
        std::string file = Bytes(&p, sizeof p);
        for (const MacroRecord& m : slots)
            file += Bytes(&m, sizeof m);
        file.resize(kExportedProfileSize, '\0');
        return file;
    }
};

TEST_F(ImportTest, FailuresShowTheirMessageAndChangeNothing) {
    ProfileData wrongMagic = Profile(0x500);
    wrongMagic.Magic = 0xFCFB7793;
    ProfileData noId = Profile(0);
    const std::string good = FileOf(Profile(0x500), {Macro(0x77, u"New", 0x04)});
    dir.Write("wrong_magic.cjg", FileOf(wrongMagic, {}));
    dir.Write("no_id.cjg", FileOf(noId, {}));
    dir.Write("empty.cjg", "");
    fs::create_directory(dir.path() / "folder.cjg");
    // A file whose reads fail: nothing is mapped at offset 0 of the process's memory.
    fs::create_symlink("/proc/self/mem", dir.path() / "unreadable.cjg");

    struct Case {
        std::string name;
        ProfileFileMessage message;
        std::u16string text;
    } cases[] = {
        {"missing.cjg", ProfileFileMessage::OpenFailed,
         u"Open macro file failed: No such file or directory"},
        {"folder.cjg", ProfileFileMessage::OpenFailed,
         u"Open macro file failed: it is a directory"},
        {"empty.cjg", ProfileFileMessage::ReadFailed, u"Open profile failed. (the file is empty)"},
        {"unreadable.cjg", ProfileFileMessage::ReadFailed,
         u"Open profile failed. (Input/output error)"},
        {"wrong_magic.cjg", ProfileFileMessage::NotAProfile, u"This is not a valid profile"},
        {"no_id.cjg", ProfileFileMessage::NotAProfile, u"This is not a valid profile"},
        {std::string(300, 'x') + ".cjg", ProfileFileMessage::OpenFailed,
         u"Open macro file failed: File name too long"},
    };
    const std::string targetBefore = Bytes(&target, sizeof target);
    const std::string macrosBefore = ListBytes(macros);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileFileResult r = ImportProfile(Path(c.name), target, macros);
        EXPECT_FALSE(r.done);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.MessageText(), c.text);
        EXPECT_EQ(Bytes(&target, sizeof target), targetBefore);
        EXPECT_EQ(ListBytes(macros), macrosBefore);
    }
    EXPECT_TRUE(log.Contains("Open profile file err=2"));
    EXPECT_TRUE(log.Contains("Read profile file err=5"));
    // Whatever else can stand there is refused at once: nothing waits for a FIFO's writer.
    for (const OddFile& odd : OddFiles()) {
        SCOPED_TRACE(odd.kind);
        TempDir folder;
        const fs::path at = folder.path() / "odd.cjg";
        odd.make(at);
        const ProfileFileResult r = ImportProfile(at.string(), target, macros);
        EXPECT_FALSE(r.done);
        EXPECT_EQ(r.message, std::string(odd.kind) == "a file whose reads fail"
                                 ? ProfileFileMessage::ReadFailed
                                 : ProfileFileMessage::OpenFailed);
        EXPECT_NE(r.error, 0);
        // The message says why, beside the program's own text.
        const std::string text = platform::ToUtf8(r.MessageText());
        EXPECT_NE(text.find(odd.reason), std::string::npos) << text;
        EXPECT_EQ(Bytes(&target, sizeof target), targetBefore);
        EXPECT_EQ(ListBytes(macros), macrosBefore);
    }

    // Without a current profile, nothing happens at all.
    ASSERT_EQ(pFile, nullptr);
    dir.Write("good.cjg", good);
    const ProfileFileResult none = ImportIntoCurrentProfile(Path("good.cjg"));
    EXPECT_FALSE(none.done);
    EXPECT_EQ(none.message, ProfileFileMessage::None);
    EXPECT_FALSE(ExportCurrentProfile(Path("never.cjg")).done);
    EXPECT_FALSE(fs::exists(dir.path() / "never.cjg"));
}

// Settings that would reach the mouse as codes it does not know are refused before anything is
// used, with one message that names every bad field and button.
TEST_F(ImportTest, SettingsTheMouseDoesNotKnowAreRefusedInOneMessage) {
    ProfileData p = Profile(0x500);
    p.Sensor = 0x1234;
    for (DpiStage& s : p.DPI)
        s.bDisable = 1;
    p.swRGB = {0xFF, 0xFF, 0xFF, 0};
    p.Key[1][2].dwFunID = 0x0A000000;
    p.Key[2][9].dwFunID = 0x01000016;
    NameMacro(p, 0, 3, 0x77);
    const std::string file = FileOf(p, {Macro(0x77, u"Dash", 0x05)});
    const std::string targetBefore = Bytes(&target, sizeof target);
    const std::string macrosBefore = ListBytes(macros);

    const ProfileFileResult r = Import(file);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.message, ProfileFileMessage::BadSettings);
    EXPECT_EQ(r.problems,
              (std::vector<std::string>{
                  "sensor 0x1234 is none of the sensors", "no DPI stage is enabled",
                  "lighting mode 255 is none of 1, 2, 4 and 8",
                  "button 3 of key mode 2: key code 0x0a000000 is no function",
                  "button 10 of key mode 3: function 0x01000016 has no code the mouse knows"}));
    EXPECT_EQ(r.MessageText(),
              u"This profile has settings the mouse does not know: sensor 0x1234 is none of the "
              u"sensors; no DPI stage is enabled; lighting mode 255 is none of 1, 2, 4 and 8; "
              u"button 3 of key mode 2: key code 0x0a000000 is no function; button 10 of key "
              u"mode 3: function 0x01000016 has no code the mouse knows");
    EXPECT_TRUE(r.addedMacros.empty());
    EXPECT_EQ(Bytes(&target, sizeof target), targetBefore);
    EXPECT_EQ(ListBytes(macros), macrosBefore);
}

// Like a record of pro.dct, the profile comes in as stored, damaged fields included: whatever
// uses a field as an index bounds it there.
TEST_F(ImportTest, TheFilesProfileReplacesTheTargetButItsIdentity) {
    ProfileData p = Profile(0x500);
    SetFieldText(p.Name, u"From afar");
    p.DPI[3].X = 800;
    p.KeyMode = 0x7FFFFFFF;
    p.Key[2][9].MatrixPos = 77;
    const ProfileFileResult r = Import(FileOf(p, {}));
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.message, ProfileFileMessage::None);
    EXPECT_FALSE(r.MacroListChanged());
    ProfileData expected = p;
    expected.Id = 0xABCDEF;
    EXPECT_EQ(Bytes(&target, sizeof target), Bytes(&expected, sizeof expected));
}

// A file cut inside the profile record is no profile: what it lacks would come in as zeros
// (every button off, no report rate, no DPI). Cut macro slots count with their missing bytes as
// zero; a slot cut before its first event holds no macro.
TEST_F(ImportTest, ShortFiles) {
    ProfileData p = Profile(0x500);
    NameMacro(p, 0, 1, 0x77);
    const std::string file = FileOf(p, {Macro(0x77, u"Cut", 0x04)});
    constexpr size_t kEvents = sizeof(ProfileData) + offsetof(MacroRecord, Events);

    struct Case {
        const char* what;
        size_t size;
        bool imported;
        bool macroAdded;
    } cases[] = {
        {"signature and identity only", 8, false, false},
        {"the profile cut after its key tables", offsetof(ProfileData, ReportRate), false, false},
        {"the profile one byte short", sizeof(ProfileData) - 1, false, false},
        {"the profile without macro slots", sizeof(ProfileData), true, false},
        {"the first macro slot cut after its name", sizeof(ProfileData) + 56, true, false},
        {"the first macro slot cut after its first event", kEvents + sizeof(MacroEvent), true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = file.substr(0, c.size);
        macros = ListOf({});
        const std::string targetBefore = Bytes(&target, sizeof target);
        const ProfileFileResult r = Import(bytes);
        ASSERT_EQ(r.done, c.imported);
        if (!c.imported) {
            EXPECT_EQ(r.message, ProfileFileMessage::NotAProfile);
            EXPECT_EQ(r.MessageText(), u"This is not a valid profile");
            EXPECT_EQ(Bytes(&target, sizeof target), targetBefore);
            EXPECT_TRUE(macros.empty());
            continue;
        }
        std::string whole = bytes;
        whole.resize(kExportedProfileSize, '\0');
        ProfileData expected;
        std::memcpy(&expected, whole.data(), sizeof expected);
        expected.Id = 0xABCDEF;
        if (c.macroAdded) {
            ASSERT_EQ(macros.size(), 1u);
            EXPECT_EQ(r.addedMacros, std::vector<uint32_t>{macros[0]->Id});
            expected.Key[0][1].dwMacroID = macros[0]->Id;
            // The slot comes in with its missing bytes as zero.
            MacroRecord stored;
            std::memcpy(&stored, whole.data() + sizeof(ProfileData), sizeof stored);
            stored.Id = macros[0]->Id;
            EXPECT_EQ(Bytes(macros[0].get(), sizeof stored), Bytes(&stored, sizeof stored));
            EXPECT_EQ(MacroEventCount(*macros[0]), 1);
        } else {
            EXPECT_TRUE(macros.empty());
            EXPECT_TRUE(r.addedMacros.empty());
            // A slot without events is no macro: the button gets its default. Without any slot
            // the button keeps naming the macro, as for any macro the file lacks.
            if (c.size > sizeof(ProfileData)) expected.Key[0][1] = DefaultKeyTable[1];
        }
        EXPECT_EQ(Bytes(&target, sizeof target), Bytes(&expected, sizeof expected));
    }
}

TEST_F(ImportTest, MacrosAreFoundOrAddedUnderAFreshIdentity) {
    const MacroRecord jump = *macros[0];
    auto differing = [&](const char* what, std::function<void(MacroRecord&)> change) {
        MacroRecord m = jump;
        change(m);
        return std::make_pair(what, m);
    };
    struct Case {
        std::pair<const char*, MacroRecord> slot;
        bool found;
    } cases[] = {
        {differing("the same macro", [](MacroRecord&) {}), true},
        {differing("the name in other case", [](MacroRecord& m) { SetFieldText(m.Name, u"jUMP"); }),
         true},
        {differing("bytes after the name's end", [](MacroRecord& m) { m.Name[10] = u'x'; }), true},
        {differing("mode, auto delay, buffer and the last two bytes",
                   [](MacroRecord& m) {
                       m.Mode = 2;
                       m.bAutoDelay = 0;
                       m.BufferID = 5;
                       m.reserved = 0xFFFF;
                   }),
         true},
        {differing("another loop count", [](MacroRecord& m) { m.LoopCount = 4; }), false},
        {differing("another pause", [](MacroRecord& m) { m.Events[1].Set(false, 8, 0x2C); }),
         false},
        {differing("another name", [](MacroRecord& m) { SetFieldText(m.Name, u"Jump2"); }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot.first);
        macros = ListOf({Macro(0x22, u"Reload", 0x15), jump});
        ProfileData p = Profile(0x500);
        NameMacro(p, 0, 3, 0x11);
        NameMacro(p, 1, 3, 0x33);  // names a macro the file lacks: stays as it is
        const ProfileFileResult r = Import(FileOf(p, {c.slot.second}));
        ASSERT_TRUE(r.done);
        EXPECT_EQ(target.Key[1][3].dwMacroID, 0x33u);
        if (c.found) {
            EXPECT_EQ(r.foundMacros, 1u);
            EXPECT_FALSE(r.MacroListChanged());
            EXPECT_EQ(macros.size(), 2u);
            EXPECT_EQ(target.Key[0][3].dwMacroID, 0x11u);
            continue;
        }
        ASSERT_EQ(macros.size(), 3u);
        ASSERT_EQ(r.addedMacros, std::vector<uint32_t>{macros[2]->Id});
        const uint32_t fresh = macros[2]->Id;
        EXPECT_NE(fresh, 0x11u);
        EXPECT_NE(fresh, 0x22u);
        EXPECT_EQ(target.Key[0][3].dwMacroID, fresh);
        MacroRecord expected = c.slot.second;
        expected.Id = fresh;
        EXPECT_EQ(Bytes(macros[2].get(), sizeof expected), Bytes(&expected, sizeof expected));
        EXPECT_EQ(Bytes(macros[1].get(), sizeof jump), Bytes(&jump, sizeof jump));
    }
}

// A file that gives a macro one slot for several buttons (more buttons than slots named
// macros): every button that named it names the macro under its fresh identity.
TEST_F(ImportTest, ButtonsSharingASlotFollowItsFreshIdentity) {
    MacroListType abroad;
    ProfileData p = Profile(0x500);
    for (uint32_t i = 0; i < 9; ++i) {
        abroad.push_back(std::make_unique<MacroRecord>(Macro(0x11, u"Jump", uint8_t(4 + i))));
        abroad.back()->Id = 0x700 + i;
    }
    for (int k = 0; k < 9; ++k)
        NameMacro(p, 0, k, 0x700 + uint32_t(k % 3));
    NameMacro(p, 2, 0, 0x700);
    std::vector<std::u16string> leftOut;
    const std::vector<uint8_t> image = ProfileFileImage(p, abroad, &leftOut);
    EXPECT_TRUE(leftOut.empty());

    const ProfileFileResult r = Import(std::string(image.begin(), image.end()));
    ASSERT_TRUE(r.done);
    ASSERT_EQ(r.addedMacros.size(), 3u);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(target.Key[0][k].dwMacroID, r.addedMacros[size_t(k % 3)]) << k;
    EXPECT_EQ(target.Key[2][0].dwMacroID, r.addedMacros[0]);
}

// A file carries a macro once for every key mode whose button names it. Slots that carry the
// same macro (same identity, same bytes) come in as one entry, named by every one of those
// buttons; slots that differ come in apart, even under one identity. A macro the list holds
// identically serves every time.
TEST_F(ImportTest, EachDistinctMacroOfAFileIsAddedOnce) {
    const MacroRecord dash = Macro(0x77, u"Dash", 0x04);
    const MacroRecord otherDash = Macro(0x77, u"Dash", 0x05);  // another macro, same identity
    const MacroRecord crouch = Macro(0x77, u"Crouch", 0x06);   // what this computer holds there
    constexpr int kFound = -1;
    struct Case {
        const char* what;
        std::vector<MacroRecord> stored;  // besides Jump and Reload
        std::vector<MacroRecord> slots;   // button 5 of key mode i names slot i's macro
        std::vector<int> entry;           // what it names then: an added macro's index, or kFound
    } cases[] = {
        {"one macro in three key modes, another stored under its identity",
         {crouch},
         {dash, dash, dash},
         {0, 0, 0}},
        {"one macro in three key modes, none stored under its identity",
         {},
         {dash, dash, dash},
         {0, 0, 0}},
        {"one macro in one key mode, another stored under its identity", {crouch}, {dash}, {0}},
        {"one macro in one key mode, none stored under its identity", {}, {dash}, {0}},
        {"two macros under one identity", {crouch}, {dash, otherDash}, {0, 1}},
        {"two macros under one identity, the second in two key modes",
         {crouch},
         {dash, otherDash, otherDash},
         {0, 1, 1}},
        {"one macro in three key modes, stored the same",
         {dash},
         {dash, dash, dash},
         {kFound, kFound, kFound}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        macros = ListOf({Macro(0x11, u"Jump", 0x2C), Macro(0x22, u"Reload", 0x15)});
        for (const MacroRecord& m : c.stored)
            macros.push_back(std::make_unique<MacroRecord>(m));
        ProfileData p = Profile(0x500);
        for (size_t mode = 0; mode < c.slots.size(); ++mode)
            NameMacro(p, int(mode), 4, c.slots[mode].Id);
        std::string file = Bytes(&p, sizeof p);
        for (const MacroRecord& m : c.slots)
            file += Bytes(&m, sizeof m);
        file.resize(kExportedProfileSize, '\0');
        const size_t distinct = size_t(*std::max_element(c.entry.begin(), c.entry.end()) + 1);
        const size_t found = size_t(std::count(c.entry.begin(), c.entry.end(), kFound));

        // Imported twice: a macro is found only under its own identity, so one that came in under
        // a fresh one comes in again, once.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const size_t before = macros.size();
            const ProfileFileResult r = Import(file);
            ASSERT_TRUE(r.done);
            ASSERT_EQ(r.addedMacros.size(), distinct);
            EXPECT_EQ(macros.size(), before + distinct);
            EXPECT_EQ(r.foundMacros, found);
            for (size_t mode = 0; mode < c.slots.size(); ++mode) {
                const int e = c.entry[mode];
                EXPECT_EQ(target.Key[mode][4].dwMacroID,
                          e == kFound ? c.slots[mode].Id : r.addedMacros[size_t(e)])
                    << "key mode " << mode;
            }
            for (size_t k = 0; k < distinct; ++k) {
                const uint32_t id = r.addedMacros[k];
                EXPECT_NE(id, 0x77u);
                EXPECT_EQ(std::count(r.addedMacros.begin(), r.addedMacros.end(), id), 1);
                const size_t first =
                    size_t(std::find(c.entry.begin(), c.entry.end(), int(k)) - c.entry.begin());
                MacroRecord expected = c.slots[first];
                expected.Id = id;
                const MacroRecord* added = FindMacro(macros, id);
                ASSERT_NE(added, nullptr);
                EXPECT_EQ(Bytes(added, sizeof expected), Bytes(&expected, sizeof expected));
            }
        }
    }

    // The list one short of full: the macro of three key modes takes the last place.
    macros = ListOf({crouch});
    for (uint32_t i = 0; macros.size() < size_t(kMaxMacros) - 1; ++i)
        macros.push_back(std::make_unique<MacroRecord>(Macro(0x1000 + i, u"M", 0x04)));
    ProfileData p = Profile(0x500);
    for (int mode = 0; mode < kKeyModes; ++mode)
        NameMacro(p, mode, 4, dash.Id);
    const std::string file = FileOf(p, {dash, dash, dash});
    const ProfileFileResult r = Import(file);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.addedMacros.size(), 1u);
    EXPECT_EQ(macros.size(), size_t(kMaxMacros));
    const std::string macrosBefore = ListBytes(macros);
    const ProfileFileResult full = Import(file);
    EXPECT_FALSE(full.done);
    EXPECT_EQ(full.message, ProfileFileMessage::NoRoomForMacros);
    EXPECT_EQ(ListBytes(macros), macrosBefore);
}

// mac.dct keeps the first 50 macros with events: an import whose added macros would not all be
// among them is refused whole, so that no button is left naming a macro lost at the next start.
TEST_F(ImportTest, AddedMacrosMustFitWhereTheyAreKept) {
    MacroRecord empty = Macro(0x33, u"Empty", 0x04);
    empty.Events[0] = {};
    ProfileData p = Profile(0x500);
    NameMacro(p, 0, 1, 0x901);
    NameMacro(p, 0, 2, 0x902);
    NameMacro(p, 0, 3, 0x903);
    MacroRecord noEvents = Macro(0x903, u"Nothing yet", 0x04);
    noEvents.Events[0] = {};
    const std::string file =
        FileOf(p, {Macro(0x901, u"One", 0x05), Macro(0x902, u"Two", 0x06), noEvents});

    struct Case {
        size_t stored;  // macros with events in the list, besides one without
        bool fits;
    } cases[] = {{48, true}, {49, false}, {50, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        macros.clear();
        macros.push_back(std::make_unique<MacroRecord>(empty));
        for (uint32_t i = 0; i < c.stored; ++i)
            macros.push_back(std::make_unique<MacroRecord>(Macro(0x1000 + i, u"M", 0x04)));
        const std::string targetBefore = Bytes(&target, sizeof target);
        const std::string macrosBefore = ListBytes(macros);
        const ProfileFileResult r = Import(file);
        EXPECT_EQ(r.done, c.fits);
        if (c.fits) {
            // The macro without events is never stored, so it is not added either.
            EXPECT_EQ(r.addedMacros.size(), 2u);
            EXPECT_EQ(macros.size(), 1 + c.stored + 2);
            continue;
        }
        EXPECT_EQ(r.message, ProfileFileMessage::NoRoomForMacros);
        EXPECT_EQ(r.MessageText(),
                  u"The macro list has no room for the macros of this profile; nothing was "
                  u"imported.");
        EXPECT_EQ(Bytes(&target, sizeof target), targetBefore);
        EXPECT_EQ(ListBytes(macros), macrosBefore);
    }
}

// A macro without events is never stored (mac.dct keeps only macros with events): it is not
// added, not counted as found, and no button names it; the button gets its default, as the
// button page gives a button whose macro is gone.
TEST_F(ImportTest, AMacroWithoutEventsIsNeitherAddedNorNamed) {
    MacroRecord empty = Macro(0x66, u"Not yet", 0x04);
    empty.Events[0] = {};
    empty.Events[1] = {};
    const MacroRecord dash = Macro(0x77, u"Dash", 0x05);
    struct Case {
        const char* what;
        std::vector<MacroRecord> stored;  // besides Jump and Reload
        std::vector<MacroRecord> slots;
    } cases[] = {
        {"only in the file", {}, {empty, dash}},
        {"in the file and stored the same", {empty}, {empty, dash}},
        {"stored, and named by a button without the file carrying it", {empty}, {dash}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        macros = ListOf({Macro(0x11, u"Jump", 0x2C), Macro(0x22, u"Reload", 0x15)});
        for (const MacroRecord& m : c.stored)
            macros.push_back(std::make_unique<MacroRecord>(m));
        const std::string listBefore = ListBytes(macros);
        ProfileData p = Profile(0x500);
        NameMacro(p, 0, 2, 0x66);
        NameMacro(p, 2, 7, 0x66);
        NameMacro(p, 1, 4, 0x77);
        std::string file = Bytes(&p, sizeof p);
        for (const MacroRecord& m : c.slots)
            file += Bytes(&m, sizeof m);
        file.resize(kExportedProfileSize, '\0');

        const ProfileFileResult r = Import(file);
        ASSERT_TRUE(r.done);
        ASSERT_EQ(r.addedMacros.size(), 1u);
        EXPECT_EQ(r.foundMacros, 0u);
        EXPECT_EQ(ListBytes(macros).substr(0, listBefore.size()), listBefore);
        ASSERT_EQ(macros.size(), 2 + c.stored.size() + 1);
        EXPECT_EQ(FieldText(macros.back()->Name), u"Dash");
        EXPECT_EQ(target.Key[1][4].dwMacroID, r.addedMacros[0]);
        EXPECT_EQ(Bytes(&target.Key[0][2], sizeof(KeyAssignment)),
                  Bytes(&DefaultKeyTable[2], sizeof(KeyAssignment)));
        EXPECT_EQ(Bytes(&target.Key[2][7], sizeof(KeyAssignment)),
                  Bytes(&DefaultKeyTable[7], sizeof(KeyAssignment)));
    }
}

// Export here, import on a computer with another macro under the same identity, and back.
TEST_F(ImportTest, RoundTripBetweenTwoComputers) {
    ProfileData mine = Profile(0x500);
    NameMacro(mine, 0, 4, 0x11);
    NameMacro(mine, 1, 4, 0x22);
    ASSERT_TRUE(ExportProfile(mine, macros, Path("travel.cjg")).done);

    // Here: both macros are found, nothing is added, the target keeps its identity.
    const MacroListType before = ListOf({*macros[0], *macros[1]});
    ProfileFileResult here = ImportProfile(Path("travel.cjg"), target, macros);
    ASSERT_TRUE(here.done);
    EXPECT_EQ(here.foundMacros, 2u);
    EXPECT_EQ(ListBytes(macros), ListBytes(before));
    ProfileData expected = mine;
    expected.Id = 0xABCDEF;
    EXPECT_EQ(Bytes(&target, sizeof target), Bytes(&expected, sizeof expected));

    // There: 0x11 is another macro; 0x22 is unknown.
    MacroListType there = ListOf({Macro(0x11, u"Crouch", 0x06)});
    ProfileData slotThere = Profile(0x123);
    ProfileFileResult away = ImportProfile(Path("travel.cjg"), slotThere, there);
    ASSERT_TRUE(away.done);
    ASSERT_EQ(there.size(), 3u);
    EXPECT_EQ(FieldText(there[0]->Name), u"Crouch");
    EXPECT_EQ(FieldText(there[1]->Name), u"Jump");
    EXPECT_EQ(FieldText(there[2]->Name), u"Reload");
    EXPECT_EQ(slotThere.Key[0][4].dwMacroID, there[1]->Id);
    EXPECT_EQ(slotThere.Key[1][4].dwMacroID, there[2]->Id);
    EXPECT_EQ(slotThere.Id, 0x123u);

    // And what it exports there comes home without new macros.
    ASSERT_TRUE(ExportProfile(slotThere, there, Path("back.cjg")).done);
    macros = ListOf({*before[0], *before[1], *there[1], *there[2]});
    ProfileFileResult home = ImportProfile(Path("back.cjg"), target, macros);
    ASSERT_TRUE(home.done);
    EXPECT_FALSE(home.MacroListChanged());
    EXPECT_EQ(home.foundMacros, 2u);
}

TEST(ProfileFilePaths, TheExtensionIsAddedToNamesWithoutOne) {
    TempDir dir;
    dir.Write("plain", "x");
    fs::create_symlink(dir.path() / "nothing", dir.path() / "dangling");
    const std::string folder = dir.path().string() + "/";
    struct Case {
        std::string typed, forSave, forOpen;
    } cases[] = {
        {"mine", "mine.cjg", "mine.cjg"},
        {"mine.", "mine.cjg", "mine.cjg"},
        {"mine.bak", "mine.bak", "mine.bak"},
        {"dir.d/mine", "dir.d/mine.cjg", "dir.d/mine.cjg"},
        {folder + "plain", folder + "plain.cjg", folder + "plain"},
        // Opening it then says it is a link to nothing, not that dangling.cjg is missing.
        {folder + "dangling", folder + "dangling.cjg", folder + "dangling"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileFilePathForSave(c.typed), c.forSave) << c.typed;
        EXPECT_EQ(ProfileFilePathForOpen(c.typed), c.forOpen) << c.typed;
    }
}

}  // namespace
}  // namespace velmar::test
