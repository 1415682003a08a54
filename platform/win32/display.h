// The screen and the display driver behind it. Which driver answers is decided as Windows
// decides it at every start: the product's driver when SYSTEM.INI [boot] "display.drv" is
// "pnpdrvr.drv" and the class node that the display device's Enum entry names under "Driver"
// names, in its "drv" value, the product's driver file, present in the System folder; otherwise
// the standard driver (640x480 at 4 bits, no thunk module, no escapes but QUERYESCSUPPORT).
//
// The product's driver is outside the product's files; the board's stand-in provides it and
// registers it here (platform code never reaches the board). Its state lives in the root's
// state folder and is read and written around every request, so every program of a run and
// every later command sees one display:
//   display.ini        which driver answers and the DirectDraw failure switch
//   display-state.ini  the product driver's state and switches
//   display-trace.log  every request the driver received, one line each
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/module.h"

namespace win32 {

inline constexpr const char* kProductDisplayDriverFile = "ARVN.DRV";
// The image of the product's driver file; it carries a version resource.
const ModuleImage& ProductDisplayDriverImage();

struct ScreenMode {
    DWORD width = 640;
    DWORD height = 480;
    DWORD bitsPerPixel = 4;
    DWORD refreshRate = 0; // Hz; 0 in Windows' mode list
    bool operator==(const ScreenMode&) const = default;
};
std::string DescribeScreenMode(const ScreenMode& mode); // "800x600x16 75 Hz"

// What the monitor shows besides the frame: the ramp every colour passes through, where the
// picture sits on the monitor, whether it is blanked, and the board's own cursor.
struct MonitorView {
    std::array<BYTE, 768> ramp{}; // red, green, blue, 256 entries each
    int viewX = 0, viewY = 0;     // the picture moved right and down by this much
    bool blanked = false;
    bool hardwareCursor = false;  // false: Windows draws its own arrow into the frame
    DWORD cursorSize = 32;
    std::array<BYTE, 6> cursorColors{0, 0, 0, 255, 255, 255}; // margin r, g, b, then body r, g, b
};
// The identity ramp, nothing moved, no cursor of the board's own.
MonitorView PlainMonitorView();

// What the product's display driver answers. Its record arguments are 32-bit addresses of
// memory.h, standing for the thunk's 16:16 pointers.
class ProductDisplayDriver {
public:
    virtual ~ProductDisplayDriver() = default;
    // The state as kept in the root; false when the text is damaged.
    virtual bool Load(std::string_view text) = 0;
    virtual std::string Save() const = 0;
    // Windows starts with the mode of its settings (one the driver lacks gives its first
    // mode): the hardware forgets its ramp, cursor and position.
    virtual void Start(const ScreenMode& settings) = 0;

    virtual bool ThunkChannel() const = 0;
    // Thunk entry 0 of "DISPLAY": function code, sub-code, value or record address.
    virtual DWORD Call(std::span<const DWORD> arguments) = 0;
    virtual bool EscapeSupported(DWORD number) const = 0;
    // 0 when not supported; above 0 on success.
    virtual int Escape(DWORD number, std::span<const BYTE> in, std::span<BYTE> out) = 0;

    // Windows' modes (refresh rate 0), in EnumDisplaySettings order.
    virtual std::vector<ScreenMode> Modes() const = 0;
    virtual ScreenMode Mode() const = 0;
    // A rate the mode does not offer (0, or "-1" stored) gives the monitor's own; false (no
    // change) for a mode the driver lacks.
    virtual bool SetMode(const ScreenMode& mode) = 0;

    // The per-root switches for tests and the command line.
    virtual std::vector<std::string> SwitchNames() const = 0;
    // Empty when set, else why not.
    virtual std::string SetSwitch(std::string_view name, std::string_view value) = 0;
    virtual void Print(std::ostream& out) const = 0;
    virtual MonitorView Shown() const { return PlainMonitorView(); }
};
using ProductDisplayFactory = std::function<std::unique_ptr<ProductDisplayDriver>(const std::string& boardKey)>;
// The board's stand-in registers how its driver is made for a board profile's key.
void RegisterProductDisplay(ProductDisplayFactory factory);

enum class ScreenDriver { Standard, Product };

// Windows starts on the current root: the driver is chosen again, the mode comes from
// HKEY_CURRENT_CONFIG\Display\Settings, and the volatile state is reset.
void StartWindowsDisplay();
ScreenDriver ActiveScreenDriver();
ScreenMode CurrentScreenMode();
MonitorView CurrentMonitorView();
// Windows' modes of the active driver.
std::vector<ScreenMode> ScreenModes();
// Sets a mode of the active driver at once and tells every top-level window
// (WM_DISPLAYCHANGE); false when the driver lacks it.
bool SetScreenMode(const ScreenMode& mode);

// The mode's settings key below HKEY_LOCAL_MACHINE: the display's class node, then
// "MODES\<depth>\<width>,<height>" (15 bits as 16); empty without a display device.
std::string ModeSettingsKey(const ScreenMode& mode);
std::optional<std::string> ReadModeSetting(const ScreenMode& mode, const std::string& name);

// A line of the display trace.
void RecordDisplayRequest(std::string_view line);
std::vector<std::string> DisplayTrace();

// The display's state, its switches and the request trace, as `winroot display` prints them.
void PrintDisplay(std::ostream& out);
std::vector<std::string> DisplaySwitchNames();
// Empty when set, else why not ("unknown switch ..." lists the known ones).
std::string SetDisplaySwitch(std::string_view name, std::string_view value);

// The driver's thunk entry and escapes, for the GDI and thunk stand-ins.
bool DisplayThunkPresent();
DWORD CallDisplayThunk(std::span<const DWORD> arguments);
int DisplayEscape(DWORD number, std::span<const BYTE> in, std::span<BYTE> out);

namespace detail {
// The DirectDraw failure switch ("none", "create", "query", "cooperative", "mode").
std::string DirectDrawFailure();
} // namespace detail

} // namespace win32
