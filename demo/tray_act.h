// The desktop act's tray scene: the test tray program's icon with its mode menu open (a check,
// separators and a popup), pictured as "tray-menu.png" in the folder.
#pragma once

#include <filesystem>

// Prints the scene's line; false when the program could not be run or pictured.
bool SaveTrayMenuPicture(const std::filesystem::path& root, const std::filesystem::path& folder);
