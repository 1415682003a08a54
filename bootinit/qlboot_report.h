// What a run of QLBOOT left behind in a root, as text: the adapter information and refresh-rate
// lists Windows shows, the initialisation file's entry, what the display shows (cursor, ramp,
// position) and the programs QLBOOT started.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

// Runs "<installation folder>QLBOOT.EXE" once in the root (sim::RunInRoot, virtual time) and
// answers its exit code, or the runner's own code (64, 65, 66) with the reason on err.
int RunQlbootInRoot(const std::filesystem::path& root, std::ostream& err);

// Prints what the root holds after a run, one item a line. Empty on success, else the reason.
std::string PrintRestored(const std::filesystem::path& root, std::ostream& out);
