// The product settings of the current root as text: P and every value of the settings table
// with its effective value, defaults marked. Used by `qlcontrol settings` and the demo.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "platform/win32/registry.h"

void PrintProductSettings(std::ostream& out);

// A registry value of any type as text: a string quoted, a REG_DWORD in decimal, anything else
// as "hex:" bytes; nothing when the key or value is missing.
std::optional<std::string> RegistryValueText(win32::HKEY root, const std::string& path, const char* name);
