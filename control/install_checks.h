// Checks on installation values read back from the registry before anything they name is
// deleted: anyone could have written them, so each must have the one form the product writes.
#pragma once

#include <cstddef>

// A single name: not empty, no folder part, no drive, no "..".
bool QlsPlainName(const char* name);
// An absolute folder on a drive, below its root, ending with a backslash.
bool QlsSaneFolder(const char* folder);
// A device id as the Enum key names it: "bus\device", or "*" and a name (a root-enumerated
// device). On success key holds "Enum\..." for it.
bool QlsDeviceKey(const char* id, char* key, size_t size);
// "Profiles\<name>\" and nothing else.
bool QlsProfileForm(const char* profile);
// "{" 36 hex digits and dashes "}".
bool QlsClassIdForm(const char* text);
// path lies directly in one of the folders (each ending with a backslash; empty ones skipped).
bool QlsDirectlyIn(const char* path, const char* const* folders, int count);
