/*
 * Windows file calls over a host folder. Each Windows path goes through MapWindowsPath to a host
 * path. Each open file becomes a POSIX descriptor, and each search becomes a precomputed list of
 * matches. Both kinds live in one process-wide table guarded by a recursive mutex, and both draw
 * handle values from a single counter. Attributes that differ from the defaults go to an ini-style
 * file in the state folder, keyed by root-relative path. A file counts as in use while a handle is
 * open on it or a counted mark holds it, and that decides the sharing violations of create, copy,
 * delete and move.
 */
#include "platform/win32/files.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/win32/ansi.h"
#include "platform/win32/profile.h"
#include "platform/win32/winroot.h"

namespace win32 {

namespace {

namespace fs = std::filesystem;

// Handle values start here and only grow, and files and searches share the counter, so a search
// handle never equals a file handle.
constexpr HANDLE kFirstFileHandle = 0x10000000;
// Only these bits are stored or reported besides the directory bit; any other bit passed to
// SetFileAttributes is dropped, so setting FILE_ATTRIBUTE_NORMAL alone stores 0.
constexpr DWORD kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// Returned by RemoveDirectory when the path names something other than a folder.
constexpr LONG ERROR_DIRECTORY = 267;

// One open handle: the host path, its descriptor, and the access and share modes it was opened
// with, which SharesWith compares against later opens.
struct DiskFile {
    fs::path host;
    int fd;
    DWORD access;
    DWORD share;
};

// A snapshot of the matches taken by FindFirstFile; next indexes the entry FindNextFile returns.
struct Search {
    std::vector<WIN32_FIND_DATA> found;
    size_t next = 0;
};

// Every function here that touches this table does so while holding lock.
struct FileTable {
    // Recursive, so a thread already holding the lock can enter another of these calls without
    // deadlocking.
    std::recursive_mutex lock;
    std::map<HANDLE, DiskFile> open;
    std::map<HANDLE, Search> searches;
    // Counts rather than flags: MarkFileInUse increments, ReleaseFileInUse decrements and erases
    // at zero, so the mere presence of a key means in use.
    std::map<std::string, int> marks; // host path -> loaded images and test marks
    HANDLE next = kFirstFileHandle;
};

// A function-local static, built on first call and initialised once even under concurrent first
// calls.
FileTable& Files()
{
    static FileTable table;
    return table;
}

// Sets the error and returns FALSE, so callers can fail in one return statement.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

// Gives the host path, or nothing with the last error already set, so callers just return. A null
// pointer reports ERROR_INVALID_PARAMETER and a refused mapping reports the mapping's own code.
std::optional<fs::path> Map(const char* windowsPath)
{
    if (!windowsPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    try {
        HostPath host = MapWindowsPath(windowsPath);
        if (!host) {
            SetLastError(host.code);
            return std::nullopt;
        }
        return host.path;
    } catch (const std::runtime_error&) {
        SetLastError(ERROR_PATH_NOT_FOUND); // no root: there is no drive C:
        return std::nullopt;
    }
}

// The error for a path that does not exist: the file, or a folder on the way to it.
DWORD MissingError(const fs::path& host)
{
    // Example: for C:\A\B.TXT, if host folder A exists the file itself is missing
    // (ERROR_FILE_NOT_FOUND); if A does not exist, the error is ERROR_PATH_NOT_FOUND.
    return fs::is_directory(host.parent_path()) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// The host path of an entry that exists, or nothing with the error set.
std::optional<fs::path> MapExisting(const char* windowsPath)
{
    // A mapping failure passes straight through, its error already set.
    auto host = Map(windowsPath);
    std::error_code ec;
    // The error_code form keeps an unreadable entry from throwing; it is then reported as missing.
    if (host && !fs::exists(*host, ec)) {
        SetLastError(MissingError(*host));
        return std::nullopt;
    }
    return host;
}

// Clears the last error explicitly and returns TRUE.
BOOL Succeed()
{
    SetLastError(ERROR_SUCCESS);
    return 1;
}

// ---- attributes beyond the defaults, kept in the state folder ----

fs::path AttributeFile() { return StateDir() / "attributes.ini"; }

// The key is the path relative to the root with forward slashes, so one entry gets the same key
// whatever the host separator.
std::string AttributeKey(const fs::path& host) { return host.lexically_relative(WindowsRoot()).generic_string(); }

DWORD AttributesOf(const fs::path& host)
{
    std::error_code ec;
    const bool folder = fs::is_directory(host, ec);
    const auto stored = ReadProfileValue(AttributeFile(), "Attributes", AttributeKey(host));
    // The stored text is hex. With no entry, a file defaults to ARCHIVE and a folder to nothing.
    // Example: a folder with stored "3" reports 0x13 (READONLY, HIDDEN, DIRECTORY).
    const DWORD extra = stored ? static_cast<DWORD>(std::stoul(*stored, nullptr, 16)) : (folder ? 0 : FILE_ATTRIBUTE_ARCHIVE);
    // DIRECTORY always comes from the host, never from the ini, and stored bits are masked to the
    // settable set.
    return (folder ? FILE_ATTRIBUTE_DIRECTORY : 0) | (extra & kSettableAttributes);
}

// Writes the attributes or removes their entry. nullopt, or a value equal to the default, leaves
// no entry, and the ini is only touched when there is a value to write or an entry to remove.
void StoreAttributes(const fs::path& host, std::optional<DWORD> attributes)
{
    std::error_code ec;
    // The same default AttributesOf assumes when nothing is stored.
    const DWORD standard = fs::is_directory(host, ec) ? 0 : FILE_ATTRIBUTE_ARCHIVE;
    std::optional<std::string> value;
    // Example: a file given READONLY|ARCHIVE is stored as "21"; a file given just ARCHIVE equals
    // its default and its entry goes.
    if (attributes && (*attributes & kSettableAttributes) != standard) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", *attributes & kSettableAttributes);
        value = hex;
    }
    const std::string key = AttributeKey(host);
    if (value || ReadProfileValue(AttributeFile(), "Attributes", key))
        WriteProfileValue(AttributeFile(), "Attributes", key, value ? std::optional<std::string_view>(*value) : std::nullopt);
}

// ---- in use ----

std::string UseKey(const fs::path& host) { return host.lexically_normal().string(); }

// Caller holds the lock. UseKey only normalises the path lexically, so "A/./B" and "A/B" match but
// symlinks are not resolved.
bool InUse(const fs::path& host)
{
    FileTable& t = Files();
    const std::string key = UseKey(host);
    if (t.marks.count(key))
        return true;
    return std::any_of(t.open.begin(), t.open.end(), [&](const auto& entry) { return UseKey(entry.second.host) == key; });
}

// Whether an open with this access and share mode fits every open already on the file; a
// loaded image counts as a reader that lets others read.
bool SharesWith(const fs::path& host, DWORD access, DWORD share)
{
    FileTable& t = Files();
    const std::string key = UseKey(host);
    // Each side's access must be allowed by the other side's share mode. Example: an open reading
    // with FILE_SHARE_READ blocks a new GENERIC_WRITE open (clause two), and blocks a new reader
    // that shares nothing (clause three).
    auto fits = [&](DWORD otherAccess, DWORD otherShare) {
        return !((access & GENERIC_READ) && !(otherShare & FILE_SHARE_READ)) &&
               !((access & GENERIC_WRITE) && !(otherShare & FILE_SHARE_WRITE)) &&
               !((otherAccess & GENERIC_READ) && !(share & FILE_SHARE_READ)) &&
               !((otherAccess & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE));
    };
    // A mark counts as a reader that shares only reading, so write opens and opens that do not
    // share read are refused.
    if (t.marks.count(key) && !fits(GENERIC_READ, FILE_SHARE_READ))
        return false;
    // Handles on other paths pass, and with no open handles all_of is true.
    return std::all_of(t.open.begin(), t.open.end(), [&](const auto& entry) {
        return UseKey(entry.second.host) != key || fits(entry.second.access, entry.second.share);
    });
}

// The pointer is into a std::map node, which stays put until that entry is erased; the caller
// holds the lock.
DiskFile* Handle(HANDLE h)
{
    auto it = Files().open.find(h);
    return it == Files().open.end() ? nullptr : &it->second;
}

// ---- wildcards ----

// The name or pattern as characters: upper-cased, a double-byte character as one.
std::vector<std::string> Characters(std::string_view text)
{
    const std::string upper = AnsiUpper(text);
    std::vector<std::string> out;
    for (size_t i = 0; i < upper.size(); ++i) {
        // A lead byte in the last position has no trail byte, so it is taken alone.
        const size_t n = IsDBCSLeadByte(static_cast<unsigned char>(upper[i])) && i + 1 < upper.size() ? 2 : 1;
        out.push_back(upper.substr(i, n));
        i += n - 1;
    }
    return out;
}

bool Glob(const std::vector<std::string>& name, const std::vector<std::string>& pattern)
{
    // match[i][j]: name[i..] matches pattern[j..]
    const size_t n = name.size(), m = pattern.size();
    std::vector<std::vector<char>> match(n + 1, std::vector<char>(m + 1, 0));
    // The empty rest of a name matches the empty rest of a pattern.
    match[n][m] = 1;
    for (size_t j = m; j-- > 0;)
        for (size_t i = n + 1; i-- > 0;) {
            const std::string& p = pattern[j];
            bool ok;
            if (p == "*")
                ok = match[i][j + 1] || (i < n && match[i + 1][j]);
            else if (p == "?")
                ok = (i < n && match[i + 1][j + 1]) || ((i == n || name[i] == ".") && match[i][j + 1]);
            else
                ok = i < n && name[i] == p && match[i + 1][j + 1];
            match[i][j] = ok;
        }
    return match[0][0];
}

// Tries the pattern as given, then the two extension-less forms the header describes.
bool WildcardMatch(std::string_view nameText, std::string_view patternText)
{
    const std::vector<std::string> name = Characters(nameText);
    std::vector<std::string> pattern = Characters(patternText);
    const bool hasDot = std::find(name.begin(), name.end(), ".") != name.end();
    if (Glob(name, pattern))
        return true;
    const size_t m = pattern.size();
    // Example: "README" fails "*.*" because the literal '.' finds no dot; stripping ".*" leaves
    // "*", which matches.
    if (m >= 2 && pattern[m - 2] == "." && pattern[m - 1] == "*" && !hasDot) {
        pattern.resize(m - 2);
        return Glob(name, pattern);
    }
    // Example: "README" matches "*." by way of "*", while "A.TXT" falls through to false because
    // it has a dot.
    if (m >= 2 && pattern[m - 1] == "." && !hasDot) {
        pattern.resize(m - 1);
        return Glob(name, pattern);
    }
    return false;
}

// Times and the alternate name stay zero. Sizes split into two DWORDs: 0x140000000 bytes gives
// high 1 and low 0x40000000.
WIN32_FIND_DATA FindDataOf(const fs::path& host, std::string_view ansiName)
{
    WIN32_FIND_DATA data{};
    data.dwFileAttributes = AttributesOf(host);
    std::error_code ec;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const uintmax_t size = fs::file_size(host, ec);
        if (!ec) {
            data.nFileSizeLow = static_cast<DWORD>(size);
            data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        }
    }
    // At most MAX_PATH - 1 bytes are copied, so the zeroed last byte stays the terminator.
    const size_t n = std::min(ansiName.size(), MAX_PATH - 1);
    std::memcpy(data.cFileName, ansiName.data(), n);
    return data;
}

// Copies bytes of one file to another; false when either side fails.
bool CopyBytes(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

} // namespace

namespace detail {

// flags are ignored. The order of the checks decides which error wins, e.g. CREATE_NEW on an
// existing read-only file gives ERROR_FILE_EXISTS.
HANDLE CreateDiskFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD /*flags*/)
{
    std::lock_guard guard(Files().lock);
    const auto host = Map(path);
    if (!host)
        return INVALID_HANDLE_VALUE;
    // Only dispositions numbered CREATE_NEW through TRUNCATE_EXISTING are accepted.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::error_code ec;
    // A folder cannot be opened as a file (ERROR_ACCESS_DENIED); a missing parent folder gives
    // ERROR_PATH_NOT_FOUND.
    if (fs::is_directory(*host, ec) || !fs::is_directory(host->parent_path(), ec)) {
        SetLastError(fs::is_directory(*host, ec) ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool exists = fs::exists(*host, ec);
    // Only an existing file can be truncated; CREATE_ALWAYS on a new file just creates it.
    const bool truncates = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    DWORD error = ERROR_SUCCESS;
    if (exists && disposition == CREATE_NEW)
        error = ERROR_FILE_EXISTS;
    else if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING))
        error = MissingError(*host);
    else if (exists && (AttributesOf(*host) & FILE_ATTRIBUTE_READONLY) && ((access & GENERIC_WRITE) || truncates))
        error = ERROR_ACCESS_DENIED;
    else if (exists && (truncates ? InUse(*host) : !SharesWith(*host, access, share)))
        error = ERROR_SHARING_VIOLATION;
    // Truncation needs no other user at all, open or marked; a plain open only has to fit the
    // share modes.
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    const int mode = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    // O_CREAT is always given; dispositions that must find the file were refused above when it was
    // missing. New files get mode 0644.
    const int fd = ::open(host->c_str(), mode | O_CREAT | O_CLOEXEC | (truncates ? O_TRUNC : 0), 0644);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // A newly made or truncated file gains ARCHIVE on top of whatever it had.
    if (!exists || truncates)
        StoreAttributes(*host, AttributesOf(*host) | FILE_ATTRIBUTE_ARCHIVE);
    FileTable& t = Files();
    const HANDLE h = t.next++;
    t.open[h] = DiskFile{*host, fd, access, share};
    // Windows reports an existing file this way even on success.
    SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                         : ERROR_SUCCESS);
    return h;
}

// Search handles are refused here even though they come from the same counter.
BOOL CloseDiskFile(HANDLE handle)
{
    std::lock_guard guard(Files().lock);
    FileTable& t = Files();
    if (t.searches.count(handle))
        return Fail(ERROR_INVALID_HANDLE); // a search ends with FindClose
    auto it = t.open.find(handle);
    if (it == t.open.end())
        return Fail(ERROR_INVALID_HANDLE);
    ::close(it->second.fd);
    t.open.erase(it);
    return 1;
}

} // namespace detail

