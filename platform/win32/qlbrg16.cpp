/*
 * Provides QLBRG16.DLL as a thunk module: an image that holds only its file name and version
 * strings, plus Serve, which answers calls into the module. Installing registers the module first
 * and then writes the image file.
 */
#include "platform/win32/qlbrg16.h"

#include "platform/win32/image.h"
#include "platform/win32/process.h"
#include "platform/win32/thunk.h"

namespace win32 {

namespace {

constexpr VersionString kStrings[] = {
    {"CompanyName", "Torvane"},
    {"FileDescription", "Restart thunk, 16-bit side"},
    {"FileVersion", "1.00"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};

const ModuleImage kImage = {"QLBRG16.DLL", nullptr, nullptr, {}, {}, nullptr, {}, {}, &kVersion};

// Slot 0 records the restart note and answers 1; any other slot answers 0 and records nothing.
DWORD Serve(DWORD slot, std::span<const DWORD> /*arguments*/)
{
    if (slot != 0)
        return 0;
    RecordProcessEvent(kQlbrg16RestartNote);
    return 1;
}

} // namespace

const ModuleImage& Qlbrg16Image() { return kImage; }

void RegisterQlbrg16() { RegisterThunk16Module({kImage.fileName, "thk_ThunkData16", &Serve, true}); }

bool InstallQlbrg16(std::string_view windowsPath)
{
    RegisterQlbrg16();
    return InstallImageFile(kImage, windowsPath);
}

} // namespace win32
