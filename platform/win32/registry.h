// The registry: an in-memory key tree behind the Win32 registry calls. One instance per process
// (TheRegistry()) is shared by every stand-in program, like the registry of a real machine.
//
// Behaviour the product code can rely on:
// - Key and value names compare ignoring ASCII case and keep the case they were created with.
//   Paths use backslashes; a trailing backslash is accepted, empty path parts are not.
// - HKEY_LOCAL_MACHINE, HKEY_USERS and HKEY_DYN_DATA are the real roots. As on Windows 95,
//   HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes, HKEY_CURRENT_USER is
//   HKEY_USERS\.DEFAULT and HKEY_CURRENT_CONFIG is HKEY_LOCAL_MACHINE\Config\0001; those keys
//   are made when first reached through the alias.
// - Subkeys enumerate in the order they were created unless SetSubkeyOrder says otherwise;
//   values enumerate in the order they were first set.
// - RegDeleteKey removes the key with everything below it. Handles still open on a removed key
//   answer ERROR_BADKEY; closed or unknown handles answer ERROR_INVALID_HANDLE.
// - Windows 95's limits hold: a key name of at most 255 characters, at most 512 levels below a
//   root. Creating a key beyond them answers ERROR_INVALID_PARAMETER and creates nothing; a file
//   with such a key is refused whole, naming the line and the key.
// - Unlike Windows 95, the access mask given at open is enforced (ERROR_ACCESS_DENIED), so code
//   that asks for too little fails here rather than on a stricter system.
// - REG_SZ data is kept up to its first zero byte plus one terminating zero, so sizes read
//   back always include the terminator.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace win32 {

// Outcome of a registry file load or save: an empty error means success. Parse errors read
// "<file name>: line <n>: <what>"; I/O errors name the full path.
struct FileResult {
    std::string error;
    explicit operator bool() const { return error.empty(); }
};

enum class LoadMode {
    Merge,   // like importing a .reg file: adds and overwrites, and honours [-key] and "name"=-
    Replace, // the file becomes the whole registry, as if Clear() ran first
};

struct KeyInfo {
    DWORD subKeys = 0;
    DWORD maxSubKeyLen = 0; // characters, without the terminator
    DWORD values = 0;
    DWORD maxValueNameLen = 0;
    DWORD maxValueLen = 0; // bytes
};

class Registry {
public:
    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The Reg* functions below forward here, without their reserved and class parameters.
    LONG OpenKey(HKEY key, const char* subKey, DWORD access, HKEY* result);
    LONG CreateKey(HKEY key, const char* subKey, DWORD access, HKEY* result, DWORD* disposition);
    LONG CloseKey(HKEY key);
    LONG QueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);
    LONG SetValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);
    LONG DeleteValue(HKEY key, const char* name);
    LONG DeleteKey(HKEY key, const char* subKey);
    // *nameSize: buffer size in characters on entry, characters stored (no terminator) on return.
    LONG EnumKey(HKEY key, DWORD index, char* name, DWORD* nameSize);
    LONG EnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type, BYTE* data, DWORD* dataSize);
    LONG QueryInfo(HKEY key, KeyInfo* info);

    // Puts the named subkeys first, in the given order; the others follow in their old order.
    // An unknown or repeated name changes nothing and answers ERROR_FILE_NOT_FOUND or
    // ERROR_INVALID_PARAMETER.
    LONG SetSubkeyOrder(HKEY key, const std::vector<std::string>& names);

    // Removes every key and value and closes every handle.
    void Clear();

    // Reads a REGEDIT4 file. The whole file is checked before anything is applied, so a
    // malformed file leaves the registry exactly as it was.
    FileResult Load(const std::filesystem::path& file, LoadMode mode = LoadMode::Merge);
    // Writes every key below HKEY_LOCAL_MACHINE and HKEY_USERS as REGEDIT4 text (HKEY_DYN_DATA
    // is rebuilt at each start on Windows and is not kept). The file is replaced atomically.
    FileResult Save(const std::filesystem::path& file) const;
    // REGEDIT4 text of one key and everything below it ("HKEY_USERS\.Default", aliases too,
    // named in the text by the key they stand for); nothing when the key does not exist.
    std::optional<std::string> Export(std::string_view keyName) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The process-wide registry. Tests reset it with TheRegistry().Clear().
Registry& TheRegistry();

// The Win32 calls, on TheRegistry(). Reserved pointer parameters must be null; classes are not
// kept (class outputs read as empty) and last-write times read as zero.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, DWORD access, HKEY* result);
LONG RegOpenKey(HKEY key, const char* subKey, HKEY* result);
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, const char* keyClass, DWORD options, DWORD access,
                    void* security, HKEY* result, DWORD* disposition);
LONG RegCreateKey(HKEY key, const char* subKey, HKEY* result);
LONG RegCloseKey(HKEY key);
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, const char* name);
LONG RegDeleteKey(HKEY key, const char* subKey);
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, char* keyClass,
                  DWORD* classSize, FILETIME* lastWriteTime);
LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD nameSize);
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* dataSize);
LONG RegQueryInfoKey(HKEY key, char* keyClass, DWORD* classSize, DWORD* reserved, DWORD* subKeys, DWORD* maxSubKeyLen,
                     DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen, DWORD* maxValueLen,
                     DWORD* securityDescriptorSize, FILETIME* lastWriteTime);

// Test and stand-in hook: TheRegistry().SetSubkeyOrder.
LONG RegistrySetSubkeyOrder(HKEY key, const std::vector<std::string>& names);

} // namespace win32
