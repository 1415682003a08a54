// The desktop act's last scene: Windows starts again on the installed root, and the demo prints
// what the start did and ran.
#pragma once

#include <filesystem>

bool ShowWindowsStart(const std::filesystem::path& root);