namespace {

// Reads or writes count bytes through io, which moves some of them per call; *moved gets the
// total.
template <typename Io>
BOOL Transfer(HANDLE file, DWORD access, DWORD count, DWORD* moved, Io io)
{
    std::lock_guard guard(Files().lock);
    if (moved)
        *moved = 0;
    DiskFile* f = Handle(file);
    if (!f)
        return Fail(ERROR_INVALID_HANDLE);
    // The handle's access must include the bit for this direction, e.g. a GENERIC_READ-only handle
    // refuses writes.
    if (!(f->access & access))
        return Fail(ERROR_ACCESS_DENIED);
    DWORD done = 0;
    // Repeats partial transfers until count bytes move or the call reports no progress.
    while (done < count) {
        const ssize_t n = io(f->fd, done, count - done);
        if (n < 0)
            return Fail(ERROR_ACCESS_DENIED);
        if (n == 0)
            break; // reading at the end of the file: success with fewer bytes
        done += static_cast<DWORD>(n);
    }
    if (moved)
        *moved = done;
    // Only a write that moved at least one byte sets ARCHIVE.
    if (access == GENERIC_WRITE && done)
        StoreAttributes(f->host, AttributesOf(f->host) | FILE_ATTRIBUTE_ARCHIVE);
    return 1;
}

} // namespace

