/*
 * Runs the library's process attach and detach, the shell's COM entry points and the services
 * every page shares. Attach loads the board's control library and checks that it answers. It then
 * fills the per-process record qlp with the language, help path, graph scale, layout metrics and
 * bitmaps, and registers the templates and window classes; Detach frees them again.
 * DllGetClassObject hands out a class factory whose CreateInstance builds an Extension, and the
 * shell then calls Initialize and AddPages, which creates one sheet page per chosen table row.
 * Factories, extensions and live pages all count in qlp.objects, and DllCanUnloadNow allows
 * unloading only when that count is zero.
 */
#include "dispprops/qlprops.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dispprops/info_page.h"
#include "dispprops/palette_page.h"
#include "dispprops/monitor_page.h"
#include "platform/win32/ansi.h"
#include "platform/win32/propsheet.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/winhelp.h"

using namespace win32;

QlPropsData qlp;

const QlPageRow QlPageTable[QLPG_COUNT] = {
    {130, "Quillon", &InfoPageProc},
    {132, "Quill Cursor", nullptr},
    {138, "Quill Cursor/Monitor", nullptr},
    {134, "Quill Monitor", &MonitorPageProc},
    {136, "Quill Palette", &PalettePageProc},
};

const QlMetrics QlSmallFontMetrics = {160, 32, 0, 24, 24, 0, 33, 33, 0, 34, 34, 0, 41, 15, 0};
const QlMetrics QlLargeFontMetrics = {220, 44, 32, 30, 30, 48, 40, 40, 66, 41, 41, 68, 54, 18, 30};

namespace {

constexpr const char* kHelpFiles[] = {"qlpropsJ.hlp", "qlpropsE.hlp"};
constexpr unsigned kSmallFontDpi = 96;

// ---- Picture and swatch classes ----

struct PictureClass {
    const char* name;
    WORD image, mask;
};
constexpr PictureClass kPictureClasses[] = {
    {"Logo", QLBM_LOGO, QLBM_LOGO_MASK},
    {"Board", QLBM_BOARD, QLBM_BOARD_MASK},
    {"Monitor", QLBM_MONITOR, QLBM_MONITOR_MASK},
    {"Software", QLBM_SOFTWARE, QLBM_SOFTWARE_MASK},
    {"Dangan", QLBM_DANGAN1, QLBM_DANGAN_MASK},
    {"RefreshRate", QLBM_REFRESH, QLBM_REFRESH_MASK},
    {"ScreenOff", QLBM_SCREEN_OFF, QLBM_POWER_MASK},
    {"LowPower", QLBM_LOW_POWER, QLBM_POWER_MASK},
    {"PowerOff", QLBM_POWER_OFF, QLBM_POWER_MASK},
};

// A swatch fills with one colour inside a frame of another.
struct SwatchClass {
    const char* name;
    COLORREF fill, frame;
};
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr SwatchClass kSwatchClasses[] = {
    {"BodyRed", RGB(255, 0, 0), kBlack},        {"BodyGreen", RGB(0, 255, 0), kBlack},
    {"BodyBlue", RGB(0, 0, 255), kBlack},       {"BodyRedFrame", kBlack, RGB(255, 0, 0)},
    {"BodyGreenFrame", kBlack, RGB(0, 255, 0)}, {"BodyBlueFrame", kBlack, RGB(0, 0, 255)},
    // The cursor page's margin swatches look like the body ones.
    {"MarginRed", RGB(255, 0, 0), kBlack},      {"MarginGreen", RGB(0, 255, 0), kBlack},
    {"MarginBlue", RGB(0, 0, 255), kBlack},
};

// The palette page's own controls paint themselves once that page is there.
constexpr const char* kPaletteClasses[] = {"QPGraph", "QPView", "QPData"};

// Finds the row whose name equals the window's class name, ignoring case; a class name longer than
// the 32-byte buffer is cut short and then matches nothing. Returns null when no row matches.
template <typename Row, size_t N> const Row* RowOf(HWND window, const Row (&rows)[N])
{
    char name[32] = "";
    GetClassName(window, name, sizeof name);
    for (const Row& row : rows)
        if (AnsiEqualNoCase(row.name, name))
            return &row;
    return nullptr;
}

// Draws a picture transparently: the mask is ANDed onto the screen to clear the picture's area,
// then the image is ORed into it. The order matters, since ORing first would blend with whatever
// lay underneath.
void DrawMasked(HWND window, HDC dc, const PictureClass& row)
{
    const HBITMAP image = QlBitmap(row.image), mask = QlBitmap(row.mask);
    if (!image || !mask)
        return;
    BITMAP size{};
    GetObject(image, sizeof size, &size);
    int cx = size.bmWidth, cy = size.bmHeight, top = 0;
    // The logo bitmap holds cells for both font sizes, so the cell size and the source row come
    // from the chosen metrics rather than from the whole bitmap.
    if (row.image == QLBM_LOGO) {
        cx = qlp.metrics.logoCx;
        cy = qlp.metrics.logoCy;
        top = qlp.metrics.logoRow;
    }
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, mask);
    BitBlt(dc, 0, 0, cx, cy, memory, 0, top, SRCAND);
    SelectObject(memory, image);
    HPALETTE oldPalette = 0;
    // The three pictures loaded as sections share the information page's merged palette, which is
    // selected and realized before the image is ORed in and restored afterwards.
    const bool merged = qlp.infoPalette && (row.image == QLBM_BOARD || row.image == QLBM_MONITOR ||
                                            row.image == QLBM_SOFTWARE);
    if (merged) {
        oldPalette = SelectPalette(dc, qlp.infoPalette, 0);
        RealizePalette(dc);
    }
    BitBlt(dc, 0, 0, cx, cy, memory, 0, top, SRCPAINT);
    if (merged)
        SelectPalette(dc, oldPalette, 0);
    SelectObject(memory, old);
    DeleteDC(memory);
    (void)window;
}

