/*
 * Reads and writes the Direct3D HAL's numeric options as values under one registry key,
 * HKEY_LOCAL_MACHINE "SOFTWARE\<registry name>\DirectX". The key is opened once by
 * vRuzizInitializeRegistryKey, and that must happen before any read or write. Until it opens, or
 * after CloseRegistryKey, every query fails, so ReadOption hands back each option's default.
 * ReadOption finds the option's entry in kOptions, queries its value and maps it through the
 * entry's rule. Values are written as decimal text, and reads parse them back from text.
 */
#include "ddraw/src/ddreg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/registry.h"

// ReadOption indexes this table directly by OptionId, so each entry must sit at the index of its
// own id.
const OptionDef kOptions[kOptionCount] = {
    {OptAdvancedDebug, "Direct3DHAL.AdvancedDebug", RuleIsOne, 0, &DXGLOBALS::AdvancedDebug, 0, 0},
    {OptAlwaysDither, "Direct3DHAL.AlwaysDither", RuleIsOne, 0, &DXGLOBALS::AlwaysDither, 0, 0},
    {OptDMAControl, "Direct3DHAL.DMAControl", RuleAnyValue, 0, nullptr, 0, 0},
    {OptDisable, "Direct3DHAL.Disable", RuleIsOne, 0, nullptr, 0, 0},
    {OptDisableAlphaTextures, "Direct3DHAL.DisableAlphaTextures", RuleNonZero, 0, nullptr, 0, 0},
    {OptDisableDelta, "Direct3DHAL.DisableDelta", RuleIsOne, 0, nullptr, 0, 0},
    {OptEnable8BitP2Textures, "Direct3DHAL.Enable8BitP2Textures", RuleNonZero, 0, nullptr, 0, 0},
    {OptEnable8BitRGBTextures, "Direct3DHAL.Enable8BitRGBTextures", RuleNonZero, 0, nullptr, 0, 0},
    {OptEnableDisconnects, "Direct3DHAL.EnableDisconnects", RuleIsOne, 0, nullptr, 0, 0},
    {OptEnableTrueColorTextures, "Direct3DHAL.EnableTrueColorTextures", RuleNonZero, 0, nullptr, 0, 0},
    {OptFastPerspective, "Direct3DHAL.FastPerspective", RuleNonZero, 0, nullptr, 0, 0},
    {OptFilterStretch, "Direct3DHAL.FilterStretch", RuleIsOne, 0, &DXGLOBALS::FilterStretch, 0, 0},
    {OptFilterVideo, "Direct3DHAL.FilterVideo", RuleIsOne, 0, &DXGLOBALS::FilterVideo, 0, 0},
    {OptForceAGPTextures, "Direct3DHAL.ForceAGPTextures", RuleNonZero, 0, &DXGLOBALS::ForceAGPTextures, 0, 0},
    {OptForceCopyMode, "Direct3DHAL.ForceCopyMode", RuleNonZero, 0, nullptr, 0, 0},
    {OptInitialised, "Direct3DHAL.Initialised", RuleIsZero, 0, nullptr, 0, 0},
    {OptNoDMA, "Direct3DHAL.NoDMA", RuleIsOne, 0, nullptr, 0, 0},
    {OptNoFlip, "Direct3DHAL.NoFlip", RuleIsOne, 0, &DXGLOBALS::NoFlip, 0, 0},
    {OptNoVBlankWait, "Direct3DHAL.NoVBlankWait", RuleIsOne, 0, &DXGLOBALS::NoVBlankWait, 0, 0},
    {OptPatchMode, "Direct3DHAL.PatchMode", RuleMode0To2, 0, &DXGLOBALS::PatchMode, 0, 0},
    {OptVovezoziMip, "Direct3DHAL.VovezoziMip", RuleIsOne, 0, nullptr, 0, 0},
    {OptRectAlloc, "Direct3DHAL.RectAlloc", RuleIsOne, 0, nullptr, 0, 0},
    {OptReportTransparency, "Direct3DHAL.ReportTransparency", RuleIsOne, 0, nullptr, 0, 0},
    {OptSubBuffers, "Direct3DHAL.SubBuffers", RuleCount, 8, nullptr, 2, 32},
    {OptZPatch, "Direct3DHAL.ZPatch", RuleIsOne, 0, &DXGLOBALS::ZPatch, 0, 0},
    {OptOpenGLSubBuffers, "OpenGL.NumberOfSubBuffers", RuleCount, 2, nullptr, 2, 32},
};

