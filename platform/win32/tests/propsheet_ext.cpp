/*
 * Implements the PSEXT.DLL test property sheet handler in C-style COM: a class factory served by
 * DllGetClassObject creates an Extension object that exposes IShellExtInit and IShellPropSheetExt
 * through two function tables. AddPages creates the two pages, each holding one reference on the
 * extension, which PageCallback drops when the page is released. All objects share file-scope
 * counters that the tests read, and events is the ordered list of what the library saw.
 * ExtensionMain registers the page templates on attach, so pages can only be created after the
 * library was attached.
 */
#include "platform/win32/tests/propsheet_ext.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/win32/propsheet.h"
#include "platform/win32/registry.h"

namespace win32::testing {
namespace {

std::vector<std::string> events;
// Counts live factories and extensions; the pages' pcRefParent points here too, so the sheet code
// counts its pages in it (one extension and two pages give 3).
UINT liveObjects = 0;
// Data objects held from Initialize minus those released, so it returns to 0 once every extension
// is gone.
int dataHeld = 0;
// Set on attach and used as each page's instance, so the templates registered under it are found.
HINSTANCE module = 0;

void Seen(const std::string& what) { events.push_back(what); }

// Index i names the page built from template kFirstTemplate + i with dialog procedure kProcs[i].
constexpr const char* kTitles[] = {"Alpha", "Beta"};
constexpr WORD kFirstTemplate = 200;
constexpr DialogItem kItems[] = {
    {300, "BUTTON", "Change", 7, 7, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {301, "BUTTON", "Restart", 7, 27, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
};
constexpr DialogTemplate kPage = {WS_CHILD | WS_CAPTION, "Page", "MS Sans Serif", 8, 180, 120, kItems};

const char* NotificationName(UINT code)
{
    switch (code) {
    case PSN_SETACTIVE: return "setactive";
    case PSN_KILLACTIVE: return "killactive";
    case PSN_APPLY: return "apply";
    case PSN_RESET: return "reset";
    default: return "other";
    }
}

// Records what reaches page N. Button 300 sends PSM_CHANGED to the sheet, which enables Apply;
// button 301 sends PSM_RESTARTWINDOWS. Answering 1 marks the message handled.
template <int N> BOOL PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    const std::string name = kTitles[N];
    switch (message) {
    case WM_INITDIALOG: Seen("init " + name); return 1;
    case WM_NOTIFY: Seen(name + " " + NotificationName(reinterpret_cast<const NMHDR*>(lParam)->code)); return 1;
    case WM_HELP: Seen(name + " help " + std::to_string(reinterpret_cast<const HELPINFO*>(lParam)->iCtrlId)); return 1;
    case WM_CONTEXTMENU: Seen(name + " context menu " + std::to_string(GetDlgCtrlID(HWND(wParam)))); return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == 300)
            SendMessage(GetParent(page), PSM_CHANGED, WPARAM(page), 0);
        if (LOWORD(wParam) == 301)
            SendMessage(GetParent(page), PSM_RESTARTWINDOWS, 0, 0);
        return 1;
    default: return 0;
    }
}
constexpr DLGPROC kProcs[] = {&PageProc<0>, &PageProc<1>};

// The objects: the interface records first, so an object and its first interface share an
// address.
struct Factory {
    // Placed first, so a Factory and its IClassFactory share an address and the casts in the
    // factory functions hold.
    IClassFactory face;
    ULONG references;
};
struct Extension {
    // Placed first, so FromInit needs only a cast; sheet sits at an offset, which FromSheet
    // subtracts.
    IShellExtInit init;
    IShellPropSheetExt sheet;
    ULONG references;
    // The data object from the last Initialize, held until Initialize replaces it or the last
    // reference goes.
    IDataObject* data;
};
Extension* FromSheet(IShellPropSheetExt* s)
{
    return reinterpret_cast<Extension*>(reinterpret_cast<char*>(s) - offsetof(Extension, sheet));
}
Extension* FromInit(IShellExtInit* i) { return reinterpret_cast<Extension*>(i); }

// IUnknown is answered with the init interface; every success adds one reference, and a failure
// leaves the result null.
HRESULT ExtensionQuery(Extension* e, REFIID riid, void** object)
{
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellExtInit))
        *object = &e->init;
    else if (IsEqualIID(riid, IID_IShellPropSheetExt))
        *object = &e->sheet;
    else
        return E_NOINTERFACE;
    ++e->references;
    return S_OK;
}
// At zero it first lets go of the held data object, then deletes the object and takes it off
// liveObjects.
ULONG ExtensionRelease(Extension* e)
{
    const ULONG left = --e->references;
    if (left == 0) {
        if (e->data) {
            e->data->lpVtbl->Release(e->data);
            --dataHeld;
        }
        delete e;
        --liveObjects;
    }
    return left;
}

