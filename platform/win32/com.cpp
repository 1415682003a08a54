#include "platform/win32/com.h"

#include <cstdio>
#include <new>

namespace win32 {

// Checks the text against the shape one character at a time and gathers the 32 hex digits as
// nibbles in order, then packs them into the GUID fields.
std::optional<GUID> GuidFromString(std::string_view text)
{
    // Where the 32 hex digits sit in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
    constexpr std::string_view kShape = "{........-....-....-....-............}";
    // The length check comes first, so the walk below never indexes kShape out of range.
    if (text.size() != kShape.size())
        return std::nullopt;
    BYTE nibbles[32] = {};
    int n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (kShape[i] != '.') {
            if (c != kShape[i])
                return std::nullopt;
            continue;
        }
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            return std::nullopt;
        nibbles[n++] = BYTE(v);
    }
    // take packs count nibbles, most significant first. Data1 uses nibbles 0-7, Data2 8-11, Data3
    // 12-15, and each Data4 byte a pair from 16 on; the digits 'C','0' give the byte 0xC0.
    const auto take = [&](int first, int count) {
        DWORD v = 0;
        for (int i = 0; i < count; ++i)
            v = v << 4 | nibbles[first + i];
        return v;
    };
    GUID guid{take(0, 8), WORD(take(8, 4)), WORD(take(12, 4)), {}};
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = BYTE(take(16 + 2 * i, 2));
    return guid;
}

std::string GuidToString(const GUID& g)
{
    char text[40];
    // The hyphen after Data4[1] keeps the first two Data4 bytes in the fourth group, the same
    // shape GuidFromString reads.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

namespace {

int liveDataObjects = 0;

// The interface record first, so the object and its interface share one address.
struct DataObject {
    IDataObject face;
    ULONG references;
};

HRESULT DataQueryInterface(IDataObject* self, REFIID riid, void** object)
{
    if (!object)
        return E_NOINTERFACE;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDataObject))
        return E_NOINTERFACE;
    // A successful query adds a reference, so the caller owes one Release.
    self->lpVtbl->AddRef(self);
    *object = self;
    return S_OK;
}

ULONG DataAddRef(IDataObject* self) { return ++reinterpret_cast<DataObject*>(self)->references; }

ULONG DataRelease(IDataObject* self)
{
    auto* data = reinterpret_cast<DataObject*>(self);
    const ULONG left = --data->references;
    // The last Release frees the record and lowers the live count that LiveDataObjects reports.
    if (left == 0) {
        delete data;
        --liveDataObjects;
    }
    return left;
}

constexpr IDataObjectVtbl kDataObjectVtbl = {&DataQueryInterface, &DataAddRef, &DataRelease};

} // namespace

IDataObject* CreateEmptyDataObject()
{
    // Starts with one reference, which belongs to the caller.
    auto* data = new (std::nothrow) DataObject{{&kDataObjectVtbl}, 1};
    if (!data)
        return nullptr;
    ++liveDataObjects;
    return &data->face;
}

int LiveDataObjects() { return liveDataObjects; }

} // namespace win32
