#include "libs/thunk/qlbrg32.h"

#include <cstddef>

#include "platform/win32/thunk.h"

using namespace win32;

// The layout the kernel's thunk connection reads and fills.
static_assert(offsetof(ThunkData32, linkSignature) == 4);
static_assert(offsetof(ThunkData32, checksum) == 8);
static_assert(offsetof(ThunkData32, targetCount) == 12);
static_assert(offsetof(ThunkData32, targets) == 16);

namespace {

constexpr ThunkData32 kThunkDataAtLoad = {{'L', 'S', '0', '1'}, {'L', 'B', '0', '1'}, 0x51424732, 1, {0}};

BOOL DllMain(HINSTANCE instance, DWORD reason, void* /*reserved*/)
{
    if (reason != DLL_PROCESS_ATTACH && reason != DLL_PROCESS_DETACH)
        return 1;
    // A failed attach refuses the load, and with it every program that links the library.
    return ThunkConnect32(&thk_ThunkData32, "thk_ThunkData16", "QLBRG16.DLL", "QLBRG32.DLL", instance, reason);
}

constexpr VersionString kStrings[] = {
    {"CompanyName", "Torvane"},
    {"FileDescription", "Restart thunk"},
    {"FileVersion", "1.00"},
    {"InternalName", "QLBRG32"},
    {"OriginalFilename", "QLBRG32.DLL"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};

const ModuleExport kExports[] = {
    {"RestartWindows", reinterpret_cast<FARPROC>(&RestartWindows)},
    {"thk_ThunkData32", reinterpret_cast<FARPROC>(&thk_ThunkData32)},
};

const ModuleImage kImage = {"QLBRG32.DLL", &DllMain, nullptr, kExports, {}, nullptr, {},
                            ProcessDataOf(thk_ThunkData32), &kVersion};

} // namespace

ThunkData32 thk_ThunkData32 = kThunkDataAtLoad;

DWORD RestartWindows() { return CallThunk16(&thk_ThunkData32, 0, {}); }

const ModuleImage& Qlbrg32Image() { return kImage; }

void RegisterQlbrg32Module() { RegisterModuleImage(kImage, ImageReach::FromFile); }