// overlapped is ignored; each call of the lambda reads into buffer offset by the bytes already
// done.
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* /*overlapped*/)
{
    return Transfer(file, GENERIC_READ, toRead, read, [buffer](int fd, DWORD at, DWORD n) {
        return ::read(fd, static_cast<char*>(buffer) + at, n);
    });
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* /*overlapped*/)
{
    return Transfer(file, GENERIC_WRITE, toWrite, written, [buffer](int fd, DWORD at, DWORD n) {
        const ssize_t wrote = ::write(fd, static_cast<const char*>(buffer) + at, n);
        return wrote == 0 ? ssize_t{-1} : wrote; // a write that makes no progress has failed
    });
}

// method must be FILE_BEGIN, FILE_CURRENT or FILE_END, which index kWhence.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method)
{
    std::lock_guard guard(Files().lock);
    DiskFile* f = Handle(file);
    if (!f || method > FILE_END) {
        SetLastError(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With distanceHigh the offset is high:low with low taken unsigned, so high -1, low 0xFFFFFFF0
    // is -16; without it, distance is sign-extended.
    const int64_t offset = distanceHigh ? (static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance)
                                        : static_cast<int64_t>(distance);
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // Measuring the end moves the descriptor, so the current position is put back before anything
    // is checked.
    const off_t current = ::lseek(f->fd, 0, SEEK_CUR);
    const off_t base = method == FILE_BEGIN ? 0 : method == FILE_CURRENT ? current : ::lseek(f->fd, 0, SEEK_END);
    ::lseek(f->fd, current, SEEK_SET);
    // A target before the start fails here, before the real seek, so the pointer stays where it
    // was.
    if (base + offset < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK); // the pointer stays
        return INVALID_SET_FILE_POINTER;
    }
    const off_t at = ::lseek(f->fd, offset, kWhence[method]);
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(at) >> 32);
    // The low half can equal INVALID_SET_FILE_POINTER legitimately; callers tell that from failure
    // by ERROR_SUCCESS.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(at);
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh)
{
    std::lock_guard guard(Files().lock);
    DiskFile* f = Handle(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFF;
    }
    std::error_code ec;
    // Measures the host path, not the descriptor.
    const uintmax_t size = fs::file_size(f->host, ec);
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size);
}

