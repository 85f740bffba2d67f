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
// The temporary file of a save of "folder/name" is "folder/.name.velmar-tmp-XXXXXX", the last
// six characters letters or digits: hidden, and marked as ours, so that no file of the user's
// ever looks like one ("pro.dct.backup" and "travel.cjg.Ab3xZ9" are the user's). Temporary
// files of that name that earlier saves of the same path left behind when they were cut short
// are removed; one that another process is still writing is left alone, and so is anything that
// is not a regular file.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size,
                     bool* createFailed = nullptr);

}  // namespace velmar::platform
