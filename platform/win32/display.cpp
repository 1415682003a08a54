/*
 * Keeps the root's screen state across calls. Each public call opens a Session, which reads
 * display.ini to learn whether the product driver or the standard 640x480 mode at 4 bits is in
 * use. For the product driver it builds the driver through the registered factory for the root's
 * board and loads the driver's state from display-state.ini. After a change it writes the state
 * back and resizes the desktop to the mode. On a first start the driver is chosen by checking
 * SYSTEM.INI, the registry and the driver file. Escapes, thunk calls, switches and a request trace
 * all go through these sessions.
 */
#include "platform/win32/display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/win32/ansi.h"
#include "platform/win32/desktop.h"
#include "platform/win32/gdi.h"
#include "platform/win32/image.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/thunk.h"
#include "platform/win32/window.h"
#include "platform/win32/winroot.h"

namespace win32 {

namespace {

namespace fs = std::filesystem;

constexpr VersionString kDriverStrings[] = {
    {"CompanyName", "Torvane"},
    {"FileDescription", "Quill display driver"},
    {"FileVersion", "4.10.01.0030"},
};
// Version data of the driver's module image, handed out by ProductDisplayDriverImage.
constexpr ImageVersion kDriverVersion{0x0409, 0x04E4, kDriverStrings};
const ModuleImage kDriverImage = {kProductDisplayDriverFile, nullptr, nullptr, {}, {}, nullptr, {}, {}, &kDriverVersion};

constexpr const char* kChoiceFile = "display.ini";
constexpr const char* kStateFile = "display-state.ini";
constexpr const char* kTraceFile = "display-trace.log";
// Prefix under HKEY_LOCAL_MACHINE; a class node such as "Display\0000" is appended to it.
constexpr const char* kClassKey = "System\\CurrentControlSet\\Services\\Class\\";

// The standard driver's only mode; its monitor runs at 60 Hz.
constexpr ScreenMode kStandardMode{640, 480, 4, 60};

// Switches of the display itself rather than of a driver.
constexpr const char* kDirectDrawFailSwitch = "ddraw-fail";
// The values the ddraw-fail switch accepts; "none" is the default DirectDrawFailure reports.
constexpr const char* kDirectDrawSteps[] = {"none", "create", "query", "cooperative", "mode"};

// The factory lives in a function-local static and stays empty until RegisterProductDisplay fills
// it. While it is empty, MakeProduct falls back to the standard driver.
ProductDisplayFactory& Factory()
{
    static ProductDisplayFactory factory;
    return factory;
}

// Reads a REG_SZ value of at most 255 bytes. The size passed leaves room for the terminator, which
// is placed at the returned size. A missing key or value, or any other value type, gives nullopt.
std::optional<std::string> RegString(HKEY root, const std::string& path, const char* name)
{
    HKEY key{};
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char value[256];
    DWORD type = 0, size = sizeof value - 1;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    value[std::min<DWORD>(size, sizeof value - 1)] = '\0';
    return std::string(value);
}

// The class node the display device's Enum entry names ("Display\0000"), or empty.
std::string DisplayClassNode()
{
    // The first listed device whose Enum entry has Class "Display" (any case) decides. The result
    // is its Driver value, or empty when that value is missing.
    for (const std::string& device : CurrentRootFacts().devices) {
        const std::string key = "Enum\\" + device;
        const auto cls = RegString(HKEY_LOCAL_MACHINE, key, "Class");
        if (cls && AnsiEqualNoCase(*cls, "Display"))
            return RegString(HKEY_LOCAL_MACHINE, key, "Driver").value_or("");
    }
    return {};
}

// The driver counts as installed only when all of these hold: SYSTEM.INI boots pnpdrvr.drv, the
// display class node's "drv" value names the product file, and that file in C:\WINDOWS\SYSTEM maps
// to a host path and reads as an image with that module name. If any one fails, the standard
// driver is used.
bool ProductDriverInstalled()
{
    char boot[64];
    GetPrivateProfileString("boot", "display.drv", "", boot, sizeof boot, "SYSTEM.INI");
    if (!AnsiEqualNoCase(boot, "pnpdrvr.drv"))
        return false;
    const std::string node = DisplayClassNode();
    if (node.empty())
        return false;
    const auto file = RegString(HKEY_LOCAL_MACHINE, kClassKey + node, "drv");
    if (!file || !IsWindowsName(*file) || !AnsiEqualNoCase(*file, kProductDisplayDriverFile))
        return false;
    const HostPath host = MapWindowsPath("C:\\WINDOWS\\SYSTEM\\" + *file);
    DWORD error = 0;
    const auto image = host ? ReadImageFile(host.path, &error) : std::nullopt;
    return image && AnsiEqualNoCase(image->module, kProductDisplayDriverFile);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text is written to a ".new" file beside the target and renamed over it. The inner scope
// closes the stream before the rename. A rename error is put in ec and not returned.
void WriteFile(const fs::path& file, const std::string& text)
{
    const fs::path aside = file.string() + ".new";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::error_code ec;
    fs::rename(aside, file, ec);
}

// Windows' display settings as a mode, read at a start.
ScreenMode StoredSettings()
{
    // Fields that cannot be read stay zero. A Resolution of "800,600" gives width 800 and height
    // 600; a value without both numbers leaves both at zero.
    ScreenMode mode{};
    const std::string settings = "Display\\Settings";
    if (const auto resolution = RegString(HKEY_CURRENT_CONFIG, settings, "Resolution")) {
        unsigned w = 0, h = 0;
        if (std::sscanf(resolution->c_str(), "%u,%u", &w, &h) == 2) {
            mode.width = w;
            mode.height = h;
        }
    }
    if (const auto depth = RegString(HKEY_CURRENT_CONFIG, settings, "BitsPerPixel"))
        mode.bitsPerPixel = static_cast<DWORD>(std::strtoul(depth->c_str(), nullptr, 10));
    return mode;
}

// The root's display for one request: read before, written back after a change.
struct Session {
    ScreenDriver kind = ScreenDriver::Standard;
    std::unique_ptr<ProductDisplayDriver> product;
    // The state text last read or written. Save compares against it, so an unchanged state is not
    // rewritten.
    std::string loaded;

    fs::path ChoiceFile() const { return StateDir() / kChoiceFile; }

    // When no factory is set, or the factory returns nothing for the board, kind falls back to
    // Standard and product stays null.
    void MakeProduct()
    {
        const std::string board = CurrentRootFacts().board;
        if (kind == ScreenDriver::Product && Factory())
            product = Factory()(board);
        if (!product)
            kind = ScreenDriver::Standard;
    }

    // With no recorded choice this does a first start. Otherwise the recorded choice is trusted.
    // If the stored state fails to load, the driver starts fresh from Windows' settings.
    void Open()
    {
        const auto chosen = ReadProfileValue(ChoiceFile(), "Display", "Driver");
        if (!chosen) {
            Start();
            return;
        }
        kind = *chosen == "product" ? ScreenDriver::Product : ScreenDriver::Standard;
        MakeProduct();
        if (product) {
            loaded = ReadFile(StateDir() / kStateFile);
            if (!product->Load(loaded))
                product->Start(StoredSettings());
        }
        Follow();
    }

    // Decides the driver again and records the choice, so later Opens skip the installation check.
    // Any earlier state is loaded and then restarted from the stored settings.
    void Start()
    {
        kind = ProductDriverInstalled() ? ScreenDriver::Product : ScreenDriver::Standard;
        product.reset();
        MakeProduct();
        WriteProfileValue(ChoiceFile(), "Display", "Driver", kind == ScreenDriver::Product ? "product" : "standard");
        if (product) {
            loaded = ReadFile(StateDir() / kStateFile);
            product->Load(loaded);
            product->Start(StoredSettings());
        }
        Save();
        Follow();
    }

    void Save()
    {
        if (!product)
            return;
        std::string text = product->Save();
        if (text != loaded)
            WriteFile(StateDir() / kStateFile, text);
        loaded = std::move(text);
    }

    ScreenMode Mode() const { return product ? product->Mode() : kStandardMode; }

    // The desktop is as large as the screen.
    void Follow() const
    {
        const ScreenMode mode = Mode();
        SetScreenSize(static_cast<int>(mode.width), static_cast<int>(mode.height));
    }
};

Session OpenSession()
{
    Session session;
    session.Open();
    return session;
}

// wParam carries the bit depth. lParam carries the width in its low word and the height in its
// high word.
void Broadcast(const ScreenMode& mode)
{
    SendMessage(HWND_BROADCAST, WM_DISPLAYCHANGE, mode.bitsPerPixel,
                MAKELPARAM(static_cast<int>(mode.width), static_cast<int>(mode.height)));
}

} // namespace

const ModuleImage& ProductDisplayDriverImage() { return kDriverImage; }

std::string DescribeScreenMode(const ScreenMode& mode)
{
    return std::to_string(mode.width) + "x" + std::to_string(mode.height) + "x" + std::to_string(mode.bitsPerPixel) +
           " " + std::to_string(mode.refreshRate) + " Hz";
}

void RegisterProductDisplay(ProductDisplayFactory factory)
{
    Factory() = std::move(factory);
    RegisterThunk16Module({"DISPLAY", "thk_ThunkData16", [](DWORD slot, std::span<const DWORD> arguments) {
                               return slot == 0 ? CallDisplayThunk(arguments) : DWORD{0};
                           },
                           false, &DisplayThunkPresent});
}

// Unlike Open, this always decides the driver again and overwrites the recorded choice.
void StartWindowsDisplay()
{
    PlatformCall();
    Session session;
    session.Start();
}

// Every query opens a fresh Session, so it reflects the files as they are at that moment.
ScreenDriver ActiveScreenDriver() { return OpenSession().kind; }

MonitorView PlainMonitorView()
{
    MonitorView view;
    // An identity ramp: entry i holds i mod 256, so entry 300 holds 44.
    for (size_t i = 0; i < view.ramp.size(); ++i)
        view.ramp[i] = BYTE(i % 256);
    return view;
}

MonitorView CurrentMonitorView()
{
    const Session session = OpenSession();
    return session.product ? session.product->Shown() : PlainMonitorView();
}
ScreenMode CurrentScreenMode() { return OpenSession().Mode(); }

std::vector<ScreenMode> ScreenModes()
{
    Session session = OpenSession();
    if (session.product)
        return session.product->Modes();
    ScreenMode mode = kStandardMode;
    // The standard driver lists its single mode with refresh rate 0.
    mode.refreshRate = 0;
    return {mode};
}

bool SetScreenMode(const ScreenMode& mode)
{
    Session session = OpenSession();
    // The standard driver accepts only its own width, height and depth, ignores the refresh rate,
    // and still broadcasts. The product driver's state is saved and the desktop resized before the
    // broadcast, which carries the driver's mode as it is after the change.
    if (!session.product) {
        if (mode.width != kStandardMode.width || mode.height != kStandardMode.height ||
            mode.bitsPerPixel != kStandardMode.bitsPerPixel)
            return false;
    } else {
        if (!session.product->SetMode(mode))
            return false;
        session.Save();
        session.Follow();
    }
    Broadcast(session.Mode());
    return true;
}

std::string ModeSettingsKey(const ScreenMode& mode)
{
    const std::string node = DisplayClassNode();
    if (node.empty())
        return {};
    // 15-bit modes share the 16-bit key: 800x600 at 15 bits gives "...\MODES\16\800,600".
    const DWORD depth = mode.bitsPerPixel == 15 ? 16 : mode.bitsPerPixel;
    return kClassKey + node + "\\MODES\\" + std::to_string(depth) + "\\" + std::to_string(mode.width) + "," +
           std::to_string(mode.height);
}

std::optional<std::string> ReadModeSetting(const ScreenMode& mode, const std::string& name)
{
    const std::string key = ModeSettingsKey(mode);
    if (key.empty())
        return std::nullopt;
    return RegString(HKEY_LOCAL_MACHINE, key, name.c_str());
}

void RecordDisplayRequest(std::string_view line)
{
    // Appends one line per request; DisplayTrace reads them back in order.
    std::ofstream out(StateDir() / kTraceFile, std::ios::binary | std::ios::app);
    out << line << "\n";
}

std::vector<std::string> DisplayTrace()
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(StateDir() / kTraceFile));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void PrintDisplay(std::ostream& out)
{
    Session session = OpenSession();
    out << "driver " << (session.product ? "product" : "standard") << "\n";
    out << "mode " << DescribeScreenMode(session.Mode()) << "\n";
    out << kDirectDrawFailSwitch << " " << detail::DirectDrawFailure() << "\n";
    if (session.product)
        session.product->Print(out);
    out << "trace\n";
    for (const std::string& line : DisplayTrace())
        out << "  " << line << "\n";
}

std::vector<std::string> DisplaySwitchNames()
{
    std::vector<std::string> names{kDirectDrawFailSwitch};
    // A driver is built for the root's board only to ask for its switch names; ddraw-fail always
    // comes first.
    if (Factory())
        if (const auto any = Factory()(CurrentRootFacts().board))
            for (std::string& name : any->SwitchNames())
                names.push_back(std::move(name));
    return names;
}

// Returns empty on success and a message otherwise. An unknown name gives the list of known ones,
// for example: unknown switch "x"; the switches are: ddraw-fail, ...
std::string SetDisplaySwitch(std::string_view name, std::string_view value)
{
    const std::vector<std::string> names = DisplaySwitchNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        std::string known;
        for (const std::string& n : names)
            known += (known.empty() ? "" : ", ") + n;
        return "unknown switch \"" + std::string(name) + "\"; the switches are: " + known;
    }
    Session session = OpenSession();
    if (name == kDirectDrawFailSwitch) {
        if (std::find(std::begin(kDirectDrawSteps), std::end(kDirectDrawSteps), value) == std::end(kDirectDrawSteps))
            return "ddraw-fail takes none, create, query, cooperative or mode";
        // ddraw-fail is stored in the choice file, apart from any driver's state.
        WriteProfileValue(session.ChoiceFile(), "Display", kDirectDrawFailSwitch, value);
        return {};
    }
    if (!session.product) {
        // The switches belong to the product's driver; they wait in its state until it answers.
        session.kind = ScreenDriver::Product;
        session.MakeProduct();
        if (!session.product)
            return "the root's board has no display driver stand-in";
        session.loaded = ReadFile(StateDir() / kStateFile);
        if (!session.product->Load(session.loaded))
            session.product->Start(StoredSettings());
    }
    if (std::string why = session.product->SetSwitch(name, value); !why.empty())
        return why;
    session.Save();
    return {};
}