LRESULT PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        const HDC dc = BeginPaint(window, &paint);
        if (const PictureClass* row = RowOf(window, kPictureClasses))
            DrawMasked(window, dc, *row);
        EndPaint(window, &paint);
        return 0;
    }
    // Another window changed the system palette, so the picture repaints against the new colours;
    // a change this window caused itself is ignored.
    case WM_PALETTECHANGED:
        if (HWND(wParam) != window)
            InvalidateRect(window, nullptr, 0);
        return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}

LRESULT SwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(window, &paint);
    // The frame brush fills the whole client area, then the fill brush covers it inset by one
    // pixel on every side, leaving a one-pixel frame.
    if (const SwatchClass* row = RowOf(window, kSwatchClasses)) {
        RECT r{};
        GetClientRect(window, &r);
        const HBRUSH frame = CreateSolidBrush(row->frame), fill = CreateSolidBrush(row->fill);
        FillRect(dc, &r, frame);
        RECT inside = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        FillRect(dc, &inside, fill);
        DeleteObject(frame);
        DeleteObject(fill);
    }
    EndPaint(window, &paint);
    return 0;
}

void RegisterOne(const char* name, WNDPROC proc)
{
    WNDCLASS wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = qlp.instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    // The standard system-colour convention: colour index plus one stands in for a brush handle.
    wc.hbrBackground = HBRUSH(COLOR_MENU + 1);
    wc.lpszClassName = name;
    RegisterClass(&wc);
}

void RegisterClasses()
{
    for (const PictureClass& c : kPictureClasses)
        RegisterOne(c.name, &PictureProc);
    for (const SwatchClass& c : kSwatchClasses)
        RegisterOne(c.name, &SwatchProc);
    // The palette page's three controls are registered only when the board answers the gamma
    // query; the flag is kept so UnregisterClasses removes exactly what was registered.
    qlp.paletteClasses = qlp.qlControl(QLC_GAMMA, QLS_QUERY, nullptr, 0) != 0;
    if (qlp.paletteClasses)
        for (const char* name : kPaletteClasses)
            RegisterOne(name, &DefWindowProc);
}

void UnregisterClasses()
{
    for (const PictureClass& c : kPictureClasses)
        UnregisterClass(c.name, qlp.instance);
    for (const SwatchClass& c : kSwatchClasses)
        UnregisterClass(c.name, qlp.instance);
    if (qlp.paletteClasses)
        for (const char* name : kPaletteClasses)
            UnregisterClass(name, qlp.instance);
}

// ---- Attach ----

