// The desktop act's tray tool scene: QLTILL in the installed root, its mode menu and its context
// menu pictured as "tillard-modes.png" and "tillard-context.png" in the folder, then the mode
// menu's 800x600 entry of the current depth chosen, so the root goes on at 800x600.
#pragma once

#include <filesystem>

// Prints the scene's lines; false when the tool could not be run, pictured or did not switch.
bool SwitchModeWithTillard(const std::filesystem::path& root, const std::filesystem::path& folder);
