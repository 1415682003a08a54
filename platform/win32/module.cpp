/*
 * Keeps the loader's books for a simulated Win32 system: registered images, system modules, and
 * one loaded-module list for each process in a single static ModuleTable. LoadLibrary resolves a
 * name through Locate (an image file under the chosen root, else a by-name image) and then Attach,
 * which counts references and calls DllMain; FreeLibrary and process ends go through Unload.
 * Handles, exports, resources and entry tokens are all looked up against the current process's
 * list, so MakeProcessCurrent must run before code of another process. It also swaps each module's
 * per-process globals byte for byte, saving the outgoing process's copy and restoring the incoming
 * one's.
 */
#include "platform/win32/module.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include <strings.h>

#include "platform/win32/ansi.h"
#include "platform/win32/files.h"
#include "platform/win32/image.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/winroot.h"

namespace win32 {

namespace {

// The registration record; initialData is captured once, at first registration, and is what every
// new load and every unload copies back into the live globals.
struct Registered {
    const ModuleImage* image;
    ImageReach reach;
    std::vector<BYTE> initialData; // the globals as the library starts them
};

// One module as a process sees it; references counts LoadLibrary calls not yet matched by
// FreeLibrary, and the entry is removed when it reaches zero.
struct LoadedModule {
    const ModuleImage* image;
    HMODULE handle;
    uint32_t references;
    std::string path; // Windows path of its file; empty for an image without one
    bool threadCalls = true;
    std::vector<BYTE> savedData; // the process's copy of the globals while another process runs
};

// A process's modules; program and programPath stay empty for the host, process 0.
struct ProcessModules {
    std::vector<LoadedModule> loaded;
    const ModuleImage* program = nullptr;
    std::string programPath;
    std::string currentFolder;
};

struct SystemModule {
    const ModuleImage* image;
    HMODULE base;
};

// processes starts with the host's entry 0; hostProcesses starts at 1 and counts host process
// ends.
struct ModuleTable {
    std::vector<Registered> images;
    std::vector<SystemModule> system;
    std::map<uint32_t, ProcessModules> processes{{0, {}}};
    uint32_t current = 0;
    uint32_t hostProcesses = 1;
};

ModuleTable& Modules()
{
    static ModuleTable table;
    return table;
}

// operator[] creates an empty entry when the current number has none.
ProcessModules& Current() { return Modules().processes[Modules().current]; }

// A handle is derived from the image's registration index, so it is the same in every process;
// index 2 gives 0x10000000 + 0x20000 = 0x10020000.
HMODULE HandleFor(size_t imageIndex) { return HMODULE(0x10000000 + 0x10000 * imageIndex); }

// Case-insensitive match on the module name only; the first registered match wins.
Registered* FindRegistered(std::string_view fileName)
{
    for (Registered& r : Modules().images)
        if (AnsiEqualNoCase(r.image->fileName, fileName))
            return &r;
    return nullptr;
}

size_t IndexOf(const ModuleImage* image)
{
    auto& images = Modules().images;
    return size_t(std::find_if(images.begin(), images.end(), [&](const Registered& r) { return r.image == image; }) -
                  images.begin());
}

// Returns the empty static vector for an unregistered image, which callers' size checks then skip.
const std::vector<BYTE>& InitialData(const ModuleImage* image)
{
    static const std::vector<BYTE> none;
    for (const Registered& r : Modules().images)
        if (r.image == image)
            return r.initialData;
    return none;
}

// Searches only the current process, so a handle loaded in another process is unknown here.
LoadedModule* FindLoaded(HMODULE module)
{
    for (LoadedModule& m : Current().loaded)
        if (m.handle == module)
            return &m;
    return nullptr;
}

const ModuleImage* FindSystem(HMODULE module)
{
    for (const SystemModule& s : Modules().system)
        if (s.base == module)
            return s.image;
    return nullptr;
}

// The exports of a loaded or system module; null for an unknown handle.
const ModuleImage* ImageOf(HMODULE module)
{
    if (const LoadedModule* m = FindLoaded(module))
        return m->image;
    return FindSystem(module);
}

// Splits at the last backslash, slash or colon: "C:\WINDOWS\X.DLL" and "C:X.DLL" both give
// "X.DLL".
std::string_view BaseName(std::string_view path)
{
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only a dot in the base name counts: "DIR.V\ARVN32" has none there and becomes
// "DIR.V\ARVN32.DLL".
std::string WithDefaultExtension(std::string_view name, std::string_view extension)
{
    std::string out(name);
    if (BaseName(name).find('.') == std::string_view::npos)
        out += extension;
    return out;
}

bool HasFolder(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

// Splits only at a backslash; a path without one has no folder, which SearchImageFile then skips.
std::string FolderOf(std::string_view path)
{
    const size_t slash = path.find_last_of('\\');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Any std::exception from WindowsRoot is read as "no root chosen".
bool RootChosen()
{
    try {
        WindowsRoot();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void Unload(size_t index)
{
    auto& loaded = Current().loaded;
    // The entry is moved out and erased before DLL_PROCESS_DETACH runs, so during the detach
    // FindLoaded no longer finds this handle.
    LoadedModule m = std::move(loaded[index]);
    loaded.erase(loaded.begin() + long(index));
    if (m.image->dllMain)
        m.image->dllMain(m.handle, DLL_PROCESS_DETACH, nullptr);
    if (m.image->resetProcessData)
        m.image->resetProcessData();
    // The live globals go back to their registered bytes, so the next load in any process starts
    // fresh; a size mismatch leaves them untouched.
    const ProcessData& data = m.image->processData;
    const auto& initial = InitialData(m.image);
    if (data.live && initial.size() == data.size)
        std::memcpy(data.live, initial.data(), data.size);
    if (!m.path.empty())
        ReleaseFileInUse(m.path);
}

// Attaches an image in the current process, or adds a reference when it is loaded already.
HMODULE Attach(const ModuleImage* image, const std::string& path)
{
    // A second load of the same image only adds a reference; DllMain is not called again and the
    // first path is kept.
    for (LoadedModule& m : Current().loaded)
        if (m.image == image) {
            ++m.references;
            return m.handle;
        }
    const HMODULE handle = HandleFor(IndexOf(image));
    const ProcessData& data = image->processData;
    // The live globals are reset before DllMain, so DLL_PROCESS_ATTACH always sees the registered
    // starting bytes.
    const auto& initial = InitialData(image);
    if (data.live && initial.size() == data.size)
        std::memcpy(data.live, initial.data(), data.size);
    // The module is listed before DllMain runs, so calls made from DLL_PROCESS_ATTACH can already
    // find its handle.
    Current().loaded.push_back({image, handle, 1, path, true, {}});
    if (!path.empty())
        MarkFileInUse(path);
    if (image->dllMain && !image->dllMain(handle, DLL_PROCESS_ATTACH, nullptr)) {
        // Refused: unloaded without a detach.
        auto& loaded = Current().loaded;
        loaded.erase(std::find_if(loaded.begin(), loaded.end(), [&](const LoadedModule& m) { return m.image == image; }));
        if (!path.empty())
            ReleaseFileInUse(path);
        if (image->resetProcessData)
            image->resetProcessData();
        SetLastError(ERROR_DLL_INIT_FAILED);
        return 0;
    }
    return handle;
}

// The image behind a library name: through its file when there is a root, else by name.
const ModuleImage* Locate(std::string_view name, std::string* path, DWORD* error)
{
    // With a root, a file found through the search order decides: if its module name matches no
    // registered image, the result is ERROR_BAD_FORMAT, even when a by-name image of that name
    // exists.
    const std::string withExtension = WithDefaultExtension(name, ".DLL");
    if (RootChosen()) {
        DWORD searchError = 0;
        if (const auto found = detail::SearchImageFile(withExtension, &searchError)) {
            DWORD readError = 0;
            const HostPath host = MapWindowsPath(*found);
            const auto file = host ? ReadImageFile(host.path, &readError) : std::nullopt;
            const Registered* r = file ? FindRegistered(file->module) : nullptr;
            if (!r) {
                *error = ERROR_BAD_FORMAT;
                return nullptr;
            }
            *path = *found;
            return r->image;
        }
    }
    // Reached without a root or when no file is found; FromFile images are never returned here.
    const Registered* r = FindRegistered(BaseName(withExtension));
    if (r && r->reach == ImageReach::ByName)
        return r->image;
    *error = ERROR_MOD_NOT_FOUND;
    return nullptr;
}

} // namespace

void RegisterModuleImage(const ModuleImage& image, ImageReach reach)
{
    // Registering again only changes the reach; the first snapshot of the globals is kept.
    for (Registered& r : Modules().images)
        if (r.image == &image) {
            r.reach = reach;
            return;
        }
    Registered r{&image, reach, {}};
    if (image.processData.live) {
        const auto* bytes = static_cast<const BYTE*>(image.processData.live);
        r.initialData.assign(bytes, bytes + image.processData.size);
    }
    Modules().images.push_back(std::move(r));
}

const ModuleImage* FindModuleImage(std::string_view fileName)
{
    const Registered* r = FindRegistered(fileName);
    return r ? r->image : nullptr;
}

void RegisterSystemModule(const ModuleImage& image, HMODULE base)
{
    // Removing first keeps one entry per image, so re-registering moves it to a new base.
    UnregisterSystemModule(image);
    Modules().system.push_back({&image, base});
}

void UnregisterSystemModule(const ModuleImage& image)
{
    auto& system = Modules().system;
    std::erase_if(system, [&](const SystemModule& s) { return s.image == &image; });
}

HMODULE LoadLibrary(const char* fileName)
{
    PlatformCall();
    if (!fileName || !*fileName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string path;
    DWORD error = 0;
    const ModuleImage* image = Locate(fileName, &path, &error);
    if (!image) {
        SetLastError(error);
        return 0;
    }
    // An image with a WinMain is a program and cannot be loaded as a library.
    if (image->winMain) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return 0;
    }
    return Attach(image, path);
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    PlatformCall();
    const ModuleImage* image = ImageOf(module);
    // A null name with a known module is ERROR_PROC_NOT_FOUND; an unknown module is
    // ERROR_INVALID_HANDLE.
    if (!image || !name) {
        SetLastError(image ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const auto value = reinterpret_cast<uintptr_t>(name);
    const auto exports = image->exports;
    for (size_t i = 0; i < exports.size(); ++i) {
        const ModuleExport& e = exports[i];
        // A pointer value below 0x10000 is an ordinal, as MAKEINTRESOURCE makes; an entry with
        // ordinal 0 answers to its position, so the third entry matches ordinal 3. Otherwise names
        // compare case-sensitively.
        const bool match = value < 0x10000 ? (e.ordinal ? e.ordinal : i + 1) == value : std::strcmp(e.name, name) == 0;
        if (match)
            return e.proc;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module)
{
    PlatformCall();
    auto& loaded = Current().loaded;
    // Only loaded modules can be freed; a system module's base or the program handle gives
    // ERROR_INVALID_HANDLE.
    for (size_t i = 0; i < loaded.size(); ++i)
        if (loaded[i].handle == module) {
            if (--loaded[i].references == 0)
                Unload(i);
            return 1;
        }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

HMODULE GetModuleHandle(const char* name)
{
    PlatformCall();
    const ProcessModules& p = Current();
    if (!name)
        return p.program ? kProgramModuleHandle : 0;
    const std::string wanted = WithDefaultExtension(name, ".DLL");
    const std::string_view base = BaseName(wanted);
    // A name with a folder must equal a loaded path in full, so modules without a path never match
    // it; a plain name compares base names, "arvn32" against "ARVN32.DLL".
    auto matches = [&](std::string_view path, std::string_view fileName) {
        if (HasFolder(wanted))
            return !path.empty() && AnsiEqualNoCase(path, wanted);
        return AnsiEqualNoCase(path.empty() ? fileName : BaseName(path), base);
    };
    if (p.program && matches(p.programPath, p.program->fileName))
        return kProgramModuleHandle;
    for (const LoadedModule& m : p.loaded)
        if (matches(m.path, m.image->fileName))
            return m.handle;
    // System modules match plain names only, after the program and the loaded modules.
    for (const SystemModule& s : Modules().system)
        if (!HasFolder(wanted) && AnsiEqualNoCase(s.image->fileName, base))
            return s.base;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
}

DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size)
{
    PlatformCall();
    const ProcessModules& p = Current();
    std::string path;
    if (module == 0 || module == kProgramModuleHandle) {
        if (!p.program)
            return 0;
        path = p.programPath;
    } else if (const LoadedModule* m = FindLoaded(module)) {
        // A module loaded by name, without a file, is reported under C:\WINDOWS\SYSTEM.
        path = m->path.empty() ? std::string("C:\\WINDOWS\\SYSTEM\\") + m->image->fileName : m->path;
    } else {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // A null buffer or zero size returns 0 even for a known module, with no error set.
    if (!buffer || size == 0)
        return 0;
    // Truncated to leave room for the terminator: size 5 and a 10-character path copy 4 characters
    // and return 4.
    const size_t copied = std::min<size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), copied);
    buffer[copied] = '\0';
    return static_cast<DWORD>(copied);
}

BOOL DisableThreadLibraryCalls(HMODULE module)
{
    // Only modules loaded in the current process qualify; system modules and unknown handles
    // return 0 with no error set.
    if (LoadedModule* m = FindLoaded(module)) {
        m->threadCalls = false;
        return 1;
    }
    return 0;
}

bool ThreadCallsEnabled(HMODULE module)
{
    const LoadedModule* m = FindLoaded(module);
    return m && m->threadCalls;
}

FARPROC ResolveEntryToken(uint32_t token)
{
    // Token 0 never resolves, so a zero field means no routine.
    if (token == 0)
        return nullptr;
    // Loaded modules are searched before system modules, and the first matching token wins.
    for (const LoadedModule& m : Current().loaded)
        for (const ModuleEntry& e : m.image->entries)
            if (e.token == token)
                return e.proc;
    for (const SystemModule& s : Modules().system)
        for (const ModuleEntry& e : s.image->entries)
            if (e.token == token)
                return e.proc;
    return nullptr;
}

std::optional<std::span<const BYTE>> LoadModuleResource(HMODULE module, WORD type, WORD id)
{
    PlatformCall();
    const ProcessModules& p = Current();
    // Only the program handle or a module loaded in this process has resources; system modules are
    // not searched.
    const ModuleImage* image = module == kProgramModuleHandle ? p.program : nullptr;
    if (const LoadedModule* m = module == kProgramModuleHandle ? nullptr : FindLoaded(module))
        image = m->image;
    if (image)
        for (const ModuleResource& r : image->resources) {
            if (r.type != type || r.id != id)
                continue;
            if (!r.text)
                return std::span(reinterpret_cast<const BYTE*>(r.bytes.data()), r.bytes.size());
            // Converted once for each code page; the bytes stay put for the host's lifetime.
            static std::map<std::pair<const ModuleResource*, CodePage>, std::string> ansi;
            // The cache key includes the code page, so a change of ANSI code page converts again
            // while earlier strings stay valid, since map nodes never move.
            auto [it, added] = ansi.try_emplace({&r, AnsiCodePage()});
            if (added)
                it->second = Utf8ToAnsi(r.bytes).value_or(std::string(r.bytes));
            return std::span(reinterpret_cast<const BYTE*>(it->second.data()), it->second.size());
        }
    SetLastError(ERROR_RESOURCE_NOT_FOUND);
    return std::nullopt;
}

int LoadString(HINSTANCE instance, UINT id, char* buffer, int size)
{
    // The id is cut to a WORD, so ids above 0xFFFF wrap.
    const auto text = LoadModuleResource(instance, RT_STRING, static_cast<WORD>(id));
    if (!text || !buffer || size <= 0)
        return 0;
    const size_t copied = std::min(text->size(), size_t(size - 1));
    std::memcpy(buffer, text->data(), copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
}

void EndProcess()
{
    auto& loaded = Current().loaded;
    // Unloading from the back runs the detaches in reverse load order.
    while (!loaded.empty())
        Unload(loaded.size() - 1);
    // Only the counter changes; the current process number and the program stay as they were.
    ++Modules().hostProcesses;
}

uint32_t ProcessNumber() { return Modules().hostProcesses; }

uint32_t CurrentProcessId() { return Modules().current; }

namespace detail {

void CreateModuleProcess(uint32_t process, const ModuleImage* program, std::string programPath,
                         std::string currentFolder)
{
    // An existing entry of that number is cleared first, dropping its modules without detaching
    // them.
    ProcessModules& p = Modules().processes[process];
    p = {};
    p.program = program;
    p.programPath = std::move(programPath);
    // With no current folder given, the program's folder is used.
    p.currentFolder = currentFolder.empty() ? FolderOf(p.programPath) : std::move(currentFolder);
    if (!p.programPath.empty())
        MarkFileInUse(p.programPath);
}

void EndModuleProcess(uint32_t process)
{
    auto& t = Modules();
    const uint32_t was = t.current;
    // The ending process is made current so its own globals are in place while its modules detach.
    MakeProcessCurrent(process);
    auto& loaded = Current().loaded;
    while (!loaded.empty())
        Unload(loaded.size() - 1);
    if (!Current().programPath.empty())
        ReleaseFileInUse(Current().programPath);
    // Going back to the process that was current, or to the host when the ended one was current;
    // the entry is erased only after the switch.
    MakeProcessCurrent(was == process ? 0 : was);
    t.processes.erase(process);
}

void MakeProcessCurrent(uint32_t process)
{
    auto& t = Modules();
    if (process == t.current)
        return;
    // The outgoing process's live globals are saved into its entries.
    for (LoadedModule& m : Current().loaded)
        if (const ProcessData& data = m.image->processData; data.live) {
            const auto* bytes = static_cast<const BYTE*>(data.live);
            m.savedData.assign(bytes, bytes + data.size);
        }
    t.current = process;
    // A module whose copy was never saved, or whose size differs, keeps whatever bytes are live.
    for (LoadedModule& m : Current().loaded)
        if (const ProcessData& data = m.image->processData; data.live && m.savedData.size() == data.size)
            std::memcpy(data.live, m.savedData.data(), data.size);
}

std::optional<std::string> SearchImageFile(std::string_view name, DWORD* error)
{
    auto exists = [](const std::string& path) {
        const HostPath host = MapWindowsPath(path);
        std::error_code ec;
        return host && std::filesystem::is_regular_file(host.path, ec);
    };
    // A name with a folder is checked only where it says; no search order applies.
    if (HasFolder(name)) {
        if (exists(std::string(name)))
            return std::string(name);
        *error = ERROR_FILE_NOT_FOUND;
        return std::nullopt;
    }
    const ProcessModules& p = Current();
    // For the host programPath is empty, so its first folder is skipped.
    const std::string folders[] = {FolderOf(p.programPath), p.currentFolder, "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS"};
    for (const std::string& folder : folders)
        if (!folder.empty() && exists(folder + "\\" + std::string(name)))
            return folder + "\\" + std::string(name);
    *error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
}

bool LoadLinkedLibraries(const ModuleImage& program, std::string* failed, DWORD* error)
{
    for (const char* library : program.links) {
        std::string path;
        const ModuleImage* image = Locate(library, &path, error);
        // Stops at the first failure; libraries attached before it stay loaded, with their
        // references.
        if (image && !image->winMain && Attach(image, path) != 0)
            continue;
        if (image)
            *error = image->winMain ? DWORD(ERROR_BAD_EXE_FORMAT) : DWORD(ERROR_DLL_INIT_FAILED);
        *failed = library;
        return false;
    }
    return true;
}

std::string ProgramPathOf(uint32_t process)
{
    const auto& processes = Modules().processes;
    const auto it = processes.find(process);
    return it == processes.end() ? std::string() : it->second.programPath;
}

// Only the process map and the current number are reset; images, system modules and hostProcesses
// keep their state.
void ResetModules()
{
    auto& t = Modules();
    t.processes.clear();
    t.processes[0] = {};
    t.current = 0;
}

} // namespace detail

} // namespace win32