HFILE OpenFile(const char* fileName, OFSTRUCT* info, UINT style)
{
    std::lock_guard guard(Files().lock);
    // Fills OFSTRUCT with the path truncated to OFS_MAXPATHNAME - 1 bytes, sets the same error as
    // the last error, and returns result.
    auto answer = [&](HFILE result, DWORD error, std::string_view path) {
        if (info) {
            std::memset(info, 0, sizeof *info);
            info->cBytes = sizeof *info;
            info->fFixedDisk = 1;
            info->nErrCode = static_cast<WORD>(error);
            const size_t n = std::min(path.size(), OFS_MAXPATHNAME - 1);
            std::memcpy(info->szPathName, path.data(), n);
        }
        SetLastError(error);
        return result;
    };
    // Only OF_EXIST exactly; any other flag, alone or combined, is refused.
    if (!fileName || style != OF_EXIST)
        return answer(HFILE_ERROR, ERROR_INVALID_PARAMETER, "");
    const std::string_view name(fileName);
    std::vector<std::string> candidates{std::string(name)};
    // A bare name (one part, no drive, no leading separator) is looked for in two places:
    // "WIN.INI" becomes C:\WINDOWS\WIN.INI, then C:\WINDOWS\SYSTEM\WIN.INI.
    if (SplitAnsiPath(name).size() == 1 && name.find(':') == std::string_view::npos &&
        name.front() != '\\' && name.front() != '/')
        candidates = {"C:\\WINDOWS\\" + std::string(name), "C:\\WINDOWS\\SYSTEM\\" + std::string(name)};
    DWORD error = ERROR_FILE_NOT_FOUND;
    for (const std::string& candidate : candidates) {
        const auto host = Map(candidate.c_str());
        std::error_code ec;
        // Only a regular file counts, and nothing is opened; the 1 only signals success.
        if (host && fs::is_regular_file(*host, ec))
            return answer(1, ERROR_SUCCESS, candidate);
        // The error of the last candidate tried is the one reported.
        error = host ? MissingError(*host) : GetLastError();
    }
    return answer(HFILE_ERROR, error, "");
}

