/*
 * Starts velmarctl from the build directory through RunProgram with the arguments, extra
 * environment and time limit.
 */
#include "cli/cli_run.h"

namespace velmar::test {

CliResult RunVelmarctl(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       int timeLimitSeconds) {
    return RunProgram((BinDir() / "velmarctl").string(), args, env, timeLimitSeconds);
}

}  // namespace velmar::test
