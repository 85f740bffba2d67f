/*
 * Builds each odd entry at a given path through a small maker function, and describes a path in
 * enough detail to notice whether something replaced it.
 */
#include "support/odd_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace velmar::test {

namespace fs = std::filesystem;

std::vector<OddFile> OddFiles() {
    static const OddFile all[] = {
        {"a directory", "it is a directory", [](const fs::path& at) { fs::create_directory(at); },
         false},
        {"a link to nothing", "it is a link to nothing",
         [](const fs::path& at) { fs::create_symlink(at.parent_path() / "gone", at); }, false},
        {"a FIFO", "it is a FIFO",
         [](const fs::path& at) {
             if (mkfifo(at.c_str(), 0600) != 0) std::abort();
         },
         false},
        // A regular file whose reads fail: at offset 0 nothing is mapped.
        {"a file whose reads fail", "Input/output error",
         [](const fs::path& at) { fs::create_symlink("/proc/self/mem", at); }, false},
        {"a file without read permission", "Permission denied",
         [](const fs::path& at) {
             std::ofstream(at) << "x";
             // Permissions are removed only after writing, or the file could not be filled.
             fs::permissions(at, fs::perms::none);
         },
         true},
    };
    std::vector<OddFile> out;
    for (const OddFile& f : all)
        if (!f.needsNonRoot || geteuid() != 0) out.push_back(f);
    return out;
}

std::string DescribePath(const fs::path& at) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(at, ec);
    // symlink_status describes a link itself rather than its target, and the error_code form gives
    // a missing path the not_found type instead of throwing. Type and permissions are printed as
    // integers.
    std::string out = std::to_string(int(st.type())) + "/" + std::to_string(int(st.permissions()));
    if (fs::is_symlink(st)) out += " -> " + fs::read_symlink(at).string();
    return out;
}

}  // namespace velmar::test
