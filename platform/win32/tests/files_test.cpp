/*
 * Tests the Windows file functions against a host folder that SetWindowsRoot makes into drive C:.
 * The tests cover wildcard search, the error codes of failing calls, reading, writing and seeking,
 * the sharing rules for files in use, attributes, and OpenFile lookup. Before each test the
 * fixture fills QL with a fixed set of files. Each test makes its calls through drive paths such
 * as C:\QL\x.txt and then checks the host files directly with Read. After the test the fixture
 * requires every handle to be closed, clears the root and deletes the folder.
 */
#include "platform/win32/files.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace win32 {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The next line makes this folder the root of drive C:, so every C:\QL path below names
        // dir_/QL.
        dir_ = testing::FreshTestFolder("arvn-files");
        SetWindowsRoot(dir_);
        // Full gets a file (Full/inside.txt) from the loop below, so removing Full fails with
        // ERROR_DIR_NOT_EMPTY, and searching inside it lists exactly one file.
        fs::create_directories(dir_ / "QL" / "Full");
        // Each file holds its own name as text, so a later Read shows which file ended up where.
        // The names probe wildcard edges: a second dot, no extension, mixed case, and OEM.INFX
        // whose extension is longer than the pattern's.
        for (const char* name : {"QL.GID", "QLX.GID", "A.B.GID", "QLGID", "readme", "OEM0.INF", "oem12.inf",
                                 "OEM.INFX", "Setup.inf", "x.txt", "Full/inside.txt"})
            Write(dir_ / "QL" / name, name);
        // Other stays empty, so the last sharing test can move a file into it and then remove it
        // once the file is gone.
        fs::create_directories(dir_ / "QL" / "Other");
    }
    void TearDown() override
    {
        // Handles are counted before the root is cleared, so a test that skips a CloseHandle fails
        // here instead of leaking into the next test.
        EXPECT_EQ(OpenFileHandles(), 0u) << "a test left a handle open";
        SetWindowsRoot({});
        fs::remove_all(dir_);
    }
    // Binary mode keeps the text byte for byte, with no newline translation, so Read can compare
    // it exactly.
    static void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path dir_;
};

