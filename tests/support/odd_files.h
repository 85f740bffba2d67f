#pragma once
// Things that can stand where a file the program reads should be: a directory, a link to
// nothing, a FIFO, a file whose reads fail, a file without read permission.
#include <filesystem>
#include <string>
#include <vector>

namespace velmar::test {

struct OddFile {
    const char* kind;    // "a directory"
    const char* reason;  // what a message about it says
    void (*make)(const std::filesystem::path& at);
    bool needsNonRoot;  // root reads any file: the case says nothing then
};

// Every kind; cases that cannot be made for the running user are left out.
std::vector<OddFile> OddFiles();

// The kind, permissions and link target of a path, to see that nothing replaced it.
std::string DescribePath(const std::filesystem::path& at);

}  // namespace velmar::test
