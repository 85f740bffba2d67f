#include "store/data_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "model/macro.h"
#include "model/profile.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "support/odd_files.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;

class DataFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProfileState();
        ResetMacroList();
        platform::SetDataFolder(dir.folder());
        LogInit(1);
    }
    void TearDown() override {
        ResetProfileState();
        ResetMacroList();
        platform::SetDataFolder(u"");
        LogReset();
    }
    static std::string Bytes(const void* data, size_t size) {
        return std::string(static_cast<const char*>(data), size);
    }
    static MacroRecord Macro(uint32_t id, bool withEvent = true) {
        MacroRecord m{};
        m.Magic = kMacroMagic;
        m.Id = id;
        m.LoopCount = 1;
        if (withEvent) m.Events[0].Set(true, 2, 0x04);
        return m;
    }
    static ProfileData Profile(uint32_t id) {
        ProfileData p{};
        p.Magic = kProfileMagic;
        p.Id = id;
        p.DPI[0].X = int32_t(id);
        return p;
    }
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            std::string n = e.path().filename().string();
            if (n != "pro.dct" && n != "mac.dct" && n != "curid.dct") names.push_back(n);
        }
        return names;
    }

    TempDir dir;
    LogRecorder log;
};

TEST_F(DataFilesTest, MacrosSaveTheFirstFiftyWithEventsInListOrder) {
    for (uint32_t i = 1; i <= 60; ++i) {
        MacroRecord m = Macro(i, i != 3);  // macro 3 has no events
        AddMacroCopy(&m);
    }
    MacroList[5]->Id = 0;
    ASSERT_TRUE(SaveMacros());
    const std::string file = dir.Read("mac.dct");
    ASSERT_EQ(file.size(), kMacroFileSize);
    ASSERT_TRUE(LoadMacros());
    ASSERT_EQ(MacroList.size(), 50u);
    EXPECT_EQ(MacroList[0]->Id, 1u);
    EXPECT_EQ(MacroList[2]->Id, 4u);  // 3 had no events, 6 no identity
    EXPECT_EQ(MacroList[4]->Id, 7u);
    EXPECT_EQ(MacroList[49]->Id, 52u);
    MacroRecord expected = Macro(52);
    EXPECT_EQ(Bytes(MacroList[49].get(), sizeof(MacroRecord)), Bytes(&expected, sizeof expected));
    EXPECT_TRUE(Leftovers().empty());
}

// The command-line tool's save also keeps macros without events, but never at the cost of one
// with events: with more macros than mac.dct holds it saves as the program does.
TEST_F(DataFilesTest, MacrosWithoutEventsAreKeptWhileThereIsRoomForAll) {
    for (uint32_t i = 1; i <= 50; ++i) {
        MacroRecord m = Macro(i, i != 2);
        AddMacroCopy(&m);
    }
    ASSERT_TRUE(SaveMacros(MacroSave::AlsoEmpty));
    ASSERT_TRUE(LoadMacros());
    ASSERT_EQ(MacroList.size(), 50u);
    EXPECT_EQ(MacroList[1]->Id, 2u);
    EXPECT_EQ(MacroList[1]->Events[0].Key, 0);

    MacroRecord extra = Macro(51);
    AddMacroCopy(&extra);
    ASSERT_TRUE(SaveMacros(MacroSave::AlsoEmpty));
    ASSERT_TRUE(LoadMacros());
    ASSERT_EQ(MacroList.size(), 50u);
    EXPECT_EQ(MacroList[1]->Id, 3u);  // the macro without events made room
    EXPECT_EQ(MacroList[49]->Id, 51u);
}

TEST_F(DataFilesTest, ProfilesRoundTripByteForByte) {
    for (uint32_t id : {0x10u, 0u, 0x30u}) {
        ProfileData p = Profile(id);
        SetFieldText(p.Name, u"Name");
        ProfileList.push_back(std::make_unique<ProfileData>(p));
    }
    ASSERT_TRUE(SaveProfiles());
    const std::string file = dir.Read("pro.dct");
    ASSERT_EQ(file.size(), kProfileFileSize);
    ProfileData second = Profile(0x30);
    SetFieldText(second.Name, u"Name");
    EXPECT_EQ(file.substr(sizeof(ProfileData), sizeof(ProfileData)), Bytes(&second, sizeof second));
    EXPECT_EQ(file.substr(2 * sizeof(ProfileData)),
              std::string(kProfileFileSize - 2 * sizeof(ProfileData), '\0'));
    ASSERT_TRUE(LoadProfiles());
    ASSERT_EQ(ProfileList.size(), 2u);
    EXPECT_EQ(ProfileList[1]->Id, 0x30u);
}