// A registry number kept as decimal text or as a DWORD; 0 when missing.
unsigned ReadNumber(HKEY key, const char* name)
{
    BYTE data[32] = {};
    // One byte is held back from the query so the zeroed buffer always ends in a terminator before
    // strtoul reads it as text.
    DWORD type = 0, size = sizeof data - 1;
    if (RegQueryValueEx(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS)
        return 0;
    // A 4-byte DWORD is taken as is; any other type is parsed as decimal text, so "120" gives 120
    // and text with no digits gives 0.
    if (type == REG_DWORD && size == 4) {
        DWORD value = 0;
        std::memcpy(&value, data, 4);
        return value;
    }
    return unsigned(std::strtoul(reinterpret_cast<const char*>(data), nullptr, 10));
}

// The display settings key is tried first, then the fonts key, and 96 is used only when neither
// key opens. A key that opens but lacks the value gives 0, which differs from 96 and so selects
// the large-font metrics.
unsigned LogicalDpi()
{
    HKEY key{};
    if (RegOpenKey(HKEY_CURRENT_CONFIG, "Display\\Settings", &key) == ERROR_SUCCESS) {
        const unsigned dpi = ReadNumber(key, "DPIPhysicalX");
        RegCloseKey(key);
        return dpi;
    }
    if (RegOpenKey(HKEY_CURRENT_CONFIG, "Software\\Fonts", &key) == ERROR_SUCCESS) {
        const unsigned dpi = ReadNumber(key, "LogPixels");
        RegCloseKey(key);
        return dpi;
    }
    return kSmallFontDpi;
}

void LoadBitmaps()
{
    // Bitmap i is resource id QLBM_LOGO + i, so QlBitmap can map an id back to its slot by
    // subtraction.
    for (int i = 0; i < QLBM_COUNT; ++i) {
        const WORD id = WORD(QLBM_LOGO + i);
        qlp.bitmaps[i] = QlBitmapIsSection(id)
                             ? HBITMAP(LoadImage(qlp.instance, MAKEINTRESOURCE(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))
                             : LoadBitmap(qlp.instance, MAKEINTRESOURCE(id));
    }
}

void DeleteBitmaps()
{
    for (HBITMAP& b : qlp.bitmaps) {
        if (b)
            DeleteObject(b);
        // Each slot is zeroed so a second call finds nothing to delete.
        b = 0;
    }
}

BOOL Attach(HINSTANCE instance)
{
    // The record starts empty and is emptied again on a failed handshake, so no handle from a
    // failed attach survives.
    qlp = {};
    qlp.instance = instance;
    qlp.control = LoadLibrary("QLCTL32.DLL");
    if (!qlp.control)
        return 0;
    qlp.qlControl = reinterpret_cast<QlControlProc>(GetProcAddress(qlp.control, "QlControl"));
    // A zero answer to the first call, command 0, means the control library is unusable, and
    // attaching fails.
    if (!qlp.qlControl || !qlp.qlControl(0, 0, nullptr, 0)) {
        FreeLibrary(qlp.control);
        qlp = {};
        return 0;
    }
    // The low byte of the language id is the primary language; 0x11 is Japanese, and every other
    // language gets English.
    qlp.language = (GetSystemDefaultLangID() & 0xFF) == 0x11 ? QL_LANG_JAPANESE : QL_LANG_ENGLISH;
    qlp.qlControl(QLC_PATHS, QLP_PRODUCT_KEY, qlp.productKey, 0);
    qlp.qlControl(QLC_PATHS, QLP_DEST_DIR, qlp.destDir, 0);
    const size_t length = std::strlen(qlp.destDir);
    // A backslash is added unless the directory is empty or already ends in one. For example,
    // "C:\Q" becomes "C:\Q\qlpropsE.hlp" for English. The precision caps the directory at 240
    // characters.
    std::snprintf(qlp.helpFile, sizeof qlp.helpFile, "%.240s%s%s", qlp.destDir,
                  length && qlp.destDir[length - 1] != '\\' ? "\\" : "", kHelpFiles[qlp.language]);
    // The graph scale comes from the dialog base unit height h, with a different formula per
    // language. For example, h = 16 in English gives 16*8-35 = 93 and 16*6+6 = 102 pixels per 100
    // curve units.
    const int h = HIWORD(DWORD(GetDialogBaseUnits()));
    if (qlp.language == QL_LANG_ENGLISH) {
        qlp.graphScaleX = h * 8 - 35;
        qlp.graphScaleY = h * 6 + 6;
    } else {
        qlp.graphScaleX = h * 4 + 37;
        qlp.graphScaleY = h * 6 - 15;
    }
    const HDC screen = GetDC(0);
    qlp.bitsPerPixel = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(0, screen);
    qlp.metrics = LogicalDpi() == kSmallFontDpi ? QlSmallFontMetrics : QlLargeFontMetrics;
    QlRegisterTemplates(instance);
    LoadBitmaps();
    RegisterClasses();
    return 1;
}

void Detach()
{
    // Each handle is zeroed after it is freed, so a second Detach frees nothing twice.
    if (qlp.infoPalette)
        DeleteObject(qlp.infoPalette);
    qlp.infoPalette = 0;
    UnregisterClasses();
    DeleteBitmaps();
    if (qlp.control)
        FreeLibrary(qlp.control);
    qlp.control = 0;
    qlp.qlControl = nullptr;
}

BOOL QlpropsMain(HINSTANCE instance, DWORD reason, void*)
{
    // Only the attach result decides whether the library loads; all other notifications return 1.
    if (reason == DLL_PROCESS_ATTACH)
        return Attach(instance);
    if (reason == DLL_PROCESS_DETACH)
        Detach();
    return 1;
}

// ---- COM objects: interface records first, so an object and its first interface share an
// address ----

struct ClassFactory {
    IClassFactory face;
    ULONG references;
};
struct Extension {
    IShellExtInit init;
    IShellPropSheetExt sheet;
    ULONG references;
    IDataObject* data;
};

// This cast is valid only because init is Extension's first member; the sheet face needs the
// offset subtraction below.
Extension* OfInit(IShellExtInit* self) { return reinterpret_cast<Extension*>(self); }
Extension* OfSheet(IShellPropSheetExt* self)
{
    return reinterpret_cast<Extension*>(reinterpret_cast<char*>(self) - offsetof(Extension, sheet));
}

ULONG ExtensionAddRef(Extension* e) { return ++e->references; }
ULONG ExtensionRelease(Extension* e)
{
    const ULONG left = --e->references;
    // At zero the extension drops its hold on the data object, deletes itself and leaves the
    // live-object count.
    if (left == 0) {
        if (e->data)
            e->data->lpVtbl->Release(e->data);
        delete e;
        --qlp.objects;
    }
    return left;
}
HRESULT ExtensionQuery(Extension* e, REFIID riid, void** object)
{
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellExtInit))
        *object = &e->init;
    else if (IsEqualIID(riid, IID_IShellPropSheetExt))
        *object = &e->sheet;
    else
        return E_NOINTERFACE;
    ExtensionAddRef(e);
    return S_OK;
}

