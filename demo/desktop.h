// The demo's second act, the desktop: a fresh Windows 95 root for the board under the output
// folder, as the desktop programs will find it.
#pragma once

#include <string>

#include "platform/board/profiles.h"

// Prints the act's summary line; false when the root could not be made.
bool PlayDesktop(const std::string& folder, const board::BoardProfile& profile);
