#include "cli/cli_common.h"

#include <cstdio>
#include <iostream>

#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar::cli {

int UsageError(const std::string& message) {
    std::fprintf(stderr, "velmarctl: %s\n", message.c_str());
    return kExitUsage;
}

void PrintJson(const nlohmann::ordered_json& doc) {
    std::cout << doc.dump(2) << std::endl;
}

void ApplyConfigFolder(const Context& ctx) {
    if (!ctx.dir.empty()) platform::SetExeFolder(platform::ToUtf16(ctx.dir));
}

}  // namespace velmar::cli
