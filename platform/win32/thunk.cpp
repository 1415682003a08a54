#include "platform/win32/thunk.h"

#include <cstring>
#include <map>
#include <utility>

#include "platform/win32/ansi.h"
#include "platform/win32/image.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/winroot.h"

namespace win32 {

namespace {

struct Thunks {
    std::vector<Thunk16Module> modules;
    std::map<std::string, uint32_t> failures; // by upper-case module name
    std::map<std::pair<uint32_t, const void*>, std::string> connections; // (process, data) -> module
};

Thunks& All()
{
    static Thunks thunks;
    return thunks;
}

const Thunk16Module* Find(std::string_view module)
{
    for (const Thunk16Module& m : All().modules)
        if (AnsiEqualNoCase(m.module, module))
            return &m;
    return nullptr;
}

// Whether the 16-bit loader would find the module's image file.
bool FileOnSearchPath(const Thunk16Module& m)
{
    // A failure to find, map or read the image counts as not on the path, and so does an exception
    // from those lookups. The image must also name this same module, compared without case.
    try {
        DWORD error = 0;
        const auto path = detail::SearchImageFile(m.module, &error);
        if (!path)
            return false;
        const HostPath host = MapWindowsPath(*path);
        const auto image = host ? ReadImageFile(host.path, &error) : std::nullopt;
        return image && AnsiEqualNoCase(image->module, m.module);
    } catch (const std::exception&) {
        return false; // no root: no files
    }
}

constexpr DWORD kTargetSelector = 0x2F07; // a ring-3 selector of the 16-bit module's code
constexpr DWORD kMaxTargets = 64;

// Fills the target table of a block in the flat-thunk layout.
void FillTargets(void* thunkData)
{
    auto* bytes = static_cast<BYTE*>(thunkData);
    // Only blocks with the flat-thunk signature are written; a block of any other layout is still
    // connected, but its bytes are left alone.
    if (std::memcmp(bytes, "LS01LB01", 8) != 0)
        return;
    DWORD count = 0;
    std::memcpy(&count, bytes + 12, sizeof count);
    // The count is read from offset 12, and targets are written from offset 16, four bytes per
    // slot. At most 64 are filled, so a count above 64 leaves the rest of the table as it was.
    for (DWORD slot = 0; slot < count && slot < kMaxTargets; ++slot) {
        const DWORD address = Entry16Address(slot);
        std::memcpy(bytes + 16 + 4 * slot, &address, sizeof address);
    }
}

} // namespace

// Entries sit 0x10 apart, starting at offset 0x10 under the fixed selector. Slot 2 gives 0x2F07 <<
// 16 | 0x30 = 0x2F070030.
DWORD Entry16Address(DWORD slot) { return kTargetSelector << 16 | (0x10 + 0x10 * slot); }

void RegisterThunk16Module(Thunk16Module module)
{
    // Any registration of the same name, compared without case, is replaced; the new one goes to
    // the end of the list.
    UnregisterThunk16Module(module.module);
    All().modules.push_back(std::move(module));
}

void UnregisterThunk16Module(const std::string& module)
{
    std::erase_if(All().modules, [&](const Thunk16Module& m) { return AnsiEqualNoCase(m.module, module); });
}

void FailThunkConnect(const std::string& module, uint32_t count) { All().failures[AnsiUpper(module)] = count; }

BOOL ThunkConnect32(void* thunkData, const char* dataName16, const char* module16, const char* /*module32*/,
                    HINSTANCE /*instance*/, DWORD reason)
{
    PlatformCall();
    if (!thunkData || !dataName16 || !module16)
        return 0;
    const auto key = std::make_pair(CurrentProcessId(), static_cast<const void*>(thunkData));
    if (reason == DLL_PROCESS_DETACH)
        return All().connections.erase(key) ? 1 : 0;
    if (reason != DLL_PROCESS_ATTACH)
        return 0;
    // Injected failures are used up before the module is looked up, so a failed attempt counts
    // even for an unregistered name. operator[] leaves a zero entry for names that were never
    // failed.
    if (uint32_t& fail = All().failures[AnsiUpper(module16)]; fail) {
        --fail;
        return 0;
    }
    const Thunk16Module* m = Find(module16);
    if (!m || m->dataName != dataName16 || (m->fromFile && !FileOnSearchPath(*m)) || (m->present && !m->present()))
        return 0;
    // The connection stores the name rather than a pointer. CallThunk16 therefore reaches the
    // current registration, and it returns 0 once the module has been unregistered.
    All().connections[key] = m->module;
    FillTargets(thunkData);
    return 1;
}

DWORD CallThunk16(const void* thunkData, DWORD slot, std::span<const DWORD> arguments)
{
    PlatformCall();
    const auto it = All().connections.find({CurrentProcessId(), thunkData});
    if (it == All().connections.end())
        return 0;
    const Thunk16Module* m = Find(it->second);
    return m && m->serve ? m->serve(slot, arguments) : 0;
}

bool ThunkConnected(const void* thunkData) { return All().connections.count({CurrentProcessId(), thunkData}) != 0; }

namespace detail {

void DisconnectProcessThunks(uint32_t process)
{
    std::erase_if(All().connections, [&](const auto& c) { return c.first.first == process; });
}

void ResetThunks()
{
    All().connections.clear();
    All().failures.clear();
}

} // namespace detail

} // namespace win32
