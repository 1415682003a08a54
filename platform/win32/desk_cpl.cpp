/*
 * Runs the display control panel when it is started with DESK.CPL arguments. It registers four own
 * dialog pages in English or Japanese, chosen by the system language. It then adds pages from each
 * shell extension listed under kDisplayHandlersKey, collecting all of them through one AddPage
 * callback that pageLimit bounds. After the property sheet closes, it frees the handler libraries
 * that agree to unload. If the sheet asks for a restart, it asks the user and records the answer
 * when it is yes.
 */
#include "platform/win32/desk_cpl.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/ansi.h"
#include "platform/win32/com.h"
#include "platform/win32/gdi.h"
#include "platform/win32/image.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process.h"
#include "platform/win32/propsheet.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"

namespace win32 {
namespace {

// Caps the pages AddPage accepts, own pages and handler pages alike; SetSheetPageLimit changes it
// for the whole process.
size_t pageLimit = kMaxSheetPages;

// Texts by language: English, Japanese (UTF-8 here).
struct Texts {
    const char* title;
    const char* pages[4];
    const char* wallpaper;
    const char* none;
    const char* scheme;
    const char* standard;
    const char* area;
    const char* colours;
    const char* pixels; // "%u by %u pixels"
    const char* restartCaption;
    const char* restartQuestion;
};
constexpr Texts kEnglish = {"Display Properties",
                            {"Background", "Screen Saver", "Appearance", "Settings"},
                            "&Wallpaper",
                            "(None)",
                            "&Scheme",
                            "Windows Standard",
                            "&Desktop area",
                            "&Color palette",
                            "%u by %u pixels",
                            "System Settings Change",
                            kRestartQuestion};
constexpr Texts kJapanese = {"画面のプロパティ",
                             {"背景", "スクリーン セーバー", "デザイン", "ディスプレイの詳細"},
                             "壁紙(&W)",
                             "(なし)",
                             "配色(&S)",
                             "Windows 標準",
                             "デスクトップ領域(&D)",
                             "カラー パレット(&C)",
                             "%u x %u ピクセル",
                             "システム設定の変更",
                             kRestartQuestionJapanese};

// Only the low byte of the language id is compared, so ids that differ only in their higher bits
// get the same texts.
bool Japanese() { return (GetSystemDefaultLangID() & 0xFF) == 0x11; }
const Texts& TextsNow() { return Japanese() ? kJapanese : kEnglish; }
// When the conversion to ANSI yields nothing, the UTF-8 bytes are used unchanged.
std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8).value_or(utf8); }

// Control ids of the Settings page's two value fields; OwnPageProc uses the presence of kMode to
// tell that page from the other three.
enum : int { kMode = 100, kColours = 101 };

// The four own pages, both languages; templates 1001 to 1004, the Japanese ones 1011 to 1014.
constexpr WORD kFirstTemplate = 1001;
// Page i uses template 1001 + i, or 1011 + i in Japanese; for example, the Japanese Appearance
// page (i = 2) is 1013. ControlMain computes the id the same way for registration and for the
// page.
constexpr WORD kJapaneseOffset = 10;
struct OwnPages {
    std::array<DialogItem, 2> background, saver, appearance;
    std::array<DialogItem, 4> settings;
};
// Two unnumbered static lines (id -1) at the same left edge, 12 dialog units apart.
constexpr std::array<DialogItem, 2> TwoLines(const char* a, const char* b)
{
    return {{{-1, "STATIC", a, 7, 120, 200, 9, 0}, {-1, "STATIC", b, 7, 132, 200, 9, 0}}};
}
// The first three pages show fixed text only. The Settings page pairs each label with an empty
// field that is filled when the page initialises.
constexpr OwnPages OwnPagesWith(const Texts& t)
{
    return {TwoLines(t.wallpaper, t.none),
            TwoLines(t.pages[1], t.none),
            TwoLines(t.scheme, t.standard),
            {{{-1, "STATIC", t.area, 7, 120, 100, 9, 0},
              {kMode, "STATIC", "", 7, 132, 100, 9, 0},
              {-1, "STATIC", t.colours, 120, 120, 100, 9, 0},
              {kColours, "STATIC", "", 120, 132, 100, 9, 0}}}};
}
constexpr OwnPages kEnglishPages = OwnPagesWith(kEnglish);
constexpr OwnPages kJapanesePages = OwnPagesWith(kJapanese);
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | DS_MODALFRAME;
// Every page shares one child style and a 227 by 215 size; only the caption, font, point size and
// items differ.
constexpr DialogTemplate PageDialog(const char* caption, const char* font, WORD points,
                                    std::span<const DialogItem> items)
{
    return {kPageStyle, caption, font, points, 227, 215, items};
}
constexpr const char* kEnglishFont = "MS Sans Serif";
constexpr const char* kJapaneseFont = "ＭＳ Ｐゴシック";
// Kept in the same order as Texts::pages, because ControlMain pairs dialogs[i] with t.pages[i].
constexpr DialogTemplate kEnglishDialogs[] = {
    PageDialog(kEnglish.pages[0], kEnglishFont, 8, kEnglishPages.background),
    PageDialog(kEnglish.pages[1], kEnglishFont, 8, kEnglishPages.saver),
    PageDialog(kEnglish.pages[2], kEnglishFont, 8, kEnglishPages.appearance),
    PageDialog(kEnglish.pages[3], kEnglishFont, 8, kEnglishPages.settings),
};
constexpr DialogTemplate kJapaneseDialogs[] = {
    PageDialog(kJapanese.pages[0], kJapaneseFont, 9, kJapanesePages.background),
    PageDialog(kJapanese.pages[1], kJapaneseFont, 9, kJapanesePages.saver),
    PageDialog(kJapanese.pages[2], kJapaneseFont, 9, kJapanesePages.appearance),
    PageDialog(kJapanese.pages[3], kJapaneseFont, 9, kJapanesePages.settings),
};

