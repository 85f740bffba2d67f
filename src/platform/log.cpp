/*
 * Formats printf-style entries and sends each to the writer chosen by LogInit: none, the debug
 * output (a sink or stderr), or a time-stamped file. Every global sits behind g_mutex. The Emit
 * helpers expect their caller to hold it, and each public function takes it once. Log goes through
 * EmitEntry to the current writer. LogDebugString goes to the debug output whatever the writer,
 * and WriteDebugOutput ignores the level as well. LogReset returns to the state before LogInit.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/utf.h"

namespace velmar {

namespace {
constexpr size_t kDebugBufferChars = 512;
// If the file at open is larger than this many bytes, LogInit switches to a fresh Log.log.
constexpr long kRotateBytes = 512000;

enum class Writer { None, Debug, File };

std::mutex g_mutex;
int g_level = 0;
Writer g_writer = Writer::None;
FILE* g_file = nullptr;
LogSink g_sink;

// A copy of args is measured first because one vsnprintf uses up a va_list. The buffer has one
// extra byte for the terminator, which is trimmed afterwards. A format error or empty output gives
// an empty string.
std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) return {};
    std::string text(size_t(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(needed));
    return text;
}

// Caller holds g_mutex.
void EmitDebugOutput(const std::string& entry) {
    if (g_sink) {
        g_sink(entry);
    } else {
        std::fputs(entry.c_str(), stderr);
        std::fputc('\n', stderr);
    }
}

// Caller holds g_mutex.
void EmitDebug(std::string entry) {
    // Level 0 also silences LogDebugString and LogInit's own failure message.
    if (g_level == 0) return;
    // The cut counts characters as a buffer of UTF-16 units would and never splits one: not a
    // UTF-8 sequence, nor the pair of units a character past U+FFFF takes.
    if (entry.size() > kDebugBufferChars - 1)
        entry.resize(platform::Utf8HeadForUnits(entry, kDebugBufferChars - 1));
    EmitDebugOutput(entry);
}

// Caller holds g_mutex.
void EmitFile(const std::string& entry) {
    if (!g_file || g_level == 0) return;
    platform::LocalTimeValue now = platform::LocalTime();
    char stamp[32];
    // Only minutes, seconds and milliseconds are written, for example 07:05.042 followed by three
    // spaces.
    std::snprintf(stamp, sizeof stamp, "%02u:%02u.%03u   ", unsigned(now.minute),
                  unsigned(now.second), unsigned(now.millisecond));
    // Each entry begins with a newline, so the last entry in the file has no line end until the
    // next one is written.
    std::fputs("\n", g_file);
    std::fputs(stamp, g_file);
    std::fputs(entry.c_str(), g_file);
    std::fflush(g_file);
}

void EmitEntry(const std::string& entry) {
    std::lock_guard lock(g_mutex);
    switch (g_writer) {
        case Writer::None:
            break;
        case Writer::Debug:
            EmitDebug(entry);
            break;
        case Writer::File:
            EmitFile(entry);
            break;
    }
}
}  // namespace

void LogInit(int level) {
    std::lock_guard lock(g_mutex);
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
    g_level = level;
    g_writer = Writer::Debug;
    // Level 1 and any other level except 2 stay on the debug writer; level 0 is then silenced by
    // EmitDebug.
    if (level != 2) return;
    g_file = std::fopen("Log.txt", "a");
    if (!g_file) {
        // After a failed open the writer stays Debug, so later entries go to the debug output.
        EmitDebug("Open Log failed");
        return;
    }
    // The seek puts the position at the end, so ftell reports the size already in the file.
    std::fseek(g_file, 0, SEEK_END);
    if (std::ftell(g_file) > kRotateBytes) {
        std::fclose(g_file);
        // From here on entries go to Log.log, which is truncated on each such open. If this open
        // fails, g_file is null and the file writer writes nothing.
        g_file = std::fopen("Log.log", "w");
    }
    g_writer = Writer::File;
}

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string entry = FormatV(format, args);
    va_end(args);
    EmitEntry(entry);
}

void LogDebugString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string entry = FormatV(format, args);
    va_end(args);
    std::lock_guard lock(g_mutex);
    EmitDebug(std::move(entry));
}

void WriteDebugOutput(const std::string& entry) {
    std::lock_guard lock(g_mutex);
    EmitDebugOutput(entry);
}

void LogHexDump(size_t length, int perLine, const char* prefix, const uint8_t* data) {
    if (length == 0 || !data) return;
    auto start = [&](bool first) {
        std::string line;
        if (!prefix) return line;
        // Only the first entry of a per-line dump starts with a newline.
        if (first && perLine > 0) line += '\n';
        line += prefix;
        line += ' ';
        return line;
    };
    std::string line = start(true);
    char hex[4];
    size_t inLine = 0;
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x ", data[i]);
        // With perLine 0, a line is sent before the next byte would take it past 511 characters;
        // later lines carry no prefix.
        if (perLine <= 0 && line.size() + 3 > kDebugBufferChars - 1) {
            EmitEntry(line);
            line.clear();
        }
        line += hex;
        // With perLine 3 and 7 bytes, two entries of three bytes are sent here and the last byte
        // goes out at the end, each entry after the first starting with the prefix.
        if (perLine > 0 && ++inLine == size_t(perLine)) {
            EmitEntry(line);
            line = start(false);
            inLine = 0;
        }
    }
    EmitEntry(line);
}

void LogClose() {
    std::lock_guard lock(g_mutex);
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
}

int LogLevel() {
    std::lock_guard lock(g_mutex);
    return g_level;
}

LogSink SetLogDebugSink(LogSink sink) {
    std::lock_guard lock(g_mutex);
    LogSink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}

void LogReset() {
    std::lock_guard lock(g_mutex);
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
    g_level = 0;
    g_writer = Writer::None;
}

}  // namespace velmar
