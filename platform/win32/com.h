// COM as the property-sheet handlers use it from C: GUIDs, the interface ids, HRESULTs, and
// objects as records whose first field points to their table of routines. Only the interfaces
// the Display Properties host and its handlers call are declared.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace win32 {

using HRESULT = LONG;
using ULONG = uint32_t;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits either case; nothing when malformed.
std::optional<GUID> GuidFromString(std::string_view text);
// The same form, upper-case.
std::string GuidToString(const GUID& guid);

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IShellPropSheetExt = {0x000214E9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000E);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct IUnknown;
struct IUnknownVtbl {
    HRESULT (*QueryInterface)(IUnknown* self, REFIID riid, void** object);
    ULONG (*AddRef)(IUnknown* self);
    ULONG (*Release)(IUnknown* self);
};
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

struct IClassFactory;
struct IClassFactoryVtbl {
    HRESULT (*QueryInterface)(IClassFactory* self, REFIID riid, void** object);
    ULONG (*AddRef)(IClassFactory* self);
    ULONG (*Release)(IClassFactory* self);
    HRESULT (*CreateInstance)(IClassFactory* self, IUnknown* outer, REFIID riid, void** object);
    HRESULT (*LockServer)(IClassFactory* self, BOOL lock);
};
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};

// The shell's selection handed to Initialize; Display Properties hands one that names nothing,
// so only its reference counting is used.
struct IDataObject;
struct IDataObjectVtbl {
    HRESULT (*QueryInterface)(IDataObject* self, REFIID riid, void** object);
    ULONG (*AddRef)(IDataObject* self);
    ULONG (*Release)(IDataObject* self);
};
struct IDataObject {
    const IDataObjectVtbl* lpVtbl;
};

struct ITEMIDLIST; // never given by Display Properties
struct IShellExtInit;
struct IShellExtInitVtbl {
    HRESULT (*QueryInterface)(IShellExtInit* self, REFIID riid, void** object);
    ULONG (*AddRef)(IShellExtInit* self);
    ULONG (*Release)(IShellExtInit* self);
    HRESULT (*Initialize)(IShellExtInit* self, const ITEMIDLIST* folder, IDataObject* data, HKEY programId);
};
struct IShellExtInit {
    const IShellExtInitVtbl* lpVtbl;
};

using HPROPSHEETPAGE = uint32_t;
using LPFNADDPROPSHEETPAGE = BOOL (*)(HPROPSHEETPAGE page, intptr_t parameter);

struct IShellPropSheetExt;
struct IShellPropSheetExtVtbl {
    HRESULT (*QueryInterface)(IShellPropSheetExt* self, REFIID riid, void** object);
    ULONG (*AddRef)(IShellPropSheetExt* self);
    ULONG (*Release)(IShellPropSheetExt* self);
    HRESULT (*AddPages)(IShellPropSheetExt* self, LPFNADDPROPSHEETPAGE addPage, intptr_t parameter);
    HRESULT (*ReplacePage)(IShellPropSheetExt* self, UINT pageId, LPFNADDPROPSHEETPAGE replaceWith,
                           intptr_t parameter);
};
struct IShellPropSheetExt {
    const IShellPropSheetExtVtbl* lpVtbl;
};

// The exports of an in-process server.
using DllGetClassObjectRoutine = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using DllCanUnloadNowRoutine = HRESULT (*)();

// An empty data object with one reference, for Initialize; freed at its last Release.
IDataObject* CreateEmptyDataObject();
// Data objects made and not yet freed (for tests).
int LiveDataObjects();

} // namespace win32
