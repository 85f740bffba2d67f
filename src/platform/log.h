#pragma once
// The diagnostic log. The level chosen at start decides where entries go: 0 nowhere, 1 the
// debugger output (standard error here), 2 the file "Log.txt" in the working directory (or a
// fresh "Log.log" once "Log.txt" has passed 512000 bytes). Safe to call from any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#define VELMAR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

namespace velmar {

// Chooses the writer for the level and opens the file for level 2. Until it has run, nothing is
// logged.
void LogInit(int level);
// One entry through the current writer.
void Log(const char* format, ...) VELMAR_PRINTF(1, 2);
// The debugger-output writer: at most 511 characters of the entry (counted in UTF-16 units, a
// character is never cut in two), no time stamp, no line end.
void LogDebugString(const char* format, ...) VELMAR_PRINTF(1, 2);
// Hands one entry to the debugger output whatever the log level, uncut (the macro dump).
void WriteDebugOutput(const std::string& entry);
// Logs bytes as lower-case hexadecimal: perLine bytes an entry, or with perLine 0 as many as fit
// a 512-character line. A null prefix adds no text.
void LogHexDump(size_t length, int perLine, const char* prefix, const uint8_t* data);
// Closes the file; the file writer writes nothing afterwards.
void LogClose();

int LogLevel();

// Where the debugger output goes; standard error unless a test installs a sink. An empty sink
// restores standard error. Gives back the previous sink.
using LogSink = std::function<void(const std::string& entry)>;
LogSink SetLogDebugSink(LogSink sink);

// Forgets the writer and closes the file, as before LogInit (tests).
void LogReset();

}  // namespace velmar
