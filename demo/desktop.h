// The demo's second act, the desktop: a fresh Windows 95 root for the board under the output
// folder, as the desktop programs will find it, with the product installed in it.
#pragma once

#include <string>

#include "platform/board/profiles.h"

// Prints the act's summary line and the product's settings; false when the root could not be
// made.
bool PlayDesktop(const std::string& folder, const board::BoardProfile& profile);
