/*
 * Serves the shell link class: CoCreateInstance builds a LinkObject whose two faces, IShellLink
 * and IPersistFile, lead through Of back to one shared reference count and ShellLinkData. The
 * IShellLink setters fill that data. Save writes it as a text file with WriteShellLink, and Load
 * replaces it from ReadShellLink. CoInitialize must come first in the calling process; ComState,
 * reached through Com(), counts those calls per process and counts the objects still alive.
 */
#include "platform/win32/shelllink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/win32/module.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/winroot.h"

namespace win32 {

namespace {

constexpr const char* kSignature = "ARVN shell link 1";

// liveLinks rises in CoCreateInstance and falls when an object's last reference goes;
// LiveShellLinks reads it.
struct ComState {
    std::map<uint32_t, int> initialised; // by process
    int liveLinks = 0;
};
ComState& Com()
{
    static ComState state;
    return state;
}

struct LinkObject;
struct LinkFace {
    IShellLink face;
    LinkObject* owner;
};
struct FileFace {
    IPersistFile face;
    LinkObject* owner;
};
struct LinkObject {
    LinkFace link;
    FileFace file;
    ULONG refs = 1;
    ShellLinkData data;
};

// Each face begins with its interface, so the interface pointer handed out is the face's own
// address, and casting it back reaches owner.
LinkObject* Of(IShellLink* self) { return reinterpret_cast<LinkFace*>(self)->owner; }
LinkObject* Of(IPersistFile* self) { return reinterpret_cast<FileFace*>(self)->owner; }

// IUnknown and IShellLink give the link face and IPersistFile the file face. Only a success adds a
// reference, and a failure leaves *object null.
HRESULT Query(LinkObject* o, REFIID riid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellLink))
        *object = &o->link.face;
    else if (IsEqualIID(riid, IID_IPersistFile))
        *object = &o->file.face;
    else
        return E_NOINTERFACE;
    ++o->refs;
    return S_OK;
}

ULONG AddRefObject(LinkObject* o) { return ++o->refs; }

ULONG ReleaseObject(LinkObject* o)
{
    const ULONG left = --o->refs;
    if (left == 0) {
        --Com().liveLinks;
        delete o;
    }
    return left;
}

// Copies at most size-1 bytes and always terminates: "ABCDEFG" with size 5 gives "ABCD". A null
// buffer, or a size of zero or less, writes nothing.
HRESULT CopyOut(const std::string& text, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return E_INVALIDARG;
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return S_OK;
}

HRESULT SetText(std::string* field, const char* text)
{
    // A line break would end the field in the file.
    if (!text || std::strpbrk(text, "\r\n"))
        return E_INVALIDARG;
    *field = text;
    return S_OK;
}

// The entries must follow IShellLinkVtbl's order, since callers reach them by position through
// lpVtbl.
const IShellLinkVtbl kLinkTable = {
    [](IShellLink* self, REFIID riid, void** object) { return Query(Of(self), riid, object); },
    [](IShellLink* self) { return AddRefObject(Of(self)); },
    [](IShellLink* self) { return ReleaseObject(Of(self)); },
    [](IShellLink* self, char* buffer, int size) { return CopyOut(Of(self)->data.path, buffer, size); },
    [](IShellLink* self, const char* path) { return SetText(&Of(self)->data.path, path); },
    [](IShellLink* self, char* buffer, int size) { return CopyOut(Of(self)->data.arguments, buffer, size); },
    [](IShellLink* self, const char* arguments) { return SetText(&Of(self)->data.arguments, arguments); },
    [](IShellLink* self, const char* file, int index) {
        Of(self)->data.iconIndex = index;
        return SetText(&Of(self)->data.iconFile, file);
    },
};

HRESULT SaveLink(LinkObject* o, const char* fileName)
{
    PlatformCall();
    if (!fileName)
        return E_INVALIDARG;
    const HostPath host = MapWindowsPath(fileName);
    std::error_code ec;
    if (!host || !std::filesystem::is_directory(host.path.parent_path(), ec))
        return STG_E_PATHNOTFOUND;
    return WriteShellLink(host.path, o->data) ? S_OK : E_FAIL;
}