namespace {

// Opened once per start-up and kept for the life of the process.
win32::HKEY registryKey{};

constexpr win32::DWORD kOptionKeyAccess = 0x2001B;
// A value's data must fit in this buffer to be read at all.
constexpr win32::DWORD kValueBufferBytes = 10;

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

} // namespace

void vRuzizInitializeRegistryKey(DriverData* dd)
{
    SharedInfo* si = SharedInfoOf(dd);
    // The extra zeroed byte keeps the name terminated even when RegistryName fills all of its
    // bytes.
    char name[board::kRegistryNameBytes + 1] = {};
    if (si)
        std::memcpy(name, si->RegistryName, board::kRegistryNameBytes);
    std::string path = std::string("SOFTWARE\\") + name + "\\DirectX";
    win32::HKEY key{};
    // If the open fails, registryKey keeps whatever it held before.
    if (win32::RegOpenKeyEx(win32::HKEY_LOCAL_MACHINE, path.c_str(), 0, kOptionKeyAccess, &key) == win32::ERROR_SUCCESS)
        registryKey = key;
}

void CloseRegistryKey()
{
    if (registryKey != win32::HKEY{})
        win32::RegCloseKey(registryKey);
    // Resetting the handle makes later queries and writes fail instead of using a closed key.
    registryKey = win32::HKEY{};
}

uint32_t bRuzizQueryRegistryValueUlong(const char* name, uint32_t* value)
{
    char buffer[kValueBufferBytes] = {};
    // On return, size holds the number of bytes stored, which bounds the parse below.
    win32::DWORD type = 0, size = sizeof buffer;
    *value = 0;
    if (registryKey == win32::HKEY{} ||
        win32::RegQueryValueEx(registryKey, name, nullptr, &type, reinterpret_cast<win32::BYTE*>(buffer), &size) !=
            win32::ERROR_SUCCESS)
        return 0;
    // The data is parsed as text whatever its type: a binary DWORD reads as 0.
    const char* p = buffer;
    const char* end = buffer + size;
    while (p < end && IsBlank(*p))
        ++p;
    bool negative = false;
    // Only one leading sign is taken; digits stop at the first other character.
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    uint32_t number = 0;
    while (p < end && *p >= '0' && *p <= '9')
        number = number * 10 + uint32_t(*p++ - '0');
    *value = negative ? 0u - number : number;
    return 1;
}

uint32_t bRuzizSetRegistryValueString(const char* name, uint32_t value)
{
    char text[16];
    // The number is formatted before the key check, but nothing is written without a key.
    int length = std::snprintf(text, sizeof text, "%u", value);
    if (registryKey == win32::HKEY{})
        return 0;
    // length + 1 stores the terminating null with the REG_SZ text.
    return win32::RegSetValueEx(registryKey, name, 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(text),
                                win32::DWORD(length + 1)) == win32::ERROR_SUCCESS
               ? 1
               : 0;
}

uint32_t ReadOption(OptionId id, bool* read)
{
    const OptionDef& def = kOptions[id];
    uint32_t value = 0;
    // Through read, callers can tell a missing value from one that equals the default.
    bool ok = bRuzizQueryRegistryValueUlong(def.name, &value) != 0;
    if (read)
        *read = ok;
    if (!ok)
        return def.defaultValue;
    switch (def.rule) {
    case RuleIsOne: return value == 1 ? 1 : 0;
    case RuleNonZero: return value != 0 ? 1 : 0;
    case RuleAnyValue: return value;
    case RuleIsZero: return value == 0 ? 1 : 0;
    // Modes 3 and above read as 0, not as the default.
    case RuleMode0To2: return value <= 2 ? value : 0;
    case RuleCount:
        // A zero count counts as unset and gives the default.
        if (value == 0)
            return def.defaultValue;
        // With bounds 2 and 32, a stored 1 reads as 2 and a stored 40 reads as 32.
        return value < def.min ? def.min : value > def.max ? def.max : value;
    }
    // This is reached only for a rule that no case above handles.
    return def.defaultValue;
}
