// Modules and processes: LoadLibrary, GetProcAddress and FreeLibrary over the library images the
// product registers, entry tokens for routines handed around in 32-bit fields, and the end of a
// process (every module unloaded and its per-process data gone), so that one test can play
// several processes against the same board and shared records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <strings.h>

#include "platform/win32/types.h"

namespace win32 {

using HMODULE = uint32_t;
using HINSTANCE = uint32_t;
using FARPROC = void (*)();

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

struct ModuleExport {
    const char* name;
    FARPROC proc;
};

// A routine whose address a module hands out in a 32-bit field (callback tables): the field
// holds the token, and whoever calls resolves it.
struct ModuleEntry {
    uint32_t token;
    const char* name;
    FARPROC proc;
};

struct ModuleImage {
    const char* fileName; // "ARVN32.DLL"
    BOOL (*dllMain)(HINSTANCE instance, DWORD reason, void* reserved);
    void (*resetProcessData)(); // the process's copy of the module's globals goes away
    std::span<const ModuleExport> exports;
    std::span<const ModuleEntry> entries;
};

namespace detail {
struct LoadedModule {
    const ModuleImage* image;
    HMODULE handle;
    uint32_t references;
    bool threadCalls = true;
};
struct ModuleTable {
    std::vector<const ModuleImage*> images;
    std::vector<LoadedModule> loaded;
    uint32_t processes = 1;
};
inline ModuleTable& Modules()
{
    static ModuleTable table;
    return table;
}
inline HMODULE HandleFor(size_t imageIndex) { return HMODULE(0x10000000 + 0x10000 * imageIndex); }
} // namespace detail

// Makes a library image available to LoadLibrary (like putting the file on the system path).
inline void RegisterModuleImage(const ModuleImage& image)
{
    auto& t = detail::Modules();
    for (const ModuleImage* i : t.images)
        if (i == &image)
            return;
    t.images.push_back(&image);
}

inline HMODULE LoadLibrary(const char* fileName)
{
    auto& t = detail::Modules();
    for (size_t i = 0; i < t.images.size(); ++i) {
        if (strcasecmp(t.images[i]->fileName, fileName) != 0)
            continue;
        for (auto& m : t.loaded)
            if (m.image == t.images[i]) {
                ++m.references;
                return m.handle;
            }
        HMODULE h = detail::HandleFor(i);
        t.loaded.push_back({t.images[i], h, 1});
        if (t.images[i]->dllMain && !t.images[i]->dllMain(h, DLL_PROCESS_ATTACH, nullptr)) {
            t.loaded.pop_back();
            return 0;
        }
        return h;
    }
    return 0;
}

inline FARPROC GetProcAddress(HMODULE module, const char* name)
{
    for (auto& m : detail::Modules().loaded)
        if (m.handle == module)
            for (const ModuleExport& e : m.image->exports)
                if (std::string(e.name) == name)
                    return e.proc;
    return nullptr;
}

inline BOOL DisableThreadLibraryCalls(HMODULE module)
{
    for (auto& m : detail::Modules().loaded)
        if (m.handle == module) {
            m.threadCalls = false;
            return 1;
        }
    return 0;
}

inline bool ThreadCallsEnabled(HMODULE module)
{
    for (auto& m : detail::Modules().loaded)
        if (m.handle == module)
            return m.threadCalls;
    return false;
}

inline void Unload(size_t index)
{
    auto& t = detail::Modules();
    detail::LoadedModule m = t.loaded[index];
    t.loaded.erase(t.loaded.begin() + long(index));
    if (m.image->dllMain)
        m.image->dllMain(m.handle, DLL_PROCESS_DETACH, nullptr);
    if (m.image->resetProcessData)
        m.image->resetProcessData();
}

inline BOOL FreeLibrary(HMODULE module)
{
    auto& t = detail::Modules();
    for (size_t i = 0; i < t.loaded.size(); ++i)
        if (t.loaded[i].handle == module) {
            if (--t.loaded[i].references == 0)
                Unload(i);
            return 1;
        }
    return 0;
}

// Routine behind a token, from the modules this process has loaded; nullptr when none.
inline FARPROC ResolveEntryToken(uint32_t token)
{
    if (token == 0)
        return nullptr;
    for (auto& m : detail::Modules().loaded)
        for (const ModuleEntry& e : m.image->entries)
            if (e.token == token)
                return e.proc;
    return nullptr;
}

// Ends the current process: every module is unloaded and its per-process data reset, so the
// next LoadLibrary starts a new process. Shared memory, the registry and the board live on.
inline void EndProcess()
{
    auto& t = detail::Modules();
    while (!t.loaded.empty())
        Unload(t.loaded.size() - 1);
    ++t.processes;
}

inline uint32_t ProcessNumber() { return detail::Modules().processes; }

} // namespace win32
