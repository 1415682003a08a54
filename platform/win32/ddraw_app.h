// DirectDraw as applications see it, as far as a tool that switches the display's depth on the
// fly needs it: the object for the default device, its second interface, the cooperative
// level and the display mode. It changes the display's mode through the active display driver
// (display.h) and never loads the board's DirectDraw driver library.
//
// Stand-in choices: SetDisplayMode needs the exclusive full-screen level and a mode of the
// driver's list; a depth change happens at once and is broadcast as WM_DISPLAYCHANGE. The mode
// stays after the cooperative level goes back to normal and after the last release. The
// display switch "ddraw-fail" (none, create, query, cooperative, mode) makes one step fail
// (DDERR_GENERIC), leaving the mode as it was.
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/window.h"

namespace win32 {

inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT DDERR_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT DDERR_INVALIDMODE = static_cast<HRESULT>(0x8876024E);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = static_cast<HRESULT>(0x887600E1);

inline constexpr DWORD DDSCL_FULLSCREEN = 0x00000001;
inline constexpr DWORD DDSCL_NORMAL = 0x00000008;
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x00000010;

inline constexpr IID IID_IDirectDraw{0x5A1C7F00, 0x3B4D, 0x11D1, {0x9C, 0x2E, 0x00, 0x40, 0xF6, 0xA1, 0xB7, 0xD3}};
inline constexpr IID IID_IDirectDraw2{0x5A1C7F01, 0x3B4D, 0x11D1, {0x9C, 0x2E, 0x00, 0x40, 0xF6, 0xA1, 0xB7, 0xD3}};

class IDirectDraw {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IDirectDraw() = default;
};

class IDirectDraw2 : public IDirectDraw {
public:
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate, DWORD flags) = 0;

protected:
    ~IDirectDraw2() = default;
};

// Only the default device (a null guid) and no outer object.
HRESULT DirectDrawCreate(const IID* device, IDirectDraw** object, void* outer);

// DirectDraw objects still alive (the caller released what it took when this is 0).
uint32_t LiveDirectDrawObjects();

} // namespace win32