BOOL CopyFile(const char* from, const char* to, BOOL failIfExists)
{
    std::lock_guard guard(Files().lock);
    const auto source = MapExisting(from);
    // The target is mapped only once the source exists; either failure leaves its own error.
    const auto target = source ? Map(to) : std::nullopt;
    if (!target)
        return 0;
    std::error_code ec;
    if (fs::is_directory(*source, ec))
        return Fail(ERROR_ACCESS_DENIED);
    // The source is read like a GENERIC_READ open sharing read, so any open writer on it blocks
    // the copy.
    if (!SharesWith(*source, GENERIC_READ, FILE_SHARE_READ))
        return Fail(ERROR_SHARING_VIOLATION);
    if (!fs::is_directory(target->parent_path(), ec))
        return Fail(ERROR_PATH_NOT_FOUND);
    // An existing target is refused for failIfExists, when it is a folder or read-only, or while
    // it is in use.
    if (fs::exists(*target, ec)) {
        if (failIfExists)
            return Fail(ERROR_FILE_EXISTS);
        if (fs::is_directory(*target, ec) || (AttributesOf(*target) & FILE_ATTRIBUTE_READONLY))
            return Fail(ERROR_ACCESS_DENIED);
        if (InUse(*target))
            return Fail(ERROR_SHARING_VIOLATION);
    }
    if (UseKey(*source) == UseKey(*target))
        return Fail(ERROR_SHARING_VIOLATION); // a file cannot be copied onto itself
    if (!CopyBytes(*source, *target))
        return Fail(ERROR_ACCESS_DENIED);
    // The target takes the source's attributes plus ARCHIVE.
    StoreAttributes(*target, AttributesOf(*source) | FILE_ATTRIBUTE_ARCHIVE);
    return Succeed();
}

