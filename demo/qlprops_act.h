// The desktop act's scene of the product's page: QLTABGO opens Display Properties at
// "Quillon", pictured as "quillon.png" in the folder.
#pragma once

#include <filesystem>

// Prints the scene's line; false when the launcher could not be run or the sheet pictured.
bool SaveQuillonPicture(const std::filesystem::path& root, const std::filesystem::path& folder);
