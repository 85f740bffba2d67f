#pragma once
// What tells one content of a file from another without reading it: the file it is (device and
// inode, new with every atomic replacement), its size and its modification time. A program
// that watches files it also writes uses them to tell its own saves from someone else's.
#include <sys/types.h>
#include <cstdint>
#include <string>

struct stat;

namespace velmar::platform {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = -1;  // -1: nothing readable there
    int64_t modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of what path names, links followed; of a file already looked at.
FileStamp StampOf(const std::string& path);
FileStamp StampOf(const struct stat& st);

// Noted by every save of this process (WriteFileAtomic): the stamp of the file it left at
// path. True when stamp is the stamp of this process's last save of path.
void NoteOwnSave(const std::string& path, const FileStamp& stamp);
bool IsOwnSave(const std::string& path, const FileStamp& stamp);

}  // namespace velmar::platform
