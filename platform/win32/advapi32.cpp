/*
 * Publishes the registry functions of registry.h under their ADVAPI32 export names, as a module
 * image registered to be found by name.
 */
#include "platform/win32/advapi32.h"

#include "platform/win32/registry.h"

namespace win32 {

namespace {

// Casts any function pointer to FARPROC, so routines of different signatures fit one table; a
// caller must cast back to the true type.
template <typename F> FARPROC Proc(F* f) { return reinterpret_cast<FARPROC>(f); }

const ModuleExport kExports[] = {
    {"RegOpenKeyExA", Proc(&RegOpenKeyEx)},     {"RegCreateKeyExA", Proc(&RegCreateKeyEx)},
    {"RegQueryValueExA", Proc(&RegQueryValueEx)}, {"RegSetValueExA", Proc(&RegSetValueEx)},
    {"RegEnumKeyExA", Proc(&RegEnumKeyEx)},     {"RegCloseKey", Proc(&RegCloseKey)},
    {"RegDeleteKeyA", Proc(&RegDeleteKey)},     {"RegDeleteValueA", Proc(&RegDeleteValue)},
    {"RegQueryInfoKeyA", Proc(&RegQueryInfoKey)},
};

const ModuleImage kImage = {"ADVAPI32.DLL", nullptr, nullptr, kExports, {}};

} // namespace

const ModuleImage& Advapi32Image() { return kImage; }

void RegisterAdvapi32() { RegisterModuleImage(kImage, ImageReach::ByName); }

} // namespace win32
