// ARVNPAGE's entry, its COM objects and AddPages.
#include "pages3d/arvnpage.h"

#include <cstddef>
#include <new>

#include "control/qlctl32.h"
#include "platform/win32/gdi.h"
#include "platform/win32/propsheet.h"
#include "platform/win32/registry.h"

using namespace win32;

ArvnpageState arvnpage;

namespace {

// The product's boards answer this family.
constexpr BYTE kProductFamily = 6;
// Graphics processor codes of the RUZIZ chips; the VOVEZOZI chips get no page.
constexpr DWORD kRuzizProcessors[] = {1, 2, 6};

// The board must be the product's own, with the card control library there to say so.
bool ProductBoard()
{
    const HMODULE library = LoadLibrary("QLCTL32.DLL");
    if (!library)
        return false;
    const auto control = reinterpret_cast<QlControlProc>(GetProcAddress(library, "QlControl"));
    if (!control) {
        FreeLibrary(library);
        return false;
    }
    const DWORD channel = control(QLC_BOARD, QLS_GET, nullptr, 0);
    QlBoardId board{};
    board.size = sizeof board;
    control(QLC_BOARD, QLS_GET, &board, 0);
    FreeLibrary(library);
    return channel != 0 && board.family == kProductFamily;
}

BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (!ProductBoard())
        return 0;
    if (reason == DLL_PROCESS_ATTACH) {
        arvnpage.module = instance;
        RegisterArvnpageTemplates(instance);
    }
    return 1;
}

// The objects: the interface record first, so an object and its interface share an address.
struct ClassFactory {
    IClassFactory face;
    ULONG references;
    HRESULT (*create)(IUnknown* outer, REFIID riid, void** object);
    ULONG* liveObjects;
};
struct Extension {
    IShellPropSheetExt face;
    ULONG references;
};

ClassFactory* FactoryOf(IClassFactory* self) { return reinterpret_cast<ClassFactory*>(self); }
Extension* ExtensionOf(IShellPropSheetExt* self) { return reinterpret_cast<Extension*>(self); }

HRESULT ExtensionQueryInterface(IShellPropSheetExt* self, REFIID riid, void** object)
{
    if (!IsEqualIID(riid, IID_IShellPropSheetExt) && !IsEqualIID(riid, IID_IUnknown)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ++ExtensionOf(self)->references;
    *object = self;
    return S_OK;
}
ULONG ExtensionAddRef(IShellPropSheetExt* self) { return ++ExtensionOf(self)->references; }
ULONG ExtensionRelease(IShellPropSheetExt* self)
{
    Extension* e = ExtensionOf(self);
    const ULONG left = --e->references;
    if (left == 0) {
        delete e;
        --arvnpage.liveObjects;
    }
    return left;
}

void OpenOptionKeys()
{
    struct KeyRow {
        HKEY OptionKeys::*slot;
        const char* path;
    };
    constexpr KeyRow kKeys[] = {{&OptionKeys::directX, kDirectXKeyPath}, {&OptionKeys::display, kDisplayKeyPath}};
    for (const KeyRow& row : kKeys) {
        if (arvnpage.keys.*row.slot != HKEY{})
            continue;
        DWORD disposition = 0;
        HKEY key{};
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, row.path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           &key, &disposition) == ERROR_SUCCESS)
            arvnpage.keys.*row.slot = key;
    }
}

// The graphics processor code from the display driver's chip information escape; false when
// there is no screen context or the driver does not answer.
bool ChipInformation(DWORD* processor)
{
    const HDC dc = GetDC(0);
    if (!dc)
        return false;
    ChipInfoReply reply{};
    reply.words[kChipInfoSizeWord] = sizeof reply;
    const int answer = ExtEscape(dc, int(kEscapeChipInfo), sizeof reply, reinterpret_cast<const char*>(&reply),
                                 sizeof reply, reinterpret_cast<char*>(&reply));
    ReleaseDC(0, dc);
    *processor = reply.words[kChipInfoProcessorWord];
    return answer > 0;
}

bool RuzizProcessor(DWORD processor)
{
    for (DWORD code : kRuzizProcessors)
        if (processor == code)
            return true;
    return false;
}

