// A scene of the desktop act: setup on a fresh Windows, its welcome and destination dialogs
// pictured as the user leaves them.
#pragma once

#include <filesystem>

bool PictureSetupDialogs(const std::filesystem::path& root, const std::filesystem::path& folder);
