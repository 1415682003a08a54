// The product settings of the current root as text: P and every value of the settings table
// with its effective value, defaults marked. Used by `qlcontrol settings` and the demo.
#pragma once

#include <ostream>

void PrintProductSettings(std::ostream& out);