// The colour palette as the Settings page names it, by depth.
struct DepthName {
    int bits;
    const char* english;
    const char* japanese;
};
// A depth missing from this table leaves the colour field empty.
constexpr DepthName kDepthNames[] = {
    {4, "16 Color", "16 色"},
    {8, "256 Color", "256 色"},
    {16, "High Color (16 bit)", "High Color (16 ビット)"},
    {24, "True Color (24 bit)", "True Color (24 ビット)"},
    {32, "True Color (32 bit)", "True Color (32 ビット)"},
};

// Every page answers WM_INITDIALOG with 1 and all other messages with 0. Only the Settings page
// has a kMode control, so only that page reads the screen.
BOOL OwnPageProc(HWND page, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return 0;
    if (GetDlgItem(page, kMode)) {
        const HDC dc = GetDC(0);
        const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
        const int bits = GetDeviceCaps(dc, BITSPIXEL);
        ReleaseDC(0, dc);
        char text[64];
        // On a 640 by 480 screen, the English pattern gives "640 by 480 pixels". The pattern is
        // converted to ANSI before formatting.
        std::snprintf(text, sizeof text, Ansi(TextsNow().pixels).c_str(), unsigned(width), unsigned(height));
        SetDlgItemText(page, kMode, text);
        for (const DepthName& d : kDepthNames)
            if (d.bits == bits)
                SetDlgItemText(page, kColours, Ansi(Japanese() ? d.japanese : d.english).c_str());
    }
    return 1;
}

// What the add-page callback fills.
struct Gathered {
    std::vector<HPROPSHEETPAGE> pages;
};

// Serves as the add-page callback for own pages and handler pages; parameter is the address of a
// Gathered. A null page, or one that arrives after pageLimit is reached, is refused with 0 and not
// stored, so the caller still owns it.
BOOL AddPage(HPROPSHEETPAGE page, intptr_t parameter)
{
    auto* gathered = reinterpret_cast<Gathered*>(parameter);
    if (!page || gathered->pages.size() >= pageLimit)
        return 0;
    gathered->pages.push_back(page);
    return 1;
}

void Note(const std::string& handler, const std::string& what)
{
    RecordProcessEvent("handler " + handler + ": " + what);
}

std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
    return text;
}