BOOL DeleteFile(const char* path)
{
    std::lock_guard guard(Files().lock);
    const auto host = MapExisting(path);
    if (!host)
        return 0;
    std::error_code ec;
    if (fs::is_directory(*host, ec) || (AttributesOf(*host) & FILE_ATTRIBUTE_READONLY))
        return Fail(ERROR_ACCESS_DENIED);
    if (InUse(*host))
        return Fail(ERROR_SHARING_VIOLATION);
    // The attribute entry is dropped before the file goes.
    StoreAttributes(*host, std::nullopt);
    return fs::remove(*host, ec) ? Succeed() : Fail(ERROR_ACCESS_DENIED);
}

BOOL MoveFile(const char* from, const char* to)
{
    std::lock_guard guard(Files().lock);
    const auto source = MapExisting(from);
    const auto target = source ? Map(to) : std::nullopt;
    if (!target)
        return 0;
    std::error_code ec;
    // The same normalised path; the case-only rename of the existing comment is caught by
    // fs::equivalent.
    const bool sameEntry = UseKey(*source) == UseKey(*target);
    if (fs::exists(*target, ec) && !sameEntry &&
        !fs::equivalent(*source, *target, ec)) // a change of case only renames
        return Fail(ERROR_ALREADY_EXISTS);
    if (!fs::is_directory(target->parent_path(), ec))
        return Fail(ERROR_PATH_NOT_FOUND);
    // Only the source's use is checked; the target was refused above if it already exists as
    // another entry.
    if (InUse(*source))
        return Fail(ERROR_SHARING_VIOLATION);
    // Attributes follow the entry: they are cleared under the old key, restored if the rename
    // fails, and stored under the new key.
    const auto attributes = AttributesOf(*source);
    StoreAttributes(*source, std::nullopt);
    fs::rename(*source, *target, ec);
    if (ec) {
        StoreAttributes(*source, attributes);
        return Fail(ERROR_ACCESS_DENIED);
    }
    StoreAttributes(*target, attributes);
    return Succeed();
}

BOOL CreateDirectory(const char* path, void* /*security*/)
{
    std::lock_guard guard(Files().lock);
    const auto host = Map(path);
    if (!host)
        return 0;
    std::error_code ec;
    // Anything already at the path, file or folder, gives ERROR_ALREADY_EXISTS; a new folder needs
    // no attribute entry since its default is nothing.
    if (fs::exists(*host, ec))
        return Fail(ERROR_ALREADY_EXISTS);
    if (!fs::is_directory(host->parent_path(), ec))
        return Fail(ERROR_PATH_NOT_FOUND);
    if (!fs::create_directory(*host, ec))
        return Fail(ERROR_ACCESS_DENIED);
    return Succeed();
}

BOOL RemoveDirectory(const char* path)
{
    std::lock_guard guard(Files().lock);
    const auto host = MapExisting(path);
    if (!host)
        return 0;
    std::error_code ec;
    // Checked in this order: not a folder, then the root or read-only (access denied), then not
    // empty.
    if (!fs::is_directory(*host, ec))
        return Fail(ERROR_DIRECTORY);
    if (*host == WindowsRoot() || (AttributesOf(*host) & FILE_ATTRIBUTE_READONLY))
        return Fail(ERROR_ACCESS_DENIED);
    if (!fs::is_empty(*host, ec))
        return Fail(ERROR_DIR_NOT_EMPTY);
    StoreAttributes(*host, std::nullopt);
    return fs::remove(*host, ec) ? Succeed() : Fail(ERROR_ACCESS_DENIED);
}

