// A test window of the drawing the utilities' pages use, pictured for a person to look at.
#pragma once

#include <filesystem>

// Draws every primitive, with English and Japanese text, into a window on the root's desktop
// and saves its picture, and the screen as the monitor shows it, into folder; prints where.
// False when the root cannot be used or a picture cannot be written.
bool SavePrimitivesPicture(const std::filesystem::path& root, const std::filesystem::path& folder);