TEST_F(DataFilesTest, ShortLongAndDamagedFilesLoadWhatTheyHold) {
    // One profile of 1856 bytes.
    ProfileData one = Profile(0x1234);
    one.Magic = 0;  // a wrong signature loads all the same
    dir.Write("pro.dct", Bytes(&one, sizeof one));
    DataFileLoad load = LoadProfiles();
    ASSERT_TRUE(load);
    EXPECT_EQ(load.size, sizeof one);
    EXPECT_FALSE(load.CutOrOversized());
    ASSERT_EQ(ProfileList.size(), 1u);
    EXPECT_EQ(ProfileList[0]->Id, 0x1234u);

    // A cut record: its identity is there, the rest is zero.
    dir.Write("pro.dct", Bytes(&one, 100));
    load = LoadProfiles();
    ASSERT_TRUE(load);
    EXPECT_EQ(load.size, 100u);
    EXPECT_TRUE(load.CutOrOversized());
    ASSERT_EQ(ProfileList.size(), 1u);
    EXPECT_EQ(ProfileList[0]->DPI[0].X, 0);

    // An oversized file: only the first 40 slots count.
    std::string big;
    for (uint32_t i = 1; i <= 45; ++i) {
        ProfileData p = Profile(i);
        big += Bytes(&p, sizeof p);
    }
    dir.Write("pro.dct", big + "trailing");
    load = LoadProfiles();
    ASSERT_TRUE(load);
    EXPECT_EQ(load.size, big.size() + 8);
    EXPECT_TRUE(load.CutOrOversized());
    ASSERT_EQ(ProfileList.size(), 40u);
    EXPECT_EQ(ProfileList[39]->Id, 40u);

    // Garbage: no crash, every slot with an identity is taken as it is.
    std::mt19937 random(7);
    std::string noise(kMacroFileSize + 17, '\0');
    for (char& c : noise)
        c = char(random());
    dir.Write("mac.dct", noise);
    ASSERT_TRUE(LoadMacros());
    EXPECT_EQ(MacroList.size(), 50u);
    for (const auto& m : MacroList)
        EXPECT_LE(FieldText(m->Name).size(), 20u);

    dir.Write("mac.dct", "");
    ASSERT_TRUE(LoadMacros());
    EXPECT_TRUE(MacroList.empty());
}

TEST_F(DataFilesTest, MissingFilesGiveEmptyListsAndALogEntry) {
    MacroRecord m = Macro(9);
    AddMacroCopy(&m);
    ProfileList.push_back(std::make_unique<ProfileData>(Profile(9)));
    EXPECT_EQ(LoadMacros().status, DataFileLoad::Status::Missing);
    EXPECT_EQ(LoadProfiles().status, DataFileLoad::Status::Missing);
    EXPECT_TRUE(MacroList.empty());
    EXPECT_TRUE(ProfileList.empty());
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"Open file err=2", "Open pro file err=2"}));
    EXPECT_EQ(LoadCurrentId(), 0u);
    // Checking mac.dct tells the same without touching the list.
    AddMacroCopy(&m);
    EXPECT_EQ(CheckMacroFile().status, DataFileLoad::Status::Missing);
    dir.Write("mac.dct", Bytes(&m, sizeof m));
    const DataFileLoad there = CheckMacroFile();
    EXPECT_EQ(there.status, DataFileLoad::Status::Loaded);
    EXPECT_EQ(there.size, sizeof m);
    EXPECT_EQ(MacroList.size(), 1u);
}

