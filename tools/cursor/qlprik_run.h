// Running the cursor tool in a root from its installation folder, as the boot initialiser starts
// it, with the user's steps of a script beside it: the work behind the qlprik command and the
// demo's flight, kept apart from the command line.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

#include "sim/runner.h"

// Runs "<DestDir>qlprik.exe" in the root with the options' script, pictures and time bound;
// the tool's exit code or the runner's own (sim::kExit...). Reasons for failures go to err.
int RunQlprikInRoot(sim::RunOptions options, std::ostream& out, std::ostream& err);

// The demo's flight: the auto-pointer on with flights at the slow speed, QLPRIK beside a program
// with two windows, Alt+Tab to the other one, and the screen as the monitor shows it midway
// through the flight in pictureDir/flight-midway.png. Prints a line on the flight; false, with
// the reason printed, when something failed.
bool PictureFlightMidway(const std::filesystem::path& root, const std::filesystem::path& pictureDir);