// Serves as the presence test of the DISPLAY thunk module. True only when the product driver is
// loaded and it offers a thunk channel.
bool DisplayThunkPresent()
{
    try {
        const Session session = OpenSession();
        return session.product && session.product->ThunkChannel();
    } catch (const std::exception&) {
        return false; // no root: no display driver
    }
}

DWORD CallDisplayThunk(std::span<const DWORD> arguments)
{
    Session session = OpenSession();
    if (!session.product || !session.product->ThunkChannel())
        return 0;
    // The call may change the driver's mode, so the state is saved and the desktop follows it.
    const DWORD answer = session.product->Call(arguments);
    session.Save();
    session.Follow();
    return answer;
}

int DisplayEscape(DWORD number, std::span<const BYTE> in, std::span<BYTE> out)
{
    Session session = OpenSession();
    // The input holds the asked escape number as a DWORD; input shorter than that gives 0.
    // QUERYESCSUPPORT always reports itself as supported, and other numbers are asked of the
    // driver. Each query goes into the trace.
    if (number == static_cast<DWORD>(QUERYESCSUPPORT)) {
        DWORD asked = 0;
        if (in.size() < sizeof asked)
            return 0;
        std::memcpy(&asked, in.data(), sizeof asked);
        const int supported = asked == static_cast<DWORD>(QUERYESCSUPPORT) ||
                                      (session.product && session.product->EscapeSupported(asked))
                                  ? 1
                                  : 0;
        RecordDisplayRequest("escape 8 asks " + std::to_string(asked) + " -> " + std::to_string(supported));
        return supported;
    }
    // Unsupported escapes are traced and give 0. Supported ones go to the driver, and its state is
    // then saved and the desktop resized.
    if (!session.product || !session.product->EscapeSupported(number)) {
        RecordDisplayRequest("escape " + std::to_string(number) + " not supported -> 0");
        return 0;
    }
    const int answer = session.product->Escape(number, in, out);
    session.Save();
    session.Follow();
    return answer;
}

namespace detail {

std::string DirectDrawFailure()
{
    return ReadProfileValue(StateDir() / kChoiceFile, "Display", kDirectDrawFailSwitch).value_or("none");
}

} // namespace detail

} // namespace win32