HRESULT InitQueryInterface(IShellExtInit* self, REFIID riid, void** object)
{
    return ExtensionQuery(OfInit(self), riid, object);
}
ULONG InitAddRef(IShellExtInit* self) { return ExtensionAddRef(OfInit(self)); }
ULONG InitRelease(IShellExtInit* self) { return ExtensionRelease(OfInit(self)); }
HRESULT Initialize(IShellExtInit* self, const ITEMIDLIST*, IDataObject* data, HKEY)
{
    Extension* e = OfInit(self);
    // The new object is referenced before the old one is released, so passing the same object
    // twice never frees it in between.
    if (data)
        data->lpVtbl->AddRef(data);
    if (e->data)
        e->data->lpVtbl->Release(e->data);
    e->data = data;
    return S_OK;
}

UINT PageCallback(HWND, UINT message, PROPSHEETPAGE* page)
{
    // Each page holds one reference to the extension through lParam, given back here when the
    // sheet releases the page.
    if (message == PSPCB_RELEASE)
        ExtensionRelease(reinterpret_cast<Extension*>(page->lParam));
    return 1;
}

void RememberPage(HPROPSHEETPAGE page)
{
    char text[16];
    // The information page's handle is stored as hex text under a machine-wide key for the tab
    // launcher to read.
    std::snprintf(text, sizeof text, "%x", unsigned(page));
    HKEY key{};
    if (RegCreateKey(HKEY_LOCAL_MACHINE, QLPROPS_HPAGE_KEY, &key) != ERROR_SUCCESS)
        return;
    RegSetValueEx(key, QLPROPS_HPAGE_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
    RegCloseKey(key);
}

HRESULT SheetQueryInterface(IShellPropSheetExt* self, REFIID riid, void** object)
{
    return ExtensionQuery(OfSheet(self), riid, object);
}
ULONG SheetAddRef(IShellPropSheetExt* self) { return ExtensionAddRef(OfSheet(self)); }
ULONG SheetRelease(IShellPropSheetExt* self) { return ExtensionRelease(OfSheet(self)); }
HRESULT AddPages(IShellPropSheetExt* self, LPFNADDPROPSHEETPAGE addPage, intptr_t parameter)
{
    Extension* e = OfSheet(self);
    bool chosen[QLPG_COUNT] = {};
    QlChoosePages(chosen);
    for (int kind = 0; kind < QLPG_COUNT; ++kind) {
        const QlPageRow& row = QlPageTable[kind];
        // Rows with no dialog procedure are skipped even when chosen, so a chosen cursor page adds
        // nothing.
        if (!chosen[kind] || !row.proc)
            continue;
        PROPSHEETPAGE p{};
        p.dwSize = kPropSheetPageSize;
        p.dwFlags = PSP_USETITLE | PSP_USECALLBACK | PSP_USEREFPARENT;
        p.hInstance = qlp.instance;
        p.pszTemplate = MAKEINTRESOURCE(WORD(row.templateBase + qlp.language));
        p.pszTitle = row.title;
        p.pfnDlgProc = row.proc;
        p.lParam = LPARAM(e);
        p.pfnCallback = &PageCallback;
        // The sheet counts each live page in qlp.objects through this pointer, keeping
        // DllCanUnloadNow false while a page exists.
        p.pcRefParent = &qlp.objects;
        // The page's reference is taken before creation. A failed create gives it back directly,
        // and a failed add destroys the page, whose release callback gives it back instead.
        ExtensionAddRef(e);
        const HPROPSHEETPAGE page = CreatePropertySheetPage(&p);
        if (!page) {
            ExtensionRelease(e);
            continue;
        }
        if (!addPage(page, parameter)) {
            DestroyPropertySheetPage(page); // its release callback lets the object go
            continue;
        }
        if (kind == QLPG_INFO)
            RememberPage(page);
    }
    return S_OK;
}
// Replacing control panel pages is refused.
HRESULT ReplacePage(IShellPropSheetExt*, UINT, LPFNADDPROPSHEETPAGE, intptr_t) { return E_FAIL; }

constexpr IShellExtInitVtbl kInitTable = {&InitQueryInterface, &InitAddRef, &InitRelease, &Initialize};
constexpr IShellPropSheetExtVtbl kSheetTable = {&SheetQueryInterface, &SheetAddRef, &SheetRelease, &AddPages,
                                               &ReplacePage};

ClassFactory* OfFactory(IClassFactory* self) { return reinterpret_cast<ClassFactory*>(self); }
ULONG FactoryAddRef(IClassFactory* self) { return ++OfFactory(self)->references; }
ULONG FactoryRelease(IClassFactory* self)
{
    ClassFactory* f = OfFactory(self);
    const ULONG left = --f->references;
    if (left == 0) {
        delete f;
        --qlp.objects;
    }
    return left;
}
HRESULT FactoryQueryInterface(IClassFactory* self, REFIID riid, void** object)
{
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    FactoryAddRef(self);
    *object = self;
    return S_OK;
}
HRESULT CreateInstance(IClassFactory*, IUnknown* outer, REFIID riid, void** object)
{
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // The object starts with one reference of its own. The query adds the caller's, and the
    // release below drops the first, so a failed query deletes the object at once.
    auto* e = new (std::nothrow) Extension{{&kInitTable}, {&kSheetTable}, 1, nullptr};
    if (!e)
        return E_OUTOFMEMORY;
    ++qlp.objects;
    const HRESULT hr = ExtensionQuery(e, riid, object);
    ExtensionRelease(e); // the caller's reference alone remains, or none
    return hr;
}
HRESULT LockServer(IClassFactory*, BOOL) { return S_OK; }

constexpr IClassFactoryVtbl kFactoryTable = {&FactoryQueryInterface, &FactoryAddRef, &FactoryRelease,
                                             &CreateInstance, &LockServer};

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    *object = nullptr;
    const auto ours = GuidFromString(QLPROPS_CLSID);
    if (!ours || !IsEqualGUID(clsid, *ours))
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* f = new (std::nothrow) ClassFactory{{&kFactoryTable}, 1};
    if (!f)
        return E_OUTOFMEMORY;
    ++qlp.objects;
    // Same pattern as CreateInstance: the query adds the caller's reference, the release drops the
    // initial one, and an unknown interface frees the factory.
    const HRESULT hr = FactoryQueryInterface(&f->face, riid, object);
    FactoryRelease(&f->face);
    return hr;
}
// S_OK only when no factory, extension or page remains.
HRESULT DllCanUnloadNow() { return qlp.objects == 0 ? S_OK : S_FALSE; }

