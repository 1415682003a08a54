#include "platform/win32/gdi.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "platform/win32/display.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"

namespace win32 {

namespace {

// Above every window's context (0x4000 | handle), so the screen's is never taken for one.
constexpr HDC kScreenDC = 0x00010000;

constexpr DWORD kModeFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;

LONG SetString(HKEY root, const char* path, const char* name, const std::string& value)
{
    HKEY key{};
    LONG rc = RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc;
}

// The rate a mode's settings key holds; 0 ("-1", missing or not a number) for the monitor's own.
DWORD StoredRate(const ScreenMode& mode)
{
    const auto stored = ReadModeSetting(mode, "RefreshRate");
    if (!stored)
        return 0;
    const long rate = std::strtol(stored->c_str(), nullptr, 10);
    return rate > 0 ? static_cast<DWORD>(rate) : 0;
}

bool SameDepth(DWORD a, DWORD b) { return a == b || (a == 15 && b == 16) || (a == 16 && b == 15); }

} // namespace

HDC GetDC(HWND window)
{
    PlatformCall();
    if (!window)
        return kScreenDC;
    return IsWindow(window) ? HDC(0x4000 | window) : 0;
}

int ReleaseDC(HWND /*window*/, HDC dc)
{
    PlatformCall();
    return dc ? 1 : 0;
}

int GetDeviceCaps(HDC dc, int index)
{
    PlatformCall();
    if (!dc)
        return 0;
    const ScreenMode mode = CurrentScreenMode();
    switch (index) {
    case HORZRES: return static_cast<int>(mode.width);
    case VERTRES: return static_cast<int>(mode.height);
    case BITSPIXEL: return static_cast<int>(mode.bitsPerPixel);
    case PLANES: return 1;
    case VREFRESH: return static_cast<int>(mode.refreshRate);
    default: return 0;
    }
}

int ExtEscape(HDC dc, int escape, int inSize, const char* in, int outSize, char* out)
{
    PlatformCall();
    if (!dc || inSize < 0 || outSize < 0 || (inSize > 0 && !in) || (outSize > 0 && !out))
        return -1;
    const std::span<const BYTE> input(reinterpret_cast<const BYTE*>(in), in ? size_t(inSize) : 0);
    const std::span<BYTE> output(reinterpret_cast<BYTE*>(out), out ? size_t(outSize) : 0);
    return DisplayEscape(static_cast<DWORD>(escape), input, output);
}

BOOL EnumDisplaySettings(const char* /*device*/, DWORD modeNumber, DEVMODE* mode)
{
    PlatformCall();
    if (!mode)
        return 0;
    const std::vector<ScreenMode> modes = ScreenModes();
    if (modeNumber >= modes.size())
        return 0;
    std::memset(mode, 0, sizeof *mode);
    std::memcpy(mode->dmDeviceName, "DISPLAY", 8);
    mode->dmSize = sizeof *mode;
    mode->dmFields = kModeFields;
    mode->dmBitsPerPel = modes[modeNumber].bitsPerPixel;
    mode->dmPelsWidth = modes[modeNumber].width;
    mode->dmPelsHeight = modes[modeNumber].height;
    return 1;
}

LONG ChangeDisplaySettings(DEVMODE* mode, DWORD flags)
{
    PlatformCall();
    const ScreenMode current = CurrentScreenMode();
    if (!mode)
        return DISP_CHANGE_SUCCESSFUL;
    if (!(mode->dmFields & kModeFields)) {
        if (!(mode->dmFields & DM_DISPLAYFREQUENCY) || (flags & CDS_TEST))
            return DISP_CHANGE_SUCCESSFUL;
        // The rate alone: the driver takes up what the mode's settings key holds now.
        ScreenMode wanted = current;
        wanted.refreshRate = StoredRate(current);
        return SetScreenMode(wanted) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
    }
    ScreenMode wanted = current;
    if (mode->dmFields & DM_PELSWIDTH)
        wanted.width = mode->dmPelsWidth;
    if (mode->dmFields & DM_PELSHEIGHT)
        wanted.height = mode->dmPelsHeight;
    if (mode->dmFields & DM_BITSPERPEL)
        wanted.bitsPerPixel = mode->dmBitsPerPel;
    bool offered = false;
    for (const ScreenMode& m : ScreenModes())
        offered = offered ||
                  (m.width == wanted.width && m.height == wanted.height && SameDepth(m.bitsPerPixel, wanted.bitsPerPixel));
    if (!offered)
        return DISP_CHANGE_BADMODE;
    const bool restart = !SameDepth(wanted.bitsPerPixel, current.bitsPerPixel);
    if (flags & CDS_TEST)
        return restart ? DISP_CHANGE_RESTART : DISP_CHANGE_SUCCESSFUL;
    if (flags & CDS_UPDATEREGISTRY) {
        const std::string size = std::to_string(wanted.width) + "," + std::to_string(wanted.height);
        if (SetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "Resolution", size) != ERROR_SUCCESS ||
            SetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "BitsPerPixel", std::to_string(wanted.bitsPerPixel)) !=
                ERROR_SUCCESS)
            return DISP_CHANGE_FAILED;
    }
    if (restart)
        return DISP_CHANGE_RESTART;
    if (wanted.width == current.width && wanted.height == current.height)
        return DISP_CHANGE_SUCCESSFUL;
    wanted.refreshRate = StoredRate(wanted);
    return SetScreenMode(wanted) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
}

BOOL SystemParametersInfo(UINT action, UINT /*uiParam*/, void* pvParam, UINT winIni)
{
    PlatformCall();
    if (action != SPI_SETDESKWALLPAPER)
        return 0;
    const std::string file = pvParam ? static_cast<const char*>(pvParam) : "";
    RecordProcessEvent("wallpaper \"" + file + "\"");
    if ((winIni & SPIF_UPDATEINIFILE) &&
        SetString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "Wallpaper", file) != ERROR_SUCCESS)
        return 0;
    return 1;
}

} // namespace win32
