#pragma once
// Opening files for reading without surprises. Whatever stands at a path the program reads (a
// directory, a FIFO, a device node, a link to nothing, a file without read permission) gives a
// clear failure at once: no blocking open, no exception, no empty read that looks like an empty
// file. Links to regular files are followed as ever.
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmar::platform {

// The outcome of reading a file.
struct FileRead {
    enum class Status { Read, Missing, Unreadable };
    Status status = Status::Missing;
    // The system error code: ENOENT when missing; for a file of the wrong kind the code that
    // fits it best (EISDIR for a directory, ENOENT for a link to nothing, EINVAL otherwise).
    int error = 0;
    // Why it could not be read, for people: "it is a directory", "Permission denied", ...
    std::string reason;
    // Something of a kind that is never read stands there (a FIFO, device or socket): no system
    // message describes it, only reason does.
    bool otherKind = false;
    // The file was opened, but a read of it failed part-way.
    bool readFailed = false;
    // The size of the file, of which at most the bytes asked for were read.
    uint64_t size = 0;
    std::string bytes;

    bool ok() const { return status == Status::Read; }
    bool missing() const { return status == Status::Missing; }
    bool unreadable() const { return status == Status::Unreadable; }
};

// Opens a regular file (or a link to one) for reading: close-on-exec, blocking reads. Gives the
// descriptor, or -1 with status, error and reason filled in. Nothing else is opened in a way
// that could block or have effects: a FIFO or device is refused without waiting for a writer.
int OpenFileForReading(const std::string& path, FileRead* result);

// Reads at most maxBytes of the file (its whole content for SIZE_MAX). A read error part-way is
// a failure, never a short file.
FileRead ReadFileHead(const std::string& path, size_t maxBytes);

// How much of a file CheckFileReadable reads unless told otherwise.
constexpr size_t kReadableCheckBytes = 65536;

// Whether a file that exists can be read, without keeping what it holds: its first maxBytes are
// read (a read error among them counts too), never more, so that the check costs the same for a
// file of any size. A caller that goes on to read a known part of the file passes that part's
// size.
FileRead CheckFileReadable(const std::string& path, size_t maxBytes = kReadableCheckBytes);

// "cannot read PATH: REASON".
std::string CannotReadMessage(const std::string& path, const FileRead& result);

}  // namespace velmar::platform