constexpr VersionString kStrings[] = {
    {"CompanyName", "Torvane"},
    {"FileDescription", "Quill display property pages"},
    {"FileVersion", "1.00"},
    {"InternalName", "QLPROPS"},
    {"OriginalFilename", "QLPROPS.DLL"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};
const ModuleExport kExports[] = {
    {"DllGetClassObject", reinterpret_cast<FARPROC>(&DllGetClassObject)},
    {"DllCanUnloadNow", reinterpret_cast<FARPROC>(&DllCanUnloadNow)},
};

} // namespace

HBITMAP QlBitmap(WORD id)
{
    // Ids outside QLBM_LOGO..QLBM_LAST give 0; for example, id 141 maps to slot 0.
    return id >= QLBM_LOGO && id <= QLBM_LAST ? qlp.bitmaps[id - QLBM_LOGO] : 0;
}

void QlChoosePages(bool chosen[QLPG_COUNT])
{
    for (int kind = 0; kind < QLPG_COUNT; ++kind)
        chosen[kind] = false;
    chosen[QLPG_INFO] = true;
    QlBoardId board{};
    board.size = sizeof board;
    qlp.qlControl(QLC_BOARD, QLS_GET, &board, 0);
    // Boards of family 6 and above keep the cursor and monitor pages separate only if they answer
    // the power query. For example, family 6 with no power answer gets the combined cursor/monitor
    // page and no monitor page; lower families always count as separate.
    bool separate = true;
    if (board.family >= 6)
        separate = qlp.qlControl(QLC_POWER, QLS_QUERY, nullptr, 0) != 0;
    if (qlp.qlControl(QLC_CURSOR_COLOR, QLS_QUERY, nullptr, 0) != 0)
        chosen[separate ? QLPG_CURSOR : QLPG_CURSOR_MONITOR] = true;
    if (qlp.qlControl(QLC_DISPLAY_MODE, QLS_QUERY, nullptr, 0) != 0 && separate)
        chosen[QLPG_MONITOR] = true;
    if (qlp.qlControl(QLC_GAMMA, QLS_QUERY, nullptr, 0) != 0)
        chosen[QLPG_PALETTE] = true;
}

