// Windows' Display Properties on a root without the product, pictured for a person to look at:
// the sheet as it opens and at its Settings page.
#pragma once

#include <filesystem>

// Makes a fresh root in rootDir, opens Display Properties there by script and saves the
// pictures into folder; prints where. False when the root or the run fails.
bool SaveDisplayPropertiesPictures(const std::filesystem::path& rootDir, const std::filesystem::path& folder);