HRESULT InitQuery(IShellExtInit* self, REFIID riid, void** object) { return ExtensionQuery(FromInit(self), riid, object); }
ULONG InitAddRef(IShellExtInit* self) { return ++FromInit(self)->references; }
ULONG InitRelease(IShellExtInit* self) { return ExtensionRelease(FromInit(self)); }
// The new data object is held before the old one is released, so passing the same object twice
// never drops it to zero.
HRESULT Initialize(IShellExtInit* self, const ITEMIDLIST*, IDataObject* data, HKEY)
{
    Extension* e = FromInit(self);
    if (data) {
        data->lpVtbl->AddRef(data);
        ++dataHeld;
    }
    if (e->data) {
        e->data->lpVtbl->Release(e->data);
        --dataHeld;
    }
    e->data = data;
    Seen("initialize");
    return S_OK;
}

// lParam carries the Extension; on release the page gives back the reference AddPages took for it.
// Returning 1 lets the page be created.
UINT PageCallback(HWND, UINT message, PROPSHEETPAGE* page)
{
    const std::string title = page->pszTitle;
    if (message == PSPCB_CREATE)
        Seen("create " + title);
    if (message == PSPCB_RELEASE) {
        Seen("release " + title);
        ExtensionRelease(reinterpret_cast<Extension*>(page->lParam));
    }
    return 1;
}

