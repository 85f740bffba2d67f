#pragma once
// Set up once by every fuzz target: no log, message boxes and debugger output go nowhere. A
// target that printed would spend its time on the terminal and bury libFuzzer's own report.
#include <string>

#include "platform/log.h"
#include "platform/message_box.h"

namespace velmar::fuzz {

inline void Quiet() {
    static const bool done = [] {
        LogInit(0);
        SetLogDebugSink([](const std::string&) {});
        platform::SetMessageBoxHandler(
            [](const std::u16string&, const std::u16string&, platform::MessageIcon) {});
        return true;
    }();
    (void)done;
}

}  // namespace velmar::fuzz