TEST_F(DataFilesTest, CurrentIdentity) {
    dir.Write("curid.dct", std::string("\x34\x12", 2));
    EXPECT_EQ(LoadCurrentId(), 0x1234u);
    dir.Write("curid.dct", std::string("\x2c\x5e\xdb\x00\xff", 5));
    EXPECT_EQ(LoadCurrentId(), 0xDB5E2Cu);

    EXPECT_FALSE(SaveCurrentId());  // no current profile: nothing written
    EXPECT_EQ(dir.Read("curid.dct").size(), 5u);
    ProfileList.push_back(std::make_unique<ProfileData>(Profile(0xABCDEF)));
    pFile = ProfileList[0].get();
    ASSERT_TRUE(SaveCurrentId());
    EXPECT_EQ(dir.Read("curid.dct"), std::string("\xef\xcd\xab\x00", 4));
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(DataFilesTest, ReloadingKeepsTheCurrentProfileInTheList) {
    ProfileList.push_back(std::make_unique<ProfileData>(Profile(1)));
    ProfileList.push_back(std::make_unique<ProfileData>(Profile(2)));
    ASSERT_TRUE(SaveProfiles());
    pFile = ProfileList[1].get();
    ASSERT_TRUE(LoadProfiles());
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(pFile, ProfileList[1].get());

    ProfileList.push_back(std::make_unique<ProfileData>(Profile(3)));
    pFile = ProfileList[2].get();  // never saved
    ASSERT_TRUE(LoadProfiles());
    EXPECT_EQ(pFile, nullptr);
}

TEST_F(DataFilesTest, SavingIntoAMissingFolderLogsAndKeepsTheLists) {
    platform::SetDataFolder(dir.folder() + u"absent/");
    ProfileList.push_back(std::make_unique<ProfileData>(Profile(1)));
    MacroRecord m = Macro(1);
    AddMacroCopy(&m);
    EXPECT_FALSE(SaveProfiles());
    EXPECT_FALSE(SaveMacros());
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"Save pro: CreateFile err=2",
                                                       "Save macro: CreateFile err=2"}));
    EXPECT_EQ(ProfileList.size(), 1u);
    EXPECT_EQ(MacroList.size(), 1u);

    platform::SetDataFolder(u"");  // no data folder is no folder at all
    EXPECT_FALSE(SaveProfiles());
    EXPECT_FALSE(fs::exists("pro.dct"));
}

// A write that fails half-way (the file-size limit stands in for a full disk) keeps the old
// file whole and leaves no temporary file behind.
TEST_F(DataFilesTest, AFailedWriteKeepsTheOldFile) {
    ProfileList.push_back(std::make_unique<ProfileData>(Profile(1)));
    ASSERT_TRUE(SaveProfiles());
    const std::string before = dir.Read("pro.dct");

    ProfileList[0]->DPI[0].X = 777;
    {
        FileSizeLimit room(4096);
        ASSERT_TRUE(room.ok());
        EXPECT_FALSE(SaveProfiles());
    }
    EXPECT_EQ(log.entries(), std::vector<std::string>{"Save pro: WriteFile err=27"});
    EXPECT_EQ(dir.Read("pro.dct"), before);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(ProfileList[0]->DPI[0].X, 777);
}

// A save of the bytes the file already holds (the exit saves of an unchanged current profile or
// macro list) writes nothing: the file stays the same file, and a disk with no room left (the
// file-size limit at 0) has nothing to refuse. The same bytes followed by more are a change.
TEST_F(DataFilesTest, ASaveThatChangesNothingWritesNothing) {
    ProfileList.push_back(std::make_unique<ProfileData>(Profile(1)));
    pFile = ProfileList[0].get();
    MacroRecord m = Macro(1);
    AddMacroCopy(&m);
    const struct {
        const char* file;
        bool (*save)();
    } saves[] = {
        {"pro.dct", [] { return SaveProfiles(); }},
        {"mac.dct", [] { return SaveMacros(); }},
        {"curid.dct", [] { return SaveCurrentId(); }},
    };
    auto inode = [&](const char* file) {
        struct stat st {};
        return ::stat((dir.path() / file).c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.file);
        ASSERT_TRUE(save.save());
        const std::string held = dir.Read(save.file);
        const ino_t first = inode(save.file);
        dir.Write(std::string(".") + save.file + ".velmar-tmp-Ab3xZ9", "cut short");

        {
            FileSizeLimit noRoom(0);
            ASSERT_TRUE(noRoom.ok());
            EXPECT_TRUE(save.save());
        }
        EXPECT_EQ(inode(save.file), first);
        EXPECT_EQ(dir.Read(save.file), held);
        EXPECT_TRUE(Leftovers().empty()) << "the leftover of a save cut short stayed";

        dir.Write(save.file, held + "more");
        ASSERT_TRUE(save.save());
        EXPECT_EQ(dir.Read(save.file), held);
    }
    EXPECT_FALSE(log.Contains("err="));
}

