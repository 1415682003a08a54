// Image files: a program or library on drive C: is a small text file of ours that names the
// in-process module it stands for and carries its version resource. Anything else is not an
// image (ERROR_BAD_FORMAT). The version calls read the resource from such a file.
//
//   ARVN-IMAGE 1
//   module=QLCTL32.DLL
//   translation=0409 04E4
//   FileVersion=4.10.01.0001
//   ...                      (further version strings, key=value, ANSI)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/module.h"

namespace win32 {

struct ImageFile {
    std::string module; // the in-process module's file name
    WORD language = 0x0409;
    WORD codePage = 0x04E4;
    std::vector<std::pair<std::string, std::string>> strings; // ANSI
};

// The file's text for an image; its version texts converted to the root's code page.
std::string ImageFileText(const ModuleImage& image);
// Writes the image's file at a Windows path on drive C:, making its folder; false with the
// reason in GetLastError.
bool InstallImageFile(const ModuleImage& image, std::string_view windowsPath);
// Reads an image file at a host path; nothing with ERROR_FILE_NOT_FOUND or ERROR_BAD_FORMAT.
std::optional<ImageFile> ReadImageFile(const std::filesystem::path& host, DWORD* error);

// Version resources, for a Windows path.
DWORD GetFileVersionInfoSize(const char* path, DWORD* handle);
BOOL GetFileVersionInfo(const char* path, DWORD handle, DWORD size, void* data);
// "\VarFileInfo\Translation" (language in the low word, code page in the high word) and
// "\StringFileInfo\llllcccc\Key"; length in bytes for the translation, in characters with the
// terminator for strings.
BOOL VerQueryValue(const void* block, const char* subBlock, void** value, UINT* length);

} // namespace win32