HRESULT AddPages(IShellPropSheetExt*, LPFNADDPROPSHEETPAGE addPage, intptr_t parameter)
{
    DWORD processor = 0;
    if (!ChipInformation(&processor))
        return E_FAIL;
    OpenOptionKeys();
    if (!RuzizProcessor(processor))
        return E_FAIL;

    PROPSHEETPAGE p{};
    p.dwSize = kPropSheetPageSize;
    p.dwFlags = PSP_DEFAULT;
    p.hInstance = arvnpage.module;
    p.pszTemplate = MAKEINTRESOURCE(PageTemplate());
    p.pfnDlgProc = &PageDialogProc;
    p.lParam = 0;
    const HPROPSHEETPAGE page = CreatePropertySheetPage(&p);
    if (!page)
        return E_OUTOFMEMORY;
    if (!addPage(page, parameter)) {
        DestroyPropertySheetPage(page);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT ReplacePage(IShellPropSheetExt*, UINT, LPFNADDPROPSHEETPAGE, intptr_t) { return S_OK; }

constexpr IShellPropSheetExtVtbl kExtensionVtbl = {&ExtensionQueryInterface, &ExtensionAddRef, &ExtensionRelease,
                                                   &AddPages, &ReplacePage};

HRESULT CreateExtension(IUnknown* outer, REFIID riid, void** object)
{
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* e = new (std::nothrow) Extension{{&kExtensionVtbl}, 1};
    if (!e)
        return E_OUTOFMEMORY;
    ++arvnpage.liveObjects;
    if (!IsEqualIID(riid, IID_IShellPropSheetExt)) {
        ExtensionRelease(&e->face);
        return E_NOINTERFACE;
    }
    const HRESULT hr = ExtensionQueryInterface(&e->face, riid, object);
    ExtensionRelease(&e->face);
    return hr;
}

HRESULT FactoryQueryInterface(IClassFactory* self, REFIID riid, void** object)
{
    if (!IsEqualIID(riid, IID_IClassFactory) && !IsEqualIID(riid, IID_IUnknown)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ++FactoryOf(self)->references;
    *object = self;
    return S_OK;
}
ULONG FactoryAddRef(IClassFactory* self) { return ++FactoryOf(self)->references; }
ULONG FactoryRelease(IClassFactory* self)
{
    ClassFactory* f = FactoryOf(self);
    const ULONG left = --f->references;
    if (left == 0) {
        --*f->liveObjects;
        delete f;
    }
    return left;
}
HRESULT FactoryCreateInstance(IClassFactory* self, IUnknown* outer, REFIID riid, void** object)
{
    return FactoryOf(self)->create(outer, riid, object);
}
HRESULT FactoryLockServer(IClassFactory*, BOOL) { return E_NOTIMPL; }

constexpr IClassFactoryVtbl kFactoryVtbl = {&FactoryQueryInterface, &FactoryAddRef, &FactoryRelease,
                                            &FactoryCreateInstance, &FactoryLockServer};

const ModuleExport kExports[] = {
    {"DllGetClassObject", reinterpret_cast<FARPROC>(&DllGetClassObject)},
    {"DllCanUnloadNow", reinterpret_cast<FARPROC>(&DllCanUnloadNow)},
};

const ModuleImage kImage = {"ARVNPAGE.DLL", &DllMain, [] { arvnpage = {}; }, kExports, {}, nullptr, {},
                            ProcessDataOf(arvnpage)};

} // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    *object = nullptr;
    if (!IsEqualGUID(clsid, CLSID_ArvnPage))
        return CLASS_E_CLASSNOTAVAILABLE;
    if (!IsEqualIID(riid, IID_IClassFactory) && !IsEqualIID(riid, IID_IUnknown))
        return E_NOINTERFACE;
    auto* f = new (std::nothrow) ClassFactory{{&kFactoryVtbl}, 1, &CreateExtension, &arvnpage.liveObjects};
    if (!f)
        return E_OUTOFMEMORY;
    ++arvnpage.liveObjects;
    *object = f;
    return S_OK;
}

HRESULT DllCanUnloadNow() { return arvnpage.liveObjects == 0 ? S_OK : S_FALSE; }

const ModuleImage& ArvnpageImage() { return kImage; }