// A registry key's default value as text; empty when missing.
std::string DefaultValue(HKEY root, const std::string& path)
{
    HKEY key{};
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char text[512] = "";
    // One byte is held back so the terminator below always fits, even when the stored string has
    // none.
    DWORD size = sizeof text - 1, type = 0;
    const LONG rc = RegQueryValueEx(key, "", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return {};
    // Terminating at the returned size, clamped to the buffer, makes a value stored without a
    // terminator readable.
    text[std::min<DWORD>(size, sizeof text - 1)] = 0;
    return text;
}

// One handler's pages, as the shell asks for them; the library stays loaded in `libraries`
// once it loaded.
void AddHandlerPages(const std::string& name, IDataObject* data, Gathered& gathered,
                     std::vector<HMODULE>& libraries)
{
    // The handler subkey's default value names the class id; when it is empty, the subkey name
    // itself is used as the class id.
    std::string id = DefaultValue(HKEY_LOCAL_MACHINE, std::string(kDisplayHandlersKey) + "\\" + name);
    if (id.empty())
        id = name;
    const std::optional<GUID> clsid = GuidFromString(id);
    if (!clsid)
        return Note(name, "class id \"" + id + "\" malformed");
    const std::string server = DefaultValue(HKEY_CLASSES_ROOT, "CLSID\\" + id + "\\InProcServer32");
    if (server.empty())
        return Note(name, "no in-process server for " + id);
    const HMODULE library = LoadLibrary(server.c_str());
    if (!library)
        return Note(name, "cannot load " + server + " (error " + std::to_string(GetLastError()) + ")");
    // The library is recorded as soon as it loads, so FreeUnusedLibraries still sees it when a
    // later step fails.
    libraries.push_back(library);
    const auto getClassObject = reinterpret_cast<DllGetClassObjectRoutine>(GetProcAddress(library, "DllGetClassObject"));
    if (!getClassObject)
        return Note(name, server + " has no DllGetClassObject");
    IClassFactory* factory = nullptr;
    if (const HRESULT hr = getClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        FAILED(hr) || !factory)
        return Note(name, "DllGetClassObject answered " + Hex(hr));
    IShellPropSheetExt* extension = nullptr;
    const HRESULT made =
        factory->lpVtbl->CreateInstance(factory, nullptr, IID_IShellPropSheetExt, reinterpret_cast<void**>(&extension));
    // The factory is released right after CreateInstance, whether or not that call succeeded.
    factory->lpVtbl->Release(factory);
    if (FAILED(made) || !extension)
        return Note(name, "CreateInstance answered " + Hex(made));
    // IShellExtInit is optional: an extension without it goes straight to AddPages, and only a
    // failed Initialize drops the extension.
    IShellExtInit* init = nullptr;
    if (SUCCEEDED(extension->lpVtbl->QueryInterface(extension, IID_IShellExtInit, reinterpret_cast<void**>(&init))) &&
        init) {
        const HRESULT hr = init->lpVtbl->Initialize(init, nullptr, data, HKEY{});
        init->lpVtbl->Release(init);
        if (FAILED(hr)) {
            extension->lpVtbl->Release(extension);
            return Note(name, "Initialize answered " + Hex(hr));
        }
    }
    // The count taken before AddPages lets the note tell how many pages were accepted before a
    // failure; for example, 3 pages before and 5 after gives "after 2 pages".
    const size_t before = gathered.pages.size();
    const HRESULT added = extension->lpVtbl->AddPages(extension, &AddPage, intptr_t(&gathered));
    extension->lpVtbl->Release(extension);
    if (FAILED(added))
        Note(name, "AddPages answered " + Hex(added) + " after " + std::to_string(gathered.pages.size() - before) +
                       " pages");
}

void AddAllHandlerPages(Gathered& gathered, std::vector<HMODULE>& libraries)
{
    HKEY handlers{};
    // Without the handlers key, only the own pages appear.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kDisplayHandlersKey, 0, KEY_READ, &handlers) != ERROR_SUCCESS)
        return;
    // The names are all collected and the key closed before any handler library loads, so the key
    // is not open while extension code runs.
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0; RegEnumKey(handlers, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    RegCloseKey(handlers);
    // One data object is shared by every handler; when it is null, each Initialize receives null.
    IDataObject* data = CreateEmptyDataObject();
    for (const std::string& n : names)
        AddHandlerPages(n, data, gathered, libraries);
    if (data)
        data->lpVtbl->Release(data);
}

// Only libraries whose DllCanUnloadNow answers S_OK are freed; those that answer otherwise, or
// lack the export, stay loaded.
void FreeUnusedLibraries(const std::vector<HMODULE>& libraries)
{
    for (const HMODULE library : libraries) {
        const auto canUnload = reinterpret_cast<DllCanUnloadNowRoutine>(GetProcAddress(library, "DllCanUnloadNow"));
        if (canUnload && canUnload() == S_OK)
            FreeLibrary(library);
    }
}

// "DESK.CPL" or "desk.cpl,,3": the page to open at; nothing for another applet.
std::optional<UINT> DisplayApplet(std::string_view arguments)
{
    while (!arguments.empty() && arguments.front() == ' ')
        arguments.remove_prefix(1);
    while (!arguments.empty() && arguments.back() == ' ')
        arguments.remove_suffix(1);
    // Examples: "desk.cpl,,3" gives 3, "DESK.CPL,x" has no second comma and gives 0, and
    // "main.cpl" gives nothing. Only outer spaces are trimmed, so "desk.cpl ,,3" is not this
    // applet.
    const size_t comma = arguments.find(',');
    if (!AnsiEqualNoCase(arguments.substr(0, comma), "DESK.CPL"))
        return std::nullopt;
    if (comma == std::string_view::npos)
        return 0u;
    const size_t second = arguments.find(',', comma + 1);
    if (second == std::string_view::npos)
        return 0u;
    const std::string_view number = arguments.substr(second + 1);
    UINT page = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), page);
    // An empty, signed or non-numeric page text, or one too large for UINT, falls back to the
    // first page.
    return ec == std::errc{} && end == number.data() + number.size() ? page : 0u;
}