TEST_F(DataFilesTest, ReplacingKeepsTheFilePermissions) {
    ProfileList.push_back(std::make_unique<ProfileData>(Profile(1)));
    ASSERT_TRUE(SaveProfiles());
    fs::permissions(dir.path() / "pro.dct", fs::perms::owner_read | fs::perms::owner_write);
    ProfileList[0]->DPI[0].X = 2;  // a change, so that the file is replaced
    ASSERT_TRUE(SaveProfiles());
    EXPECT_EQ(LoadProfiles().status, DataFileLoad::Status::Loaded);
    EXPECT_EQ(ProfileList[0]->DPI[0].X, 2);
    EXPECT_EQ(fs::status(dir.path() / "pro.dct").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// What this process has read so far, as the kernel counts it: every byte a read() gave, holes of
// a sparse file included. Nothing when the kernel keeps no count.
std::optional<uint64_t> BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return std::nullopt;
}

// Data files that grew huge (here sparse files of 16 GiB: records, then holes) are read only as
// far as their records go, by loads, by the check before the window shows and by the check
// before every save. The loads still tell how large the file is, so that the oversized tail can
// be reported, and a save writes the records alone.
TEST_F(DataFilesTest, HugeDataFilesAreReadOnlyAsFarAsTheirRecords) {
    if (!BytesReadSoFar()) GTEST_SKIP() << "the kernel counts no bytes read (/proc/self/io)";
    constexpr uint64_t kHuge = uint64_t(16) << 30;
    const MacroRecord macro = Macro(0x21);
    const ProfileData profile = Profile(0x31);
    const struct {
        const char* name;
        std::string records;
    } files[] = {
        {"mac.dct", Bytes(&macro, sizeof macro)},
        {"pro.dct", Bytes(&profile, sizeof profile)},
        {"curid.dct", std::string("\x31\0\0\0", 4)},
    };
    for (const auto& f : files) {
        const fs::path at = dir.Write(f.name, f.records);
        if (truncate(at.c_str(), off_t(kHuge)) != 0)
            GTEST_SKIP() << "no sparse file of 16 GiB here: " << strerror(errno);
    }

    struct Step {
        const char* what;
        size_t allowed;  // the bytes its records take
        bool (*run)();
    };
    const Step steps[] = {
        {"loading the macros", kMacroFileSize,
         [] {
             const DataFileLoad load = LoadMacros();
             return load && load.size == kHuge && load.CutOrOversized() && MacroList.size() == 1 &&
                    MacroList[0]->Id == 0x21;
         }},
        {"checking mac.dct", kMacroFileSize,
         [] {
             const DataFileLoad check = CheckMacroFile();
             return check && check.size == kHuge && check.CutOrOversized();
         }},
        {"loading the profiles", kProfileFileSize,
         [] {
             const DataFileLoad load = LoadProfiles();
             return load && load.size == kHuge && load.CutOrOversized() &&
                    ProfileList.size() == 1 && ProfileList[0]->Id == 0x31;
         }},
        {"loading the current identity", 4,
         [] {
             uint32_t id = 0;
             const DataFileLoad load = LoadCurrentId(&id);
             return load && load.size == kHuge && id == 0x31;
         }},
        {"saving the macros", kMacroFileSize, [] { return SaveMacros(); }},
        {"saving the profiles", kProfileFileSize, [] { return SaveProfiles(); }},
        {"saving the current identity", 4,
         [] {
             pFile = ProfileList[0].get();
             return SaveCurrentId();
         }},
    };
    // Reading /proc/self/io counts too; a few KiB leave room for it.
    constexpr uint64_t kCountingItself = 8192;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const uint64_t before = *BytesReadSoFar();
        EXPECT_TRUE(step.run());
        EXPECT_LE(*BytesReadSoFar() - before, step.allowed + kCountingItself);
    }
    EXPECT_EQ(dir.Read("mac.dct").size(), kMacroFileSize);
    EXPECT_EQ(dir.Read("pro.dct").size(), kProfileFileSize);
    EXPECT_EQ(dir.Read("curid.dct"), std::string("\x31\0\0\0", 4));
    ASSERT_TRUE(LoadMacros());
    EXPECT_EQ(MacroList.size(), 1u);
}

