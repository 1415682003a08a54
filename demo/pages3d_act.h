// The desktop act's 3D options scene: Display Properties on a RUZIZ MX root with the product
// installed, at the "JXT Control" page and with its Boot Options dialog open, pictured as
// "jxt-control.png" and "boot-options.png" in the folder.
#pragma once

#include <filesystem>

// Makes a fresh root in rootDir, installs the product, runs the scene and prints where the
// pictures went. False when the root or the run fails.
bool SaveJxtControlPictures(const std::filesystem::path& rootDir, const std::filesystem::path& folder);