// Runs one FindFirstFile/FindNextFile search and returns every name it yields, sorted so the
// comparison does not depend on directory order. On a failed start it returns an empty list and
// closes nothing. Otherwise the loop stops at the first failing FindNextFile, which must report
// ERROR_NO_MORE_FILES rather than some other error.
std::vector<std::string> Find(const char* pattern, DWORD* error)
{
    std::vector<std::string> names;
    WIN32_FIND_DATA data;
    const HANDLE h = FindFirstFile(pattern, &data);
    *error = GetLastError();
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(data.cFileName);
    while (FindNextFile(h, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    // Byte order puts capitals first, which is why "Setup.inf" comes before "oem12.inf" in the
    // expected lists.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FilesTest, WildcardsFollowWindowsRules)
{
    struct Case {
        const char* pattern;
        std::vector<std::string> names; // sorted; empty: ERROR_FILE_NOT_FOUND
    } const cases[] = {
        {"C:\\QL\\*.GID", {"A.B.GID", "QL.GID", "QLX.GID"}},
        {"c:\\ql\\*.gid", {"A.B.GID", "QL.GID", "QLX.GID"}},
        {"C:\\QL\\OEM*.INF", {"OEM0.INF", "oem12.inf"}}, // not OEM.INFX
        {"C:\\QL\\*.INF", {"OEM0.INF", "Setup.inf", "oem12.inf"}},
        {"C:\\QL\\*.", {".", "..", "Full", "Other", "QLGID", "readme"}}, // names without an extension
        {"C:\\QL\\readme.*", {"readme"}},
        {"C:\\QL\\QL?.GID", {"QL.GID", "QLX.GID"}}, // '?' may match nothing before the dot
        {"C:\\QL\\?.TXT", {"x.txt"}},
        {"C:\\QL\\*",
         {".", "..", "A.B.GID", "Full", "OEM.INFX", "OEM0.INF", "Other", "QL.GID", "QLGID", "QLX.GID", "Setup.inf",
          "oem12.inf", "readme", "x.txt"}},
        {"C:\\QL\\Full\\*.*", {".", "..", "inside.txt"}},
        {"C:\\QL\\nothing*", {}},
    };
    // An empty expected list means the search must fail with ERROR_FILE_NOT_FOUND; a non-empty one
    // means it must succeed with ERROR_SUCCESS.
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(Find(c.pattern, &error), c.names) << c.pattern;
        EXPECT_EQ(error, static_cast<DWORD>(c.names.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS)) << c.pattern;
    }
    DWORD error = 0;
    // A missing folder gives ERROR_PATH_NOT_FOUND, which is distinct from an existing folder with
    // no match.
    EXPECT_TRUE(Find("C:\\NOWHERE\\*.*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    const auto top = Find("C:\\*.*", &error);
    EXPECT_TRUE(std::none_of(top.begin(), top.end(), [](const std::string& n) { return n.find("stand-ins") != n.npos; }))
        << "the state folder is not on drive C:";
    EXPECT_EQ(std::count(top.begin(), top.end(), "."), 0) << "the root has no . entry";
}

// Wraps CreateFile with no security attributes and no template, leaving only access, sharing and
// disposition to vary.
HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition)
{
    return CreateFile(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, 0);
}

// Each case makes one call that must report failure and leave exactly the listed code.
TEST_F(FilesTest, FailuresGiveWindowsErrors)
{
    // x.txt is made read-only first, so opening it for writing, deleting it and copying over it
    // are all refused.
    SetFileAttributes("C:\\QL\\x.txt", FILE_ATTRIBUTE_READONLY);
    struct Case {
        const char* name;
        std::function<bool()> call; // true when the call reports failure
        LONG error;
    } const cases[] = {
        {"open missing file", [] { return Open("C:\\QL\\no.txt", GENERIC_READ, 0, OPEN_EXISTING) == INVALID_HANDLE_VALUE; }, ERROR_FILE_NOT_FOUND},
        {"open in missing folder", [] { return Open("C:\\NO\\a.txt", GENERIC_READ, 0, OPEN_ALWAYS) == INVALID_HANDLE_VALUE; }, ERROR_PATH_NOT_FOUND},
        {"create new over existing", [] { return Open("C:\\QL\\QL.GID", GENERIC_WRITE, 0, CREATE_NEW) == INVALID_HANDLE_VALUE; }, ERROR_FILE_EXISTS},
        {"open a folder", [] { return Open("C:\\QL\\Full", GENERIC_READ, 0, OPEN_EXISTING) == INVALID_HANDLE_VALUE; }, ERROR_ACCESS_DENIED},
        {"open for write read-only", [] { return Open("C:\\QL\\x.txt", GENERIC_WRITE, 0, OPEN_EXISTING) == INVALID_HANDLE_VALUE; }, ERROR_ACCESS_DENIED},
        {"other drive", [] { return Open("D:\\x.txt", GENERIC_READ, 0, OPEN_EXISTING) == INVALID_HANDLE_VALUE; }, ERROR_PATH_NOT_FOUND},
        {"network path", [] { return Open("\\\\srv\\x\\y.txt", GENERIC_READ, 0, OPEN_EXISTING) == INVALID_HANDLE_VALUE; }, ERROR_BAD_NETPATH},
        {"delete missing", [] { return !DeleteFile("C:\\QL\\no.txt"); }, ERROR_FILE_NOT_FOUND},
        {"delete a folder", [] { return !DeleteFile("C:\\QL\\Full"); }, ERROR_ACCESS_DENIED},
        {"delete read-only", [] { return !DeleteFile("C:\\QL\\x.txt"); }, ERROR_ACCESS_DENIED},
        {"remove full folder", [] { return !RemoveDirectory("C:\\QL\\Full"); }, ERROR_DIR_NOT_EMPTY},
        {"remove a file as folder", [] { return !RemoveDirectory("C:\\QL\\QL.GID"); }, 267 /* ERROR_DIRECTORY */},
        {"remove missing folder", [] { return !RemoveDirectory("C:\\QL\\None"); }, ERROR_FILE_NOT_FOUND},
        {"create existing folder", [] { return !CreateDirectory("C:\\QL\\Full", nullptr); }, ERROR_ALREADY_EXISTS},
        {"create folder in missing", [] { return !CreateDirectory("C:\\NO\\NEW", nullptr); }, ERROR_PATH_NOT_FOUND},
        {"move onto existing", [] { return !MoveFile("C:\\QL\\QL.GID", "C:\\QL\\QLGID"); }, ERROR_ALREADY_EXISTS},
        {"move missing", [] { return !MoveFile("C:\\QL\\no", "C:\\QL\\yes"); }, ERROR_FILE_NOT_FOUND},
        {"copy fail-if-exists", [] { return !CopyFile("C:\\QL\\QL.GID", "C:\\QL\\QLGID", 1); }, ERROR_FILE_EXISTS},
        {"copy onto read-only", [] { return !CopyFile("C:\\QL\\QL.GID", "C:\\QL\\x.txt", 0); }, ERROR_ACCESS_DENIED},
        {"copy missing", [] { return !CopyFile("C:\\QL\\no", "C:\\QL\\yes", 0); }, ERROR_FILE_NOT_FOUND},
        {"attributes of missing", [] { return GetFileAttributes("C:\\QL\\no") == INVALID_FILE_ATTRIBUTES; }, ERROR_FILE_NOT_FOUND},
        {"close unknown handle", [] { return !CloseHandle(0x12345678); }, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        // The code is cleared before each call, so a value left by the previous case cannot pass
        // for this one.
        SetLastError(0);
        EXPECT_TRUE(c.call()) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << c.name;
    }
    // The failed move and copy onto QLGID kept its content, and the failed move and copy to "yes"
    // created nothing.
    EXPECT_EQ(Read(dir_ / "QL" / "QLGID"), "QLGID") << "nothing was overwritten";
    EXPECT_FALSE(fs::exists(dir_ / "QL" / "yes"));
}

TEST_F(FilesTest, ReadWriteAndSeek)
{
    // CREATE_ALWAYS on a name that does not exist succeeds and leaves ERROR_SUCCESS, unlike the
    // second open below.
    HANDLE h = Open("C:\\QL\\new.dat", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    // Offset 6 is the start of "world" in the 11 bytes just written.
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buffer[16] = {};
    // The read takes bytes 6 to 10, leaving the pointer at 11, the end of the file, so the next
    // read returns 0 bytes.
    EXPECT_TRUE(ReadFile(h, buffer, 5, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "world");
    EXPECT_TRUE(ReadFile(h, buffer, 5, &n, nullptr));
    EXPECT_EQ(n, 0u) << "reading at the end succeeds with nothing";
    // Worked: FILE_END −5 from size 11 gives 6; FILE_CURRENT −2 from 6 gives 4; FILE_BEGIN −1
    // would go below 0, so that call fails.
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 4u);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u) << "a failed move leaves the pointer";
    EXPECT_EQ(GetFileSize(h, nullptr), 11u);
    EXPECT_TRUE(CloseHandle(h));
    // A handle that is already closed cannot be closed again.
    EXPECT_FALSE(CloseHandle(h));

    // The upper-case name reaches the same file. CREATE_ALWAYS over an existing file succeeds,
    // truncates it, and reports ERROR_ALREADY_EXISTS. Read-only access then refuses the write.
    h = Open("C:\\QL\\NEW.DAT", GENERIC_READ, FILE_SHARE_READ, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "success, reporting the old file";
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(h));
    // The file is empty only because the second CREATE_ALWAYS truncated it, since nothing was
    // written through that handle.
    EXPECT_EQ(Read(dir_ / "QL" / "new.dat"), "");
}

// Two ways of holding QL.GID are tried in turn: a handle open with read sharing, and
// MarkFileInUse. Under either one, every listed change must fail with ERROR_SHARING_VIOLATION,
// while a shared read still opens.
TEST_F(FilesTest, FileInUseCannotBeDeletedOverwrittenOrMoved)
{
    struct Holder {
        const char* name;
        std::function<std::function<void()>()> hold; // returns the release
    } const holders[] = {
        {"open handle",
         [] {
             const HANDLE h = Open("C:\\QL\\QL.GID", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
             return std::function<void()>([h] { CloseHandle(h); });
         }},
        {"loaded image",
         [] {
             // The path is marked in lower case and released in upper case, so the pair only works
             // if both spellings name the same file.
             MarkFileInUse("C:\\ql\\ql.gid");
             return std::function<void()>([] { ReleaseFileInUse("C:\\QL\\QL.GID"); });
         }},
    };
    for (const Holder& holder : holders) {
        const auto release = holder.hold();
        // IsFileInUse takes the host path, not the drive path.
        EXPECT_TRUE(IsFileInUse(dir_ / "QL" / "QL.GID")) << holder.name;
        const std::pair<const char*, std::function<bool()>> refused[] = {
            {"delete", [] { return DeleteFile("C:\\QL\\QL.GID") != 0; }},
            {"move", [] { return MoveFile("C:\\QL\\QL.GID", "C:\\QL\\MOVED.GID") != 0; }},
            {"copy over", [] { return CopyFile("C:\\QL\\x.txt", "C:\\QL\\QL.GID", 0) != 0; }},
            {"create over",
             [] {
                 const HANDLE h = Open("C:\\QL\\QL.GID", GENERIC_WRITE, 0, CREATE_ALWAYS);
                 // A failed open short-circuits the &&, so an invalid handle is never passed to
                 // CloseHandle.
                 return h != INVALID_HANDLE_VALUE && CloseHandle(h);
             }},
        };
        for (const auto& [what, call] : refused) {
            SetLastError(0);
            EXPECT_FALSE(call()) << holder.name << ": " << what;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << holder.name << ": " << what;
        }
        // Read access with FILE_SHARE_READ is granted alongside either holder, and the reader is
        // closed at once so TearDown's count stays zero.
        const HANDLE reader = Open("C:\\QL\\QL.GID", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE) << holder.name << ": reading alongside is shared";
        CloseHandle(reader);
        // Even sharing everything does not help, because neither holder allows write sharing.
        EXPECT_EQ(Open("C:\\QL\\QL.GID", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
                  INVALID_HANDLE_VALUE)
            << holder.name << ": writing is not shared";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // None of the refused calls changed the content.
        EXPECT_EQ(Read(dir_ / "QL" / "QL.GID"), "QL.GID");
        release();
        // After the release the file must be free, so the next holder starts clean and the calls
        // after the loop can succeed.
        EXPECT_FALSE(IsFileInUse(dir_ / "QL" / "QL.GID")) << holder.name;
    }
    // With both holders released, the same operations now succeed. The copy uses fail-if-exists
    // because COPY.GID is new, and Other can be removed once the moved file is deleted.
    EXPECT_TRUE(MoveFile("C:\\QL\\QL.GID", "C:\\QL\\Other\\MOVED.GID"));
    EXPECT_EQ(Read(dir_ / "QL" / "Other" / "MOVED.GID"), "QL.GID");
    EXPECT_TRUE(CopyFile("C:\\QL\\Other\\MOVED.GID", "C:\\QL\\COPY.GID", 1));
    EXPECT_TRUE(DeleteFile("C:\\QL\\Other\\MOVED.GID"));
    EXPECT_TRUE(RemoveDirectory("C:\\QL\\Other"));
    EXPECT_FALSE(fs::exists(dir_ / "QL" / "Other"));
}

TEST_F(FilesTest, AttributesAndExistence)
{
    // A file written by the fixture shows only the archive bit. A folder path with a trailing
    // backslash still answers FILE_ATTRIBUTE_DIRECTORY.
    EXPECT_EQ(GetFileAttributes("C:\\QL\\QL.GID"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributes("C:\\QL\\Full\\"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(SetFileAttributes("C:\\QL\\QL.GID", FILE_ATTRIBUTE_NORMAL));
    // FILE_ATTRIBUTE_NORMAL clears every bit, and the file then reads back as 0, not as NORMAL.
    EXPECT_EQ(GetFileAttributes("C:\\QL\\QL.GID"), 0u) << "archive bit cleared";
    EXPECT_TRUE(SetFileAttributes("C:\\QL\\QLGID", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Moving the root away and back must not lose attributes, so they are kept with the folder.
    // The read then uses a lower-case path.
    SetWindowsRoot(dir_ / "elsewhere");
    SetWindowsRoot(dir_); // a later program sees the same attributes
    EXPECT_EQ(GetFileAttributes("c:\\ql\\qlgid"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributes("C:\\QL\\QL.GID"), 0u);

    const HANDLE h = Open("C:\\QL\\QL.GID", GENERIC_WRITE, 0, OPEN_EXISTING);
    DWORD n = 0;
    // Writing through a handle sets the archive bit again.
    EXPECT_TRUE(WriteFile(h, "x", 1, &n, nullptr));
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributes("C:\\QL\\QL.GID"), FILE_ATTRIBUTE_ARCHIVE) << "a write sets the archive bit";

    OFSTRUCT of;
    // With OF_EXIST, success returns a positive value and fills szPathName; failure returns
    // HFILE_ERROR with the code in nErrCode.
    EXPECT_GT(OpenFile("C:\\QL\\readme", &of, OF_EXIST), 0);
    EXPECT_STREQ(of.szPathName, "C:\\QL\\readme");
    EXPECT_EQ(OpenFile("C:\\QL\\missing", &of, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, ERROR_FILE_NOT_FOUND);
    // The host file is written in lower case. The bare upper-case name finds it, and szPathName
    // gives the full drive path in the caller's spelling.
    Write(SystemDir() / "arvn.drv", "");
    EXPECT_GT(OpenFile("ARVN.DRV", &of, OF_EXIST), 0) << "a bare name is looked for in the System folder";
    EXPECT_STREQ(of.szPathName, "C:\\WINDOWS\\SYSTEM\\ARVN.DRV");
}

} // namespace
} // namespace win32
