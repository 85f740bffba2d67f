#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velmar::test {
namespace {

// A program started from a folder that holds files named like the libraries it needs loads its
// own libraries all the same: the loader never looks in the current folder, so nothing placed
// there (a download folder, a shared project folder) can be run in the program's name.
TEST(Programs, LoadNoLibraryFromTheFolderTheyAreStartedIn) {
    TempDir folder;
    for (const char* library : {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1"})
        folder.Write(library, "not a library");

    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    struct Program {
        const char* name;
        std::vector<std::string> args;
    };
    for (const Program& program :
         {Program{"velmarctl", {"--help"}}, Program{"velmar-sim", {"--help"}}}) {
        const ProgramResult r = RunProgram((BinDir() / program.name).string(), program.args);
        EXPECT_EQ(r.exitCode, 0) << program.name << ": " << r.err;
        EXPECT_EQ(r.err.find("error while loading shared libraries"), std::string::npos)
            << program.name << ": " << r.err;
    }
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace velmar::test
