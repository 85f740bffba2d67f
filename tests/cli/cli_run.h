#pragma once
// Runs velmarctl as a child process and collects what it printed.
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velmar::test {

using CliResult = ProgramResult;

// Runs the built velmarctl with the arguments (no shell involved); extra environment entries
// are "NAME=value". A run that outlasts the time limit is killed (see RunProgram).
CliResult RunVelmarctl(const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}, int timeLimitSeconds = 120);

}  // namespace velmar::test