// The data is replaced only when the whole file reads as a link; otherwise it stays as it was and
// STG_E_FILENOTFOUND comes back.
HRESULT LoadLink(LinkObject* o, const char* fileName)
{
    PlatformCall();
    const HostPath host = fileName ? MapWindowsPath(fileName) : HostPath{{}, "no name", 0};
    const auto data = host ? ReadShellLink(host.path) : std::nullopt;
    if (!data)
        return STG_E_FILENOTFOUND;
    o->data = *data;
    return S_OK;
}

const IPersistFileVtbl kFileTable = {
    [](IPersistFile* self, REFIID riid, void** object) { return Query(Of(self), riid, object); },
    [](IPersistFile* self) { return AddRefObject(Of(self)); },
    [](IPersistFile* self) { return ReleaseObject(Of(self)); },
    [](IPersistFile* self, const char* fileName, BOOL) { return SaveLink(Of(self), fileName); },
    [](IPersistFile* self, const char* fileName, DWORD) { return LoadLink(Of(self), fileName); },
};

} // namespace

HRESULT CoInitialize(void* reserved)
{
    PlatformCall();
    if (reserved)
        return E_INVALIDARG;
    // The first call for a process id answers S_OK, and each later one answers S_FALSE.
    return Com().initialised[CurrentProcessId()]++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    PlatformCall();
    auto it = Com().initialised.find(CurrentProcessId());
    if (it != Com().initialised.end() && --it->second <= 0)
        Com().initialised.erase(it);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object)
{
    PlatformCall();
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (!Com().initialised.count(CurrentProcessId()))
        return CO_E_NOTINITIALIZED;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (!IsEqualGUID(clsid, CLSID_ShellLink) || !(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    auto* o = new LinkObject;
    o->link = {{&kLinkTable}, o};
    o->file = {{&kFileTable}, o};
    ++Com().liveLinks;
    // The object starts with one reference; Query adds the caller's and the release drops the
    // creation's, so a success leaves refs at 1. If Query answers E_NOINTERFACE, refs falls from 1
    // to 0 and the object is freed before this returns.
    const HRESULT hr = Query(o, riid, object);
    ReleaseObject(o); // the creation's own reference
    return hr;
}

int LiveShellLinks() { return Com().liveLinks; }

std::optional<ShellLinkData> ReadShellLink(const std::filesystem::path& host)
{
    std::ifstream in(host, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line != kSignature)
        return std::nullopt;
    ShellLinkData data;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line without '=', or with an unknown name, rejects the whole file. Names absent from
        // the file keep ShellLinkData's defaults, and a repeated name keeps its last value.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
        if (name == "path") {
            data.path = value;
        } else if (name == "arguments") {
            data.arguments = value;
        } else if (name == "icon") {
            // Splits at the last comma so that the file name may hold commas: "A,B.ICO,2" gives
            // file "A,B.ICO" and index 2. With no comma, the whole value is the file and the index
            // is 0.
            const size_t comma = value.rfind(',');
            data.iconFile = value.substr(0, comma);
            data.iconIndex = comma == std::string::npos ? 0 : std::atoi(value.c_str() + comma + 1);
        } else {
            return std::nullopt;
        }
    }
    return data;
}

std::string ShellLinkCommandLine(const ShellLinkData& link)
{
    // A blank or tab in the target gets it quoted; empty arguments add nothing, not even the
    // space.
    const bool quote = link.path.find_first_of(" \t") != std::string::npos;
    std::string line = quote ? "\"" + link.path + "\"" : link.path;
    if (!link.arguments.empty())
        line += " " + link.arguments;
    return line;
}

bool WriteShellLink(const std::filesystem::path& host, const ShellLinkData& link)
{
    std::ostringstream text;
    text << kSignature << "\r\npath=" << link.path << "\r\narguments=" << link.arguments << "\r\nicon="
         << link.iconFile << "," << link.iconIndex << "\r\n";
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    // True only when both the write and the flush succeed; each line ends in CR LF, which
    // ReadShellLink strips.
    return bool(out << text.str()) && bool(out.flush());
}

} // namespace win32
