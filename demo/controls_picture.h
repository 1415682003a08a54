// The test dialog of every control kind, pictured for a person to look at.
#pragma once

#include <filesystem>

// Runs the test dialog program in the root (English) and in a Japanese twin made beside it,
// sets a few of its controls as a user would and saves each dialog's picture into folder;
// prints where. False when a root cannot be used, the dialog does not come or a picture cannot
// be written.
bool SaveControlsPictures(const std::filesystem::path& root, const std::filesystem::path& folder);