BOOL QlPageHelp(UINT message, WPARAM wParam, LPARAM lParam, const DWORD* table, bool helpForBoth)
{
    const auto data = reinterpret_cast<uintptr_t>(table);
    // F1 help goes to the control under the pointer; a right click goes to the window in wParam.
    // The palette page asks for HELP_WM_HELP in both cases.
    if (message == WM_HELP) {
        const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
        WinHelp(info->hItemHandle, qlp.helpFile, HELP_WM_HELP, data);
        return 1;
    }
    if (message == WM_CONTEXTMENU) {
        WinHelp(HWND(wParam), qlp.helpFile, helpForBoth ? HELP_WM_HELP : HELP_CONTEXTMENU, data);
        return 1;
    }
    return 0;
}

void QlForwardPaletteChanged(HWND page, HWND from, const int* controls, int count)
{
    // The flag stops re-entry while the message is being sent on, and changes from the page or its
    // sheet are not forwarded back to them.
    if (qlp.forwarding || from == page || from == GetParent(page))
        return;
    qlp.forwarding = true;
    for (int i = 0; i < count; ++i)
        if (const HWND control = GetDlgItem(page, controls[i]))
            SendMessage(control, WM_PALETTECHANGED, WPARAM(from), 0);
    qlp.forwarding = false;
}

void QlSetPictureBackgrounds(HWND page, const int* controls, int count)
{
    for (int i = 0; i < count; ++i)
        if (const HWND control = GetDlgItem(page, controls[i]))
            SetClassLong(control, GCL_HBRBACKGROUND, LONG(COLOR_MENU + 1));
}

const ModuleImage& QlpropsImage()
{
    // Built once on first call; the reset lambda empties qlp.
    static const ModuleImage image = {QLPROPS_FILE, &QlpropsMain, [] { qlp = {}; }, kExports, {}, nullptr, {},
                                      ProcessDataOf(qlp), &kVersion, QlpropsResources()};
    return image;
}
