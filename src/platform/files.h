#pragma once
// Small file operations on plain system calls. The configurator's start reads a few small files
// and makes one folder; iostreams and std::filesystem would load far more of the C++ library for
// that than the work needs. Files are read through the opener of platform/file_read.h.
#include <optional>
#include <string>

namespace velmar::platform {

// Whether something exists at path (following symbolic links).
bool PathExists(const std::string& path);
// Makes the folder and any missing folders above it (modes as the umask allows). True when the
// folder exists afterwards.
bool CreateFolders(const std::string& path);
// Where the symbolic link at path points; nothing when it is not one or cannot be read.
std::optional<std::string> ReadSymlink(const std::string& path);

}  // namespace velmar::platform
