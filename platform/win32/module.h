// Modules and processes: LoadLibrary, GetProcAddress and FreeLibrary over the images the product
// registers, entry tokens for routines handed around in 32-bit fields, module handles and
// file names, resources and per-process module data.
//
// Each process has its own list of loaded modules. The host (a test, or the runner between
// runs) is process 0; programs started with CreateProcess (process.h) get their own. An image
// registered to load by name is found without a file (ARVN32 in the driver tests); an image
// registered to load from a file is reached only through its image file on drive C: (image.h),
// looked for in Windows 95's order: the program's folder, the current folder, System, Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/win32/types.h"

namespace win32 {

using HMODULE = uint32_t;
using HINSTANCE = uint32_t;
using FARPROC = void (*)();

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

inline constexpr LONG ERROR_BAD_FORMAT = 11;
inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG ERROR_BAD_EXE_FORMAT = 193;
inline constexpr LONG ERROR_DLL_INIT_FAILED = 1114;
inline constexpr LONG ERROR_RESOURCE_NOT_FOUND = 1814;

// Every program's image sits at the same address, as on Win32.
inline constexpr HMODULE kProgramModuleHandle = 0x00400000;

// A small integer in a name argument, as Windows passes ordinals and resource ids.
inline const char* MAKEINTRESOURCE(WORD id) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(id)); }

struct ModuleExport {
    const char* name;
    FARPROC proc;
    WORD ordinal = 0; // 0: its place in the table, counting from 1
};

// A routine whose address a module hands out in a 32-bit field (callback tables): the field
// holds the token, and whoever calls resolves it.
struct ModuleEntry {
    uint32_t token;
    const char* name;
    FARPROC proc;
};

// A module's globals that every process has a copy of: the loader keeps one copy a process and
// puts the running process's copy in place whenever control passes to it.
struct ProcessData {
    void* live = nullptr;
    size_t size = 0;
};
template <typename T> ProcessData ProcessDataOf(T& globals)
{
    static_assert(std::is_trivially_copyable_v<T>, "per-process globals are copied byte for byte");
    return {&globals, sizeof(T)};
}

// The version resource an image file carries. Texts are UTF-8 here and ANSI in the file.
struct VersionString {
    const char* key; // "FileVersion"
    const char* value;
};
struct ImageVersion {
    WORD language; // 0x0409
    WORD codePage; // 0x04E4
    std::span<const VersionString> strings;
};

inline constexpr WORD RT_CURSOR = 1;
inline constexpr WORD RT_BITMAP = 2;
inline constexpr WORD RT_ICON = 3;
inline constexpr WORD RT_MENU = 4;
inline constexpr WORD RT_DIALOG = 5;
inline constexpr WORD RT_STRING = 6;

// One resource of a module. Text resources are written in UTF-8 and handed out in the root's
// ANSI code page.
struct ModuleResource {
    WORD type;
    WORD id;
    std::string_view bytes;
    bool text = false;
};

using WinMainRoutine = int (*)(HINSTANCE instance, HINSTANCE previous, char* commandLine, int show);

struct ModuleImage {
    const char* fileName; // "ARVN32.DLL"
    BOOL (*dllMain)(HINSTANCE instance, DWORD reason, void* reserved);
    void (*resetProcessData)(); // the process's copy of the module's globals goes away
    std::span<const ModuleExport> exports;
    std::span<const ModuleEntry> entries;
    WinMainRoutine winMain = nullptr;         // set for a program
    std::span<const char* const> links = {};  // libraries linked by name, loaded before the program
    ProcessData processData = {};
    const ImageVersion* version = nullptr;
    std::span<const ModuleResource> resources = {};
};

enum class ImageReach {
    ByName,   // found by its name with no file
    FromFile, // found only through its image file on drive C:
};

// Makes an image available to the loader (like putting the file on the system path).
void RegisterModuleImage(const ModuleImage& image, ImageReach reach = ImageReach::ByName);
// The registered image of that module name, or nullptr.
const ModuleImage* FindModuleImage(std::string_view fileName);

// A module of the system itself (KERNEL32): in every process without being loaded, never
// freed, its image at `base` in the machine's memory. GetModuleHandle answers `base`, and its
// entries resolve like a loaded module's.
void RegisterSystemModule(const ModuleImage& image, HMODULE base);
void UnregisterSystemModule(const ModuleImage& image);

HMODULE LoadLibrary(const char* fileName);
// By name, or by ordinal given as MAKEINTRESOURCE(ordinal).
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
// The loaded module of that file name (with or without a folder; ".DLL" when no extension);
// null gives the program's own module.
HMODULE GetModuleHandle(const char* name);
// The Windows path the module was loaded from; the length copied, 0 for an unknown module.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);

BOOL DisableThreadLibraryCalls(HMODULE module);
bool ThreadCallsEnabled(HMODULE module);

// Routine behind a token, from the modules this process has loaded; nullptr when none.
FARPROC ResolveEntryToken(uint32_t token);

// A module's resource as bytes (text resources converted to ANSI); nothing when the module or
// resource is unknown (ERROR_RESOURCE_NOT_FOUND).
std::optional<std::span<const BYTE>> LoadModuleResource(HMODULE module, WORD type, WORD id);
// A string resource copied into buffer (cut to fit, always terminated); its length, 0 when none.
int LoadString(HINSTANCE instance, UINT id, char* buffer, int size);

// Ends the host's process: every module is unloaded and its per-process data reset, so the
// next LoadLibrary starts a new process. Shared memory, the registry and the board live on.
void EndProcess();
uint32_t ProcessNumber();

// The process whose code runs now: 0 for the host.
uint32_t CurrentProcessId();

namespace detail {
// The process's start and end, for process.cpp: its module list, program folder and current
// folder; and which process's module data is in place.
void CreateModuleProcess(uint32_t process, const ModuleImage* program, std::string programPath,
                         std::string currentFolder);
void EndModuleProcess(uint32_t process);
void MakeProcessCurrent(uint32_t process);
// Finds an image file through the search order; the Windows path, or the error.
std::optional<std::string> SearchImageFile(std::string_view name, DWORD* error);
// Loads a program's linked libraries in the current process; on failure the library's name.
bool LoadLinkedLibraries(const ModuleImage& program, std::string* failed, DWORD* error);
// The Windows path of the process's program; empty for the host or an ended process.
std::string ProgramPathOf(uint32_t process);
// Forgets every process; the registered images stay (test isolation).
void ResetModules();
} // namespace detail

} // namespace win32