int ControlMain(HINSTANCE instance, HINSTANCE, char* commandLine, int)
{
    const std::optional<UINT> start = DisplayApplet(commandLine ? commandLine : "");
    if (!start) {
        RecordProcessEvent(std::string("no applet ") + (commandLine ? commandLine : ""));
        return 1;
    }
    // The language is read once so that templates, titles and the caption all come from the same
    // set.
    const bool japanese = Japanese();
    const Texts& t = TextsNow();
    const DialogTemplate* dialogs = japanese ? kJapaneseDialogs : kEnglishDialogs;
    Gathered gathered;
    // All four titles are converted before the second loop takes c_str pointers into them, so no
    // later push_back can move a string a page already points to.
    std::vector<std::string> titles;
    for (WORD i = 0; i < 4; ++i) {
        const WORD id = WORD(kFirstTemplate + i + (japanese ? kJapaneseOffset : 0));
        RegisterDialogTemplate(instance, id, dialogs[i]);
        titles.push_back(Ansi(t.pages[i]));
    }
    for (WORD i = 0; i < 4; ++i) {
        PROPSHEETPAGE page{};
        page.dwSize = kPropSheetPageSize;
        page.dwFlags = PSP_USETITLE;
        page.hInstance = instance;
        page.pszTemplate = MAKEINTRESOURCE(WORD(kFirstTemplate + i + (japanese ? kJapaneseOffset : 0)));
        page.pszTitle = titles[i].c_str();
        page.pfnDlgProc = &OwnPageProc;
        // A page that AddPage refuses, for example when pageLimit is below four, is destroyed here
        // because no sheet will take it.
        if (const HPROPSHEETPAGE made = CreatePropertySheetPage(&page); !AddPage(made, intptr_t(&gathered)))
            DestroyPropertySheetPage(made);
    }
    std::vector<HMODULE> libraries;
    // Handler pages follow the four own pages, and only while pageLimit leaves room for them.
    AddAllHandlerPages(gathered, libraries);
    const std::string caption = Ansi(t.title);
    PROPSHEETHEADER header{};
    header.dwSize = sizeof header;
    header.hInstance = instance;
    header.pszCaption = caption.c_str();
    header.nPages = UINT(gathered.pages.size());
    // The start page parsed from the command line is passed through unchanged.
    header.nStartPage = *start;
    header.phpage = gathered.pages.data();
    const INT_PTR result = PropertySheet(&header);
    // Libraries are offered for unloading only after PropertySheet has returned.
    FreeUnusedLibraries(libraries);
    // A restart is recorded only when the sheet returns ID_PSRESTARTWINDOWS and the user answers
    // Yes.
    if (result == ID_PSRESTARTWINDOWS &&
        MessageBox(0, Ansi(t.restartQuestion).c_str(), Ansi(t.restartCaption).c_str(), MB_YESNO | MB_ICONQUESTION) ==
            IDYES)
        RecordProcessEvent(kQlbrg16RestartNote);
    return 0;
}

// ControlMain is the image's entry point; the other fields stay empty.
const ModuleImage kImage = {"CONTROL.EXE", nullptr, nullptr, {}, {}, &ControlMain};

} // namespace

const ModuleImage& DisplayControlPanelImage() { return kImage; }

// Registers the image as reachable from a file, then returns whether InstallImageFile placed it
// under windowsPath.
bool InstallDisplayControlPanel(std::string_view windowsPath)
{
    RegisterModuleImage(kImage, ImageReach::FromFile);
    return InstallImageFile(kImage, windowsPath);
}

// Applies to later AddPage calls, own pages included, so a limit below four drops some of the own
// pages as well.
void SetSheetPageLimit(size_t pages) { pageLimit = pages; }

} // namespace win32
