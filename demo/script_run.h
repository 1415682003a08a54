// A scene of the desktop act as a person would run it:
// `winroot run ROOT --script S [--for MS] [--snap DIR] -- "COMMAND LINE"`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct ScriptRun {
    int code;        // the runner's exit code
    std::string out; // what the script listed
    std::string err; // why a run failed, and boxes nobody answered
};

// The script's text is written beside the root and removed after the run; the clock's mode is
// kept for the scenes after it.
ScriptRun RunScriptInRoot(const std::filesystem::path& root, const std::string& commandLine, const std::string& script,
                          const std::optional<std::filesystem::path>& snapDir = std::nullopt,
                          std::optional<uint32_t> forMs = std::nullopt);