HANDLE FindFirstFile(const char* pattern, WIN32_FIND_DATA* data)
{
    std::lock_guard guard(Files().lock);
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The folder part is mapped; the last part is the pattern.
    const std::string_view text(pattern);
    const std::vector<std::string_view> parts = SplitAnsiPath(text);
    // A pattern ending in a separator, or with no parts, names no file pattern.
    if (parts.empty() || text.back() == '\\' || text.back() == '/') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::string_view wildcard = parts.back();
    // The parts are views into text, so the folder is everything before the last part:
    // "C:\GAMES\*.EXE" maps "C:\GAMES\" and matches "*.EXE".
    const std::string folderPath(text.substr(0, static_cast<size_t>(wildcard.data() - text.data())));
    const auto folder = Map(folderPath.c_str());
    if (!folder)
        return INVALID_HANDLE_VALUE;
    std::error_code ec;
    if (!fs::is_directory(*folder, ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::pair<std::string, fs::path>> entries;
    // "." and ".." lead the list except at the root; they are matched against the pattern too, so
    // "*" returns them.
    if (*folder != WindowsRoot())
        entries = {{".", *folder}, {"..", folder->parent_path()}};
    std::vector<std::pair<std::string, fs::path>> named;
    // An iteration error just ends the listing.
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto ansi = Utf8ToAnsi(it->path().filename().string());
        // Names Windows could not hold (the state folder's) are not on drive C:.
        if (ansi && IsWindowsName(*ansi))
            named.emplace_back(*ansi, it->path());
    }
    // Sorted by upper-cased ANSI name, after the dot entries.
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return AnsiUpper(a.first) < AnsiUpper(b.first); });
    entries.insert(entries.end(), named.begin(), named.end());
    Search search;
    for (const auto& [name, host] : entries)
        if (WildcardMatch(name, wildcard))
            search.found.push_back(FindDataOf(host, name));
    // A search handle is only made when at least one entry matched; the first match is returned at
    // once.
    if (search.found.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = search.found[0];
    search.next = 1;
    FileTable& t = Files();
    const HANDLE h = t.next++;
    t.searches[h] = std::move(search);
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data)
{
    std::lock_guard guard(Files().lock);
    auto it = Files().searches.find(find);
    // A null data pointer is reported as ERROR_INVALID_HANDLE.
    if (it == Files().searches.end() || !data)
        return Fail(ERROR_INVALID_HANDLE);
    Search& s = it->second;
    // An exhausted search stays open until FindClose.
    if (s.next >= s.found.size())
        return Fail(ERROR_NO_MORE_FILES);
    *data = s.found[s.next++];
    return 1;
}

BOOL FindClose(HANDLE find)
{
    std::lock_guard guard(Files().lock);
    return Files().searches.erase(find) ? 1 : Fail(ERROR_INVALID_HANDLE);
}

DWORD GetFileAttributes(const char* path)
{
    std::lock_guard guard(Files().lock);
    const auto host = MapExisting(path);
    if (!host)
        return INVALID_FILE_ATTRIBUTES;
    // Set on success, since INVALID_FILE_ATTRIBUTES is only told apart by the error.
    SetLastError(ERROR_SUCCESS);
    return AttributesOf(*host);
}

BOOL SetFileAttributes(const char* path, DWORD attributes)
{
    std::lock_guard guard(Files().lock);
    const auto host = MapExisting(path);
    if (!host)
        return 0;
    // DIRECTORY and other bits cannot be set; a value equal to the default removes the stored
    // entry.
    StoreAttributes(*host, attributes & kSettableAttributes);
    return Succeed();
}

// The path need not exist; only a failed mapping returns false, with the error set.
bool MarkFileInUse(std::string_view windowsPath)
{
    std::lock_guard guard(Files().lock);
    const auto host = Map(std::string(windowsPath).c_str());
    if (!host)
        return false;
    ++Files().marks[UseKey(*host)];
    return true;
}

// Returns false for a path that was never marked; the count erases at zero so InUse stops seeing
// it.
bool ReleaseFileInUse(std::string_view windowsPath)
{
    std::lock_guard guard(Files().lock);
    const auto host = Map(std::string(windowsPath).c_str());
    if (!host)
        return false;
    auto it = Files().marks.find(UseKey(*host));
    if (it == Files().marks.end())
        return false;
    if (--it->second == 0)
        Files().marks.erase(it);
    return true;
}

// Takes a host path, not a Windows one.
bool IsFileInUse(const fs::path& host)
{
    std::lock_guard guard(Files().lock);
    return InUse(host);
}

// Counts open file handles only, not searches.
size_t OpenFileHandles()
{
    std::lock_guard guard(Files().lock);
    return Files().open.size();
}

} // namespace win32
