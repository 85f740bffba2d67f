#pragma once
// Small file operations on plain system calls. The configurator's start reads a few small files
// and makes one folder; iostreams and std::filesystem would load far more of the C++ library for
// that than the work needs.
#include <cstddef>
#include <optional>
#include <string>

namespace velmar::platform {

// The bytes of the file at path, at most maxBytes of them; nothing when it cannot be opened or
// read (a folder cannot be read).
std::optional<std::string> ReadFileBytes(const std::string& path,
                                         size_t maxBytes = std::string::npos);
// Whether something exists at path (following symbolic links).
bool PathExists(const std::string& path);
// Makes the folder and any missing folders above it (modes as the umask allows). True when the
// folder exists afterwards.
bool CreateFolders(const std::string& path);
// Where the symbolic link at path points; nothing when it is not one or cannot be read.
std::optional<std::string> ReadSymlink(const std::string& path);

}  // namespace velmar::platform
