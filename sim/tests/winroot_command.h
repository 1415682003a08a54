// Runs the winroot command (or another command of the tooling) with arguments and gives its exit
// code and its output (stdout and stderr together).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace sim::testing {

struct CommandRun {
    int exitCode;
    std::string output;
};

inline CommandRun RunCommand(const std::string& program, const std::string& arguments)
{
    const std::string command = program + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

#ifdef WINROOT_EXE
inline CommandRun Winroot(const std::string& arguments) { return RunCommand(WINROOT_EXE, arguments); }
#endif

} // namespace sim::testing