// A data file kept elsewhere behind a symbolic link (in a synchronised folder, say) stays a
// link when it is saved: the file it leads to takes the new records.
TEST_F(DataFilesTest, LinkedDataFilesStayLinksAndTheirTargetsAreSaved) {
    for (const char* name : {"mac.dct", "pro.dct", "curid.dct"}) {
        dir.Write(std::string("kept/") + name, "");
        fs::create_symlink(fs::path("kept") / name, dir.path() / name);
    }
    ProfileList.push_back(std::make_unique<ProfileData>(Profile(0x41)));
    pFile = ProfileList[0].get();
    MacroRecord m = Macro(0x42);
    AddMacroCopy(&m);
    ASSERT_TRUE(SaveMacros());
    ASSERT_TRUE(SaveProfiles());
    ASSERT_TRUE(SaveCurrentId());

    for (const char* name : {"mac.dct", "pro.dct", "curid.dct"}) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / name))) << name;
        EXPECT_EQ(fs::read_symlink(dir.path() / name), fs::path("kept") / name) << name;
    }
    EXPECT_EQ(dir.Read("kept/mac.dct").substr(0, sizeof m), Bytes(&m, sizeof m));
    EXPECT_EQ(dir.Read("kept/pro.dct").substr(0, sizeof(ProfileData)),
              Bytes(ProfileList[0].get(), sizeof(ProfileData)));
    EXPECT_EQ(dir.Read("kept/curid.dct"), std::string("\x41\0\0\0", 4));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"kept"});
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(dir.path() / "kept"))
        kept.push_back(e.path().filename().string());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"curid.dct", "mac.dct", "pro.dct"}));
}

// A data file that is there but cannot be read is reported as such, never as "nothing stored",
// and no save replaces it: it may hold the user's work. The lists come out empty, as for a
// missing file, so that the caller can go on in memory.
TEST_F(DataFilesTest, UnreadableFilesAreReportedAndNeverSavedOver) {
    for (const OddFile& odd : OddFiles()) {
        for (const char* name : {"pro.dct", "mac.dct", "curid.dct"}) {
            TempDir folder;
            platform::SetDataFolder(folder.folder());
            const fs::path at = folder.path() / name;
            odd.make(at);
            const std::string before = DescribePath(at);
            const std::string what = std::string(name) + " is " + odd.kind;

            ProfileList.push_back(std::make_unique<ProfileData>(Profile(7)));
            MacroRecord m = Macro(7);
            AddMacroCopy(&m);
            uint32_t id = 99;
            const std::string file = name;
            const DataFileLoad load = file == "pro.dct"   ? LoadProfiles()
                                      : file == "mac.dct" ? LoadMacros()
                                                          : LoadCurrentId(&id);
            EXPECT_EQ(load.status, DataFileLoad::Status::Unreadable) << what;
            EXPECT_FALSE(load) << what;
            EXPECT_EQ(load.path, at.string()) << what;
            EXPECT_EQ(load.Message(), "cannot read " + at.string() + ": " + load.reason) << what;
            EXPECT_NE(load.reason.find(odd.reason), std::string::npos)
                << what << ": " << load.reason;
            EXPECT_TRUE(file != "pro.dct" || ProfileList.empty()) << what;
            EXPECT_TRUE(file != "mac.dct" || MacroList.empty()) << what;
            EXPECT_TRUE(file != "curid.dct" || id == 0u) << what;
            if (file == "mac.dct") {
                const DataFileLoad check = CheckMacroFile();
                EXPECT_TRUE(check.Unreadable()) << what;
                EXPECT_EQ(check.Message(), load.Message()) << what;
            }

            // The caller went on in memory; saving the lists leaves the file as it is.
            ResetProfileState();
            ResetMacroList();
            ProfileList.push_back(std::make_unique<ProfileData>(Profile(8)));
            pFile = ProfileList[0].get();
            AddMacroCopy(&m);
            const bool saved = file == "pro.dct"   ? SaveProfiles()
                               : file == "mac.dct" ? SaveMacros()
                                                   : SaveCurrentId();
            EXPECT_FALSE(saved) << what;
            EXPECT_EQ(DescribePath(at), before) << what;
            EXPECT_TRUE(log.Contains(at.string() + " is not replaced")) << what;
            std::vector<std::string> left;
            for (const auto& e : fs::directory_iterator(folder.path()))
                if (e.path().filename() != name) left.push_back(e.path().filename().string());
            EXPECT_TRUE(left.empty()) << what;
            ResetProfileState();
            ResetMacroList();
        }
    }
}

