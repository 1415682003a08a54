// The shell's link object for shortcuts: CoInitialize, CoCreateInstance of the shell link class,
// IShellLink and IPersistFile, as setup creates shortcuts. A saved link is a ".LNK" file in a
// small text form of ours:
//   ARVN shell link 1
//   path=<target program>
//   arguments=<arguments>
//   icon=<icon file>,<index>
// which the start of Windows reads back into a command line. The stand-in's paths are ANSI
// (Windows hands IPersistFile wide text; nothing here needs more than the root's code page).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/win32/com.h"

namespace win32 {

inline constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IShellLink = {0x000214EE, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr HRESULT CO_E_NOTINITIALIZED = HRESULT(0x800401F0);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
inline constexpr HRESULT STG_E_PATHNOTFOUND = HRESULT(0x80030003);
inline constexpr HRESULT STG_E_FILENOTFOUND = HRESULT(0x80030002);

// Per process; S_FALSE when it was already initialised.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// Only the shell link class is served; without CoInitialize it answers CO_E_NOTINITIALIZED.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);

struct IShellLink;
struct IShellLinkVtbl {
    HRESULT (*QueryInterface)(IShellLink* self, REFIID riid, void** object);
    ULONG (*AddRef)(IShellLink* self);
    ULONG (*Release)(IShellLink* self);
    HRESULT (*GetPath)(IShellLink* self, char* buffer, int size);
    HRESULT (*SetPath)(IShellLink* self, const char* path);
    HRESULT (*GetArguments)(IShellLink* self, char* buffer, int size);
    HRESULT (*SetArguments)(IShellLink* self, const char* arguments);
    HRESULT (*SetIconLocation)(IShellLink* self, const char* file, int index);
};
struct IShellLink {
    const IShellLinkVtbl* lpVtbl;
};

struct IPersistFile;
struct IPersistFileVtbl {
    HRESULT (*QueryInterface)(IPersistFile* self, REFIID riid, void** object);
    ULONG (*AddRef)(IPersistFile* self);
    ULONG (*Release)(IPersistFile* self);
    // An absolute Windows path; the folder must exist.
    HRESULT (*Save)(IPersistFile* self, const char* fileName, BOOL remember);
    HRESULT (*Load)(IPersistFile* self, const char* fileName, DWORD mode);
};
struct IPersistFile {
    const IPersistFileVtbl* lpVtbl;
};

// Link objects made and not yet freed (for tests).
int LiveShellLinks();

// A link file read back; nothing when the file is missing or not a link of ours.
struct ShellLinkData {
    std::string path;
    std::string arguments;
    std::string iconFile;
    int iconIndex = 0;
};
std::optional<ShellLinkData> ReadShellLink(const std::filesystem::path& host);
// The command line a link starts: the target (quoted when it holds a blank) and its arguments.
std::string ShellLinkCommandLine(const ShellLinkData& link);
// Writes a link file; false when it cannot be written.
bool WriteShellLink(const std::filesystem::path& host, const ShellLinkData& link);

} // namespace win32
