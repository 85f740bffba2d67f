#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmar::platform {

namespace {
std::string SystemReason(int error) {
    char buf[256];
    const char* text = strerror_r(error, buf, sizeof buf);
    return text ? text : "unknown error";
}

void Fail(FileRead* result, FileRead::Status status, int error, std::string reason) {
    result->status = status;
    result->error = error;
    result->reason = std::move(reason);
    result->otherKind = false;
    result->readFailed = false;
    result->size = 0;
    result->bytes.clear();
}

// False, with the reason, for anything but a regular file.
bool IsRegular(mode_t mode, FileRead* result) {
    if (S_ISREG(mode)) return true;
    const char* what = S_ISDIR(mode)                    ? "it is a directory"
                       : S_ISFIFO(mode)                 ? "it is a FIFO, not a file"
                       : S_ISSOCK(mode)                 ? "it is a socket, not a file"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "it is a device, not a file"
                                                        : "it is not a regular file";
    Fail(result, FileRead::Status::Unreadable, S_ISDIR(mode) ? EISDIR : EINVAL, what);
    result->otherKind = !S_ISDIR(mode);
    return false;
}

void OpenFailed(const std::string& path, int error, FileRead* result) {
    if (error == ENOENT) {
        // A name that is there as a link whose target is not: not a missing file.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            Fail(result, FileRead::Status::Unreadable, ENOENT, "it is a link to nothing");
            return;
        }
        Fail(result, FileRead::Status::Missing, ENOENT, SystemReason(ENOENT));
        return;
    }
    Fail(result, FileRead::Status::Unreadable, error, SystemReason(error));
}

// Reads at most maxBytes from fd, appending them to kept when it is given, and closes fd. A read
// error turns result into a failure.
void ReadAndClose(int fd, size_t maxBytes, std::string* kept, FileRead* result) {
    char buffer[65536];
    size_t done = 0;
    while (done < maxBytes) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            Fail(result, FileRead::Status::Unreadable, error, SystemReason(error));
            result->readFailed = true;
            return;
        }
        if (n == 0) break;
        done += size_t(n);
        if (kept) kept->append(buffer, size_t(n));
    }
    ::close(fd);
}
}  // namespace

int OpenFileForReading(const std::string& path, FileRead* result) {
    // A NUL inside the path would name another file.
    if (path.empty() || path.find('\0') != std::string::npos) {
        Fail(result, FileRead::Status::Missing, ENOENT, SystemReason(ENOENT));
        return -1;
    }
    // Look before opening: opening a device node can have effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        OpenFailed(path, errno, result);
        return -1;
    }
    if (!IsRegular(st.st_mode, result)) return -1;
    // Non-blocking, in case the file was swapped for a FIFO since: the open never waits.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        OpenFailed(path, errno, result);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        Fail(result, FileRead::Status::Unreadable, error, SystemReason(error));
        return -1;
    }
    if (!IsRegular(st.st_mode, result)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    result->status = FileRead::Status::Read;
    result->error = 0;
    result->reason.clear();
    result->otherKind = false;
    result->size = uint64_t(st.st_size);
    return fd;
}

FileRead ReadFileHead(const std::string& path, size_t maxBytes) {
    FileRead result;
    const int fd = OpenFileForReading(path, &result);
    if (fd < 0) return result;
    if (result.size > 0) result.bytes.reserve(size_t(std::min<uint64_t>(result.size, maxBytes)));
    ReadAndClose(fd, maxBytes, &result.bytes, &result);
    return result;
}

FileRead CheckFileReadable(const std::string& path, size_t maxBytes) {
    FileRead result;
    const int fd = OpenFileForReading(path, &result);
    if (fd < 0) return result;
    ReadAndClose(fd, maxBytes, nullptr, &result);
    return result;
}

std::string CannotReadMessage(const std::string& path, const FileRead& result) {
    return "cannot read " + path + ": " + (result.reason.empty() ? "unknown error" : result.reason);
}

}  // namespace velmar::platform