// A save cut short leaves its temporary file; the next save of that file removes it. A
// temporary file that another save still holds, or that is no regular file, stays, and none is
// ever read as data. The user's own files beside the data files are never touched, whatever
// their names.
TEST_F(DataFilesTest, LeftoversOfSavesCutShortGoAtTheNextSaveTheUsersFilesStay) {
    // A save killed part-way, as a crash would: the file-size limit ends it mid-write.
    ProfileList.push_back(std::make_unique<ProfileData>(Profile(0x55)));
    ASSERT_TRUE(RunCutShortByFileSizeLimit([] { SaveProfiles(); }, 100));
    ASSERT_EQ(Leftovers().size(), 1u);
    const std::string killed = Leftovers()[0];

    ProfileData stale = Profile(0x66);
    const std::string staleBytes = Bytes(&stale, sizeof stale);
    dir.Write(".pro.dct.velmar-tmp-Ab3xZ9", staleBytes);
    const struct {
        const char* name;
        std::string content;
    } users[] = {
        {"pro.dct.backup", staleBytes},
        {"pro.dct.Busy01", "a user's file"},
        {"pro.dct.Ab3xZ9", staleBytes},
        {"pro.dct.tmp", "not one of ours"},
        {".mac.dct.velmar-tmp-Ab3xZ9", "another file's leftover"},
    };
    for (const auto& u : users)
        dir.Write(u.name, u.content);
    fs::create_symlink("/nowhere", dir.path() / ".pro.dct.velmar-tmp-Link01");
    const fs::path inFlight = dir.Write(".pro.dct.velmar-tmp-Busy01", "being written");
    const int busy = open(inFlight.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(flock(busy, LOCK_EX), 0);

    ResetProfileState();
    EXPECT_EQ(LoadProfiles().status, DataFileLoad::Status::Missing);
    EXPECT_TRUE(ProfileList.empty());

    ProfileList.push_back(std::make_unique<ProfileData>(Profile(1)));
    ASSERT_TRUE(SaveProfiles());
    for (const std::string& gone : {killed, std::string(".pro.dct.velmar-tmp-Ab3xZ9")}) {
        EXPECT_FALSE(fs::exists(dir.path() / gone)) << gone;
        EXPECT_TRUE(log.Contains(gone + ", left by a save cut short")) << gone;
    }
    for (const auto& u : users)
        EXPECT_TRUE(dir.Read(u.name) == u.content) << u.name;
    EXPECT_TRUE(fs::is_symlink(dir.path() / ".pro.dct.velmar-tmp-Link01"));
    EXPECT_TRUE(fs::exists(inFlight));

    close(busy);  // that save ended without renaming: now it is a leftover too
    ASSERT_TRUE(SaveProfiles());
    EXPECT_FALSE(fs::exists(inFlight));
    for (const auto& u : users)
        EXPECT_TRUE(dir.Read(u.name) == u.content) << u.name;
    ASSERT_TRUE(LoadProfiles());
    ASSERT_EQ(ProfileList.size(), 1u);
    EXPECT_EQ(ProfileList[0]->Id, 1u);
}

}  // namespace
}  // namespace velmar::test
