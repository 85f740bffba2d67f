#pragma once
// Files replaced whole and atomically: the new content goes into a temporary file beside the
// target, is flushed to disk and renamed over it, so a crash at any moment leaves the old file or
// the new one, never a torn one.
#include <cstddef>
#include <string>

namespace velmar::platform {

// Writes bytes to path that way, keeping the permissions of the file it replaces. On failure
// gives false with errno set, and the target is untouched. createFailed tells whether the
// temporary file could not be created (as opposed to written or renamed).
//
// A path that is a symbolic link keeps it: the file the link leads to is replaced, with the
// temporary file beside that file. A link to nothing (ENOENT), a loop of links (ELOOP) and
// anything but a regular file at the end (EISDIR for a directory, EINVAL for a FIFO, device or
// socket) fail before anything is written; so does such a thing standing at path itself.
//
// The temporary file of a save of "folder/name" is "folder/.name.velmar-tmp-XXXXXX", the last
// six characters letters or digits: hidden, and marked as ours, so that no file of the user's
// ever looks like one ("pro.dct.backup" and "travel.cjg.Ab3xZ9" are the user's). Temporary
// files of that name that earlier saves of the same path left behind when they were cut short
// are removed; one that another process is still writing is left alone, and so is anything that
// is not a regular file.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size,
                     bool* createFailed = nullptr);

// Removes the temporary files that earlier saves of path left behind when they were cut short,
// as every save does; for a save that finds nothing to change and writes nothing.
void RemoveSaveLeftovers(const std::string& path);

// The moments of a save at which tests of saves cut short stop it: the new content is in the
// temporary file and on disk, but not yet under the target's name; and it is under that name.
enum class AtomicSaveStep { Written, Renamed };
using AtomicSaveObserver = void (*)(AtomicSaveStep step);
// Installs a function that every save calls at those moments, on its own thread (nullptr for
// none, the default), and gives back the one installed before.
AtomicSaveObserver SetAtomicSaveObserver(AtomicSaveObserver observer);

}  // namespace velmar::platform
