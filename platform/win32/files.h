// Files and folders on drive C: of the Windows root: the handle calls (CreateFile in device.h
// serves both devices and files), existence tests, copies, moves, deletes, folders, wildcard
// finds and attributes. Errors are Windows' own, through GetLastError.
//
// A file is in use while a handle is open on it, or while a program holds it loaded (the
// module stand-in marks images) or a test marks it: then it cannot be deleted, overwritten or
// moved (ERROR_SHARING_VIOLATION), and opening it follows the share modes. Attributes beyond
// the defaults (archive for files, directory for folders) are kept in the root's state folder.
// Short (8.3) names are not made, so a wildcard never matches through one.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/win32/device.h"
#include "platform/win32/types.h"

namespace win32 {

using HFILE = int32_t;
inline constexpr HFILE HFILE_ERROR = -1;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

inline constexpr UINT OF_EXIST = 0x4000;
inline constexpr size_t OFS_MAXPATHNAME = 128;

struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    char szPathName[OFS_MAXPATHNAME];
};

inline constexpr size_t MAX_PATH = 260;

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);

// Only the existence test (OF_EXIST): a positive value when the file exists, HFILE_ERROR with
// nErrCode otherwise. A name without a folder is looked for in the Windows, then the System
// folder.
HFILE OpenFile(const char* fileName, OFSTRUCT* info, UINT style);

BOOL CopyFile(const char* from, const char* to, BOOL failIfExists);
BOOL DeleteFile(const char* path);
BOOL MoveFile(const char* from, const char* to);
BOOL CreateDirectory(const char* path, void* security);
// Empty folders only.
BOOL RemoveDirectory(const char* path);

// '*' matches any run of characters and '?' one (or none at the end of a name or before a
// dot); a pattern ending in ".*" also matches names without an extension and one ending in "."
// only such names; letters match ignoring case. Folders other than C:\ also list "." and "..".
HANDLE FindFirstFile(const char* pattern, WIN32_FIND_DATA* data);
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data);
BOOL FindClose(HANDLE find);

DWORD GetFileAttributes(const char* path);
BOOL SetFileAttributes(const char* path, DWORD attributes);

// A program's loaded image, or a test's mark; marks count, so each needs its release.
bool MarkFileInUse(std::string_view windowsPath);
bool ReleaseFileInUse(std::string_view windowsPath);
bool IsFileInUse(const std::filesystem::path& host);
// Open disk-file handles of this process (device handles are counted by OpenDeviceHandles).
size_t OpenFileHandles();

} // namespace win32