HRESULT SheetQuery(IShellPropSheetExt* self, REFIID riid, void** object) { return ExtensionQuery(FromSheet(self), riid, object); }
ULONG SheetAddRef(IShellPropSheetExt* self) { return ++FromSheet(self)->references; }
ULONG SheetRelease(IShellPropSheetExt* self) { return ExtensionRelease(FromSheet(self)); }
HRESULT AddPages(IShellPropSheetExt* self, LPFNADDPROPSHEETPAGE addPage, intptr_t parameter)
{
    Extension* e = FromSheet(self);
    // Each page takes its own reference before it exists; if creation fails that reference is
    // dropped at once. A page the sheet refuses is destroyed, and its release callback then drops
    // the reference, as "refused Beta" followed by "release Beta" shows.
    for (int i = 0; i < 2; ++i) {
        PROPSHEETPAGE p{};
        p.dwSize = kPropSheetPageSize;
        p.dwFlags = PSP_USETITLE | PSP_USECALLBACK | PSP_USEREFPARENT;
        p.hInstance = module;
        p.pszTemplate = MAKEINTRESOURCE(WORD(kFirstTemplate + i));
        p.pszTitle = kTitles[i];
        p.pfnDlgProc = kProcs[i];
        p.lParam = LPARAM(e);
        p.pfnCallback = &PageCallback;
        p.pcRefParent = &liveObjects;
        ++e->references;
        const HPROPSHEETPAGE page = CreatePropertySheetPage(&p);
        if (!page) {
            ExtensionRelease(e);
            continue;
        }
        if (!addPage(page, parameter)) {
            Seen(std::string("refused ") + kTitles[i]);
            DestroyPropertySheetPage(page);
            continue;
        }
        // Alpha's handle is stored in hex under the extension key, so another program can select
        // the page by handle.
        if (i == 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%x", page);
            HKEY key{};
            RegCreateKey(HKEY_LOCAL_MACHINE, kExtensionKey, &key);
            RegSetValueEx(key, "HPAGE", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
            RegCloseKey(key);
        }
    }
    return S_OK;
}
// Page replacement is never offered.
HRESULT ReplacePage(IShellPropSheetExt*, UINT, LPFNADDPROPSHEETPAGE, intptr_t) { return E_FAIL; }

constexpr IShellExtInitVtbl kInitVtbl = {&InitQuery, &InitAddRef, &InitRelease, &Initialize};
constexpr IShellPropSheetExtVtbl kSheetVtbl = {&SheetQuery, &SheetAddRef, &SheetRelease, &AddPages, &ReplacePage};

HRESULT FactoryQuery(IClassFactory* self, REFIID riid, void** object)
{
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    self->lpVtbl->AddRef(self);
    *object = self;
    return S_OK;
}
ULONG FactoryAddRef(IClassFactory* self) { return ++reinterpret_cast<Factory*>(self)->references; }
ULONG FactoryRelease(IClassFactory* self)
{
    auto* f = reinterpret_cast<Factory*>(self);
    const ULONG left = --f->references;
    if (left == 0) {
        delete f;
        --liveObjects;
    }
    return left;
}
// The object starts with one reference, the query adds one for the caller, and the creation
// reference is then dropped; on a failed query that drop deletes it.
HRESULT CreateInstance(IClassFactory*, IUnknown* outer, REFIID riid, void** object)
{
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* e = new (std::nothrow) Extension{{&kInitVtbl}, {&kSheetVtbl}, 1, nullptr};
    if (!e)
        return E_OUTOFMEMORY;
    ++liveObjects;
    const HRESULT hr = ExtensionQuery(e, riid, object);
    ExtensionRelease(e);
    return hr;
}
HRESULT LockServer(IClassFactory*, BOOL) { return S_OK; }
constexpr IClassFactoryVtbl kFactoryVtbl = {&FactoryQuery, &FactoryAddRef, &FactoryRelease, &CreateInstance,
                                            &LockServer};

// Any other class id is refused, which the tests see as 0x80040111; the factory follows the same
// create, query, release pattern as CreateInstance.
HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    *object = nullptr;
    if (!IsEqualGUID(clsid, *GuidFromString(kExtensionClsid)))
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* f = new (std::nothrow) Factory{{&kFactoryVtbl}, 1};
    if (!f)
        return E_OUTOFMEMORY;
    ++liveObjects;
    const HRESULT hr = FactoryQuery(&f->face, riid, object);
    FactoryRelease(&f->face);
    return hr;
}
HRESULT DllCanUnloadNow()
{
    // Each call is recorded with the live count, so "can unload 0" shows every object and page was
    // gone.
    Seen("can unload " + std::to_string(liveObjects));
    return liveObjects == 0 ? S_OK : S_FALSE;
}

BOOL ExtensionMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) {
        module = instance;
        // Templates 200 and 201 both use kPage; only the titles and procedures tell the two pages
        // apart.
        for (WORD i = 0; i < 2; ++i)
            RegisterDialogTemplate(instance, WORD(kFirstTemplate + i), kPage);
        Seen("attach");
    }
    if (reason == DLL_PROCESS_DETACH)
        Seen("detach");
    return 1;
}

const ModuleExport kExports[] = {
    {"DllGetClassObject", reinterpret_cast<FARPROC>(&DllGetClassObject)},
    {"DllCanUnloadNow", reinterpret_cast<FARPROC>(&DllCanUnloadNow)},
};
const ModuleImage kImage = {"PSEXT.DLL", &ExtensionMain, nullptr, kExports, {}};

// Refusing attach makes loading PSREFUSE.DLL fail; it shares the same exports, which are never
// reached.
BOOL RefuseMain(HINSTANCE, DWORD reason, void*) { return reason == DLL_PROCESS_ATTACH ? 0 : 1; }
const ModuleImage kRefusing = {"PSREFUSE.DLL", &RefuseMain, nullptr, kExports, {}};

} // namespace

const ModuleImage& ExtensionImage() { return kImage; }
const ModuleImage& RefusingImage() { return kRefusing; }
std::vector<std::string>& ExtensionEvents() { return events; }
UINT ExtensionLiveObjects() { return liveObjects; }
int ExtensionDataObjectsHeld() { return dataHeld; }

} // namespace win32::testing
