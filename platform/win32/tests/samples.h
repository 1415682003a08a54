// Pictures tests leave in the build tree (ARVN_SAMPLES_DIR) for a person to open; the tests
// check pixels, never these files.
#pragma once

#include <filesystem>
#include <string>

#include "platform/picture/png.h"

namespace win32::testing {

inline void LeaveSample(const std::string& name, const picture::RgbImage& image)
{
    std::error_code ec;
    std::filesystem::create_directories(ARVN_SAMPLES_DIR, ec);
    picture::WritePng((std::filesystem::path(ARVN_SAMPLES_DIR) / (name + ".png")).string(), image);
}

} // namespace win32::testing
