/*
 * Tests the module loader by registering module images in memory, putting image files for them
 * under the mapped Windows root, and then loading them either from a started test program or
 * directly from the test. SetUp registers four images. Three of them are reachable only through
 * installed files, so each test decides where those files go. Both library entry points count
 * their calls in one shared counter that SetUp clears, so tests can assert how often the loader
 * attached or detached. The search table runs each row against a freshly emptied root. The other
 * tests cover handles, reference counts, exports, version data, resources, linked libraries and
 * 16-bit thunks.
 */
#include "platform/win32/module.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/ansi.h"
#include "platform/win32/files.h"
#include "platform/win32/image.h"
#include "platform/win32/tests/program_fixture.h"
#include "platform/win32/thunk.h"

namespace win32 {
namespace {

using testing::ProgramTest;

// Totals for every library using CountingMain or RefusingMain together. A test that loads two
// libraries therefore sees the sum of both.
struct Calls {
    int attaches = 0;
    int detaches = 0;
};
// This is a global because entry points receive no pointer to test state. SetUp resets it before
// each test.
Calls libraryCalls;

// Counts by reason and always accepts. Any reason other than DLL_PROCESS_ATTACH is counted as a
// detach.
BOOL CountingMain(HINSTANCE, DWORD reason, void*)
{
    ++(reason == DLL_PROCESS_ATTACH ? libraryCalls.attaches : libraryCalls.detaches);
    return 1;
}

BOOL RefusingMain(HINSTANCE, DWORD reason, void*)
{
    ++(reason == DLL_PROCESS_ATTACH ? libraryCalls.attaches : libraryCalls.detaches);
    // Gives 0 only for the attach, which makes the loader fail the load with
    // ERROR_DLL_INIT_FAILED. Other reasons get a nonzero answer.
    return reason != DLL_PROCESS_ATTACH;
}

int First() { return 1; }
int Second() { return 2; }
// Casts any function pointer to FARPROC so it can be compared directly with what GetProcAddress
// returns.
template <typename F> FARPROC Proc(F f) { return reinterpret_cast<FARPROC>(f); }

// First takes its ordinal from its place in the table, which is 1. Second is given ordinal 5
// explicitly, so ordinal 2 reaches nothing, as OrdinalAndNameReachTheirExports checks.
const ModuleExport kExports[] = {{"First", Proc(&First)}, {"Second", Proc(&Second), 5}};

constexpr VersionString kStrings[] = {{"FileVersion", "4.10.01.0002"}, {"FileDescription", "Bibliothèque"}};
// Language 0x040C and code page 0x04E4. VersionResourceFromTheImageFile reads these back as the
// translation DWORD 0x04E4040C and as the key 040C04E4.
constexpr ImageVersion kVersion{0x040C, 0x04E4, kStrings};
// The bitmap bytes use an explicit-length string_view so the zero byte in the middle is kept. A
// plain C string would stop at it, leaving only one byte.
const ModuleResource kResources[] = {{RT_STRING, 7, "表示の設定", true}, {RT_BITMAP, 3, std::string_view("\x01\x00\x02", 3)}};

// LIBA.DLL is the only image here with version data and resources, so the version and resource
// tests install it.
const ModuleImage kLibrary = {"LIBA.DLL", &CountingMain, nullptr, kExports, {}, nullptr, {}, {}, &kVersion, kResources};
const ModuleImage kRefusing = {"REFUSE.DLL", &RefusingMain, nullptr, {}, {}};
// Shares CountingMain and the exports, but SetUp registers it without FromFile. The table's
// "registered without a file" row loads it with no file installed.
const ModuleImage kNoFile = {"NOFILE.DLL", &CountingMain, nullptr, kExports, {}};

// Order matters. LIBA.DLL attaches first and then REFUSE.DLL refuses, so the loader must detach
// LIBA again: 2 attaches and 1 detach.
const char* const kLinksRefusing[] = {"LIBA.DLL", "REFUSE.DLL"};
int LinkedMain(HINSTANCE, HINSTANCE, char*, int) { return 9; }
// A program image with no library entry point. Starting it must first load both linked libraries.
const ModuleImage kLinkedProgram = {"LINKED.EXE", nullptr, nullptr, {}, {}, &LinkedMain, kLinksRefusing};

class LoaderTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, because the loop in SearchOrderTable relies on its dir_ as
        // the Windows root.
        ProgramTest::SetUp();
        // Cleared here so counts from an earlier test never carry into this one.
        libraryCalls = {};
        RegisterModuleImage(kLibrary, ImageReach::FromFile);
        RegisterModuleImage(kRefusing, ImageReach::FromFile);
        RegisterModuleImage(kLinkedProgram, ImageReach::FromFile);
        // With no reach given, this image loads even though no file exists.
        RegisterModuleImage(kNoFile);
    }
    // Starts the test program in C:\APP with current folder C:\CUR, has it load name, and
    // gives what it recorded.
    std::string LoadFromProgram(const std::string& name)
    {
        // Installed on every call, because SearchOrderTable wipes the whole root between rows.
        EXPECT_TRUE(InstallTestProgram("C:\\APP\\TESTPROG.EXE"));
        std::filesystem::create_directories(MapWindowsPath("C:\\CUR").path);
        // The "load:" argument tells the test program which name to load. Start gives 0 when the
        // program started.
        EXPECT_EQ(Start("C:\\APP\\TESTPROG.EXE load:" + name, "C:\\CUR"), 0u);
        EXPECT_EQ(RunUntilAllEnded(1000), RunEnd::AllEnded);
        // Only the last line containing "load" counts. It is cut from that word onward, so the
        // process prefix drops out.
        const auto lines = RecordWith("load");
        const std::string last = lines.empty() ? "" : lines.back();
        const size_t at = last.rfind("load");
        // If nothing was recorded, lines is empty, last is "" and rfind gives npos. The result is
        // then "(nothing)", which no row expects, so a silent program fails the comparison.
        return at == std::string::npos ? "(nothing)" : last.substr(at);
    }
};

struct LoaderCase {
    const char* name;     // which fault the case catches
    std::vector<const char*> files; // where LIBA.DLL's image file is put
    const char* badFile;  // a file of the same name that is not an image
    const char* load;     // the name the program loads
    const char* expected; // what it records
};

TEST_F(LoaderTest, SearchOrderTable)
{
    // The pair rows fix the precedence: the program's folder beats System, and the current folder
    // beats Windows. The "Windows" row loads "liba.dll", and the recorded path keeps the name
    // exactly as it was given.
    const LoaderCase cases[] = {
        {"program's folder", {"C:\\APP\\LIBA.DLL"}, nullptr, "LIBA.DLL", "loaded C:\\APP\\LIBA.DLL"},
        {"current folder", {"C:\\CUR\\LIBA.DLL"}, nullptr, "LIBA.DLL", "loaded C:\\CUR\\LIBA.DLL"},
        {"System", {"C:\\WINDOWS\\SYSTEM\\LIBA.DLL"}, nullptr, "LIBA.DLL", "loaded C:\\WINDOWS\\SYSTEM\\LIBA.DLL"},
        {"Windows", {"C:\\WINDOWS\\LIBA.DLL"}, nullptr, "liba.dll", "loaded C:\\WINDOWS\\liba.dll"},
        {"program's folder before System", {"C:\\WINDOWS\\SYSTEM\\LIBA.DLL", "C:\\APP\\LIBA.DLL"}, nullptr,
         "LIBA.DLL", "loaded C:\\APP\\LIBA.DLL"},
        {"current folder before Windows", {"C:\\WINDOWS\\LIBA.DLL", "C:\\CUR\\LIBA.DLL"}, nullptr, "LIBA.DLL",
         "loaded C:\\CUR\\LIBA.DLL"},
        {"explicit path skips the search", {"C:\\APP\\LIBA.DLL", "C:\\ELSE\\LIBA.DLL"}, nullptr,
         "C:\\ELSE\\LIBA.DLL", "loaded C:\\ELSE\\LIBA.DLL"},
        {"no extension gets .DLL", {"C:\\WINDOWS\\SYSTEM\\LIBA.DLL"}, nullptr, "LIBA",
         "loaded C:\\WINDOWS\\SYSTEM\\LIBA.DLL"},
        {"missing", {}, nullptr, "LIBA.DLL", "load failed 126"},
        {"missing at an explicit path", {"C:\\APP\\LIBA.DLL"}, nullptr, "C:\\ELSE\\LIBA.DLL", "load failed 126"},
        {"not an image", {}, "C:\\WINDOWS\\SYSTEM\\LIBA.DLL", "LIBA.DLL", "load failed 11"},
        {"a bad file found first hides a good one", {"C:\\WINDOWS\\LIBA.DLL"}, "C:\\APP\\LIBA.DLL", "LIBA.DLL",
         "load failed 11"},
        {"registered without a file", {}, nullptr, "NOFILE.DLL", "loaded C:\\WINDOWS\\SYSTEM\\NOFILE.DLL"},
        {"a program is no library", {}, nullptr, "C:\\APP\\TESTPROG.EXE", "load failed 193"},
    };
    for (const LoaderCase& c : cases) {
        // Names the current row in any failure message from the assertions below.
        SCOPED_TRACE(c.name);
        for (const char* file : c.files)
            ASSERT_TRUE(InstallImageFile(kLibrary, file));
        // Writes a same-named file that the loader does not accept as an image. In the "found
        // first" row it sits in C:\APP, so the search stops there and never reaches the good file
        // in C:\WINDOWS.
        if (c.badFile)
            WriteWindowsFile(c.badFile, "MZ\x90\x00 not ours");
        EXPECT_EQ(LoadFromProgram(c.load), c.expected);
        // Programs are reset and the root is emptied and mapped again, so files from one row
        // cannot be found by the next.
        detail::ResetPrograms();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        SetWindowsRoot(dir_);
    }
}

TEST_F(LoaderTest, AttachRefusedLeavesNoDetach)
{
    // Loaded directly from the test, with no program started.
    ASSERT_TRUE(InstallImageFile(kRefusing, "C:\\WINDOWS\\SYSTEM\\REFUSE.DLL"));
    EXPECT_EQ(LoadLibrary("REFUSE.DLL"), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
    // One attach and no detach: a library that refused to attach is not detached. It also leaves
    // no handle and no open file behind.
    EXPECT_EQ(libraryCalls.attaches, 1);
    EXPECT_EQ(libraryCalls.detaches, 0);
    EXPECT_EQ(GetModuleHandle("REFUSE.DLL"), 0u);
    EXPECT_FALSE(IsFileInUse(MapWindowsPath("C:\\WINDOWS\\SYSTEM\\REFUSE.DLL").path));
}

TEST_F(LoaderTest, OrdinalAndNameReachTheirExports)
{
    ASSERT_TRUE(InstallImageFile(kLibrary, "C:\\WINDOWS\\SYSTEM\\LIBA.DLL"));
    const HMODULE module = LoadLibrary("LIBA.DLL");
    ASSERT_NE(module, 0u);
    // MAKEINTRESOURCE turns the ordinal into a pointer-sized value, so the same call serves both
    // lookup by ordinal and lookup by name.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(1)), Proc(&First));
    EXPECT_EQ(GetProcAddress(module, "First"), Proc(&First));
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(5)), Proc(&Second)) << "an ordinal given in the table";
    // Once the table gives Second ordinal 5, its place in the table (2) no longer reaches it.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(2)), nullptr) << "the table's place does not count then";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(module, "first"), nullptr) << "export names match exactly";
    // A value that was never returned by LoadLibrary is not a module.
    EXPECT_EQ(GetProcAddress(0x1234, "First"), nullptr);
    FreeLibrary(module);
}

TEST_F(LoaderTest, ReferenceCountsAcrossLoadAndFree)
{
    ASSERT_TRUE(InstallImageFile(kLibrary, "C:\\WINDOWS\\SYSTEM\\LIBA.DLL"));
    const auto file = MapWindowsPath("C:\\WINDOWS\\SYSTEM\\LIBA.DLL").path;
    const HMODULE first = LoadLibrary("LIBA.DLL");
    // A full path to the same file gives the same handle, raises the reference count to 2, and
    // does not call the entry point a second time.
    const HMODULE second = LoadLibrary("C:\\WINDOWS\\SYSTEM\\LIBA.DLL");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(libraryCalls.attaches, 1);
    EXPECT_TRUE(IsFileInUse(file)) << "a loaded image is in use";
    // The handle is also found by the base name without extension and in any letter case.
    EXPECT_EQ(GetModuleHandle("liba"), first);
    EXPECT_EQ(GetModuleHandle("C:\\WINDOWS\\SYSTEM\\LIBA.DLL"), first);
    char path[MAX_PATH];
    // The return value is the copied length without the terminator.
    EXPECT_EQ(GetModuleFileName(first, path, sizeof path), std::strlen("C:\\WINDOWS\\SYSTEM\\LIBA.DLL"));
    EXPECT_STREQ(path, "C:\\WINDOWS\\SYSTEM\\LIBA.DLL");
    char small[8];
    // With 8 bytes, 7 characters fit plus the terminator, so the answer is 7 and the text is
    // "C:\WIND".
    EXPECT_EQ(GetModuleFileName(first, small, sizeof small), 7u);
    EXPECT_STREQ(small, "C:\\WIND");

    // Tracing the count from 2: the first free leaves 1, so the module stays usable. The second
    // free reaches 0, detaches and releases the file. A third free fails.
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(libraryCalls.detaches, 0) << "one reference is left";
    EXPECT_NE(GetProcAddress(first, "First"), nullptr);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(libraryCalls.detaches, 1);
    EXPECT_FALSE(IsFileInUse(file));
    EXPECT_EQ(GetProcAddress(first, "First"), nullptr);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandle("LIBA.DLL"), 0u);
}

TEST_F(LoaderTest, LinkedLibraryRefusingKeepsTheProgramFromStarting)
{
    ASSERT_TRUE(InstallImageFile(kLibrary, "C:\\WINDOWS\\SYSTEM\\LIBA.DLL"));
    ASSERT_TRUE(InstallImageFile(kRefusing, "C:\\WINDOWS\\SYSTEM\\REFUSE.DLL"));
    ASSERT_TRUE(InstallImageFile(kLinkedProgram, "C:\\WINDOWS\\LINKED.EXE"));
    // The program is started by its bare name and is found in C:\WINDOWS.
    EXPECT_EQ(Start("LINKED"), DWORD(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(LastStartFailure(), "REFUSE.DLL: a linked library refused to attach");
    // LIBA.DLL attached and REFUSE.DLL refused, which makes 2 attaches. Only LIBA is detached
    // again, which makes 1 detach.
    EXPECT_EQ(libraryCalls.attaches, 2);
    EXPECT_EQ(libraryCalls.detaches, 1) << "the library that did attach is detached again";
    EXPECT_FALSE(ProgramsRunning());
    ASSERT_EQ(RecordWith("not started").size(), 1u);
    EXPECT_NE(RecordWith("not started")[0].find("REFUSE.DLL"), std::string::npos);
    EXPECT_TRUE(RecordWith(" start ").empty());

    // LIBA.DLL stays installed, so only the refusing library is now missing, and it is named in
    // the failure.
    std::filesystem::remove(MapWindowsPath("C:\\WINDOWS\\SYSTEM\\REFUSE.DLL").path);
    EXPECT_EQ(Start("LINKED"), DWORD(ERROR_DLL_NOT_FOUND));
    EXPECT_EQ(LastStartFailure(), "REFUSE.DLL: a linked library was not found");
}

TEST_F(LoaderTest, VersionResourceFromTheImageFile)
{
    ASSERT_TRUE(InstallImageFile(kLibrary, "C:\\WINDOWS\\SYSTEM\\LIBA.DLL"));
    // Preset to a nonzero value to show that the call writes 0 into it.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSize("C:\\WINDOWS\\SYSTEM\\LIBA.DLL", &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    // A buffer one byte short of the reported size is refused.
    EXPECT_FALSE(GetFileVersionInfo("C:\\WINDOWS\\SYSTEM\\LIBA.DLL", 0, size - 1, block.data()));
    ASSERT_TRUE(GetFileVersionInfo("C:\\WINDOWS\\SYSTEM\\LIBA.DLL", 0, size, block.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    DWORD translation;
    std::memcpy(&translation, value, 4);
    // The language 0x040C is in the low word and the code page 0x04E4 in the high word.
    EXPECT_EQ(translation, 0x04E4040Cu);

    ASSERT_TRUE(VerQueryValue(block.data(), "\\StringFileInfo\\040C04E4\\FileVersion", &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), "4.10.01.0002");
    // 12 characters plus the terminator.
    EXPECT_EQ(length, 13u);
    // The hex key is also matched in lower case.
    ASSERT_TRUE(VerQueryValue(block.data(), "\\StringFileInfo\\040c04e4\\FileDescription", &value, &length));
    // Stored in the image as ANSI, so it must be converted to UTF-8 before comparing.
    EXPECT_EQ(AnsiToUtf8(static_cast<const char*>(value)), "Bibliothèque") << "ANSI in the file";
    EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\040904E4\\FileVersion", &value, &length))
        << "another translation";
    EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\040C04E4\\ProductName", &value, &length));

    // A text file in place of an image gives size 0 with ERROR_BAD_FORMAT. A missing file gives
    // ERROR_FILE_NOT_FOUND instead.
    WriteWindowsFile("C:\\WINDOWS\\PLAIN.TXT", "ARVN-IMAGE 2\r\nmodule=LIBA.DLL\r\n");
    EXPECT_EQ(GetFileVersionInfoSize("C:\\WINDOWS\\PLAIN.TXT", &handle), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_FORMAT));
    EXPECT_EQ(GetFileVersionInfoSize("C:\\WINDOWS\\NONE.DLL", &handle), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(LoaderTest, ResourcesByModuleTypeAndId)
{
    ASSERT_TRUE(InstallImageFile(kLibrary, "C:\\WINDOWS\\SYSTEM\\LIBA.DLL"));
    const HMODULE module = LoadLibrary("LIBA.DLL");
    const auto bitmap = LoadModuleResource(module, RT_BITMAP, 3);
    ASSERT_TRUE(bitmap);
    // All three bytes come back, including the middle zero.
    EXPECT_EQ(std::vector<BYTE>(bitmap->begin(), bitmap->end()), (std::vector<BYTE>{1, 0, 2}));
    // Id 7 exists only as RT_STRING, so asking for a bitmap with that id fails.
    EXPECT_FALSE(LoadModuleResource(module, RT_BITMAP, 7));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NOT_FOUND));
    // One past a valid handle is not a module.
    EXPECT_FALSE(LoadModuleResource(module + 1, RT_STRING, 7));

    // Under the Japanese code page, each of the five characters takes two bytes, giving a length
    // of 10.
    SetAnsiCodePage(CodePage::Japanese);
    char text[32];
    const int length = LoadString(module, 7, text, sizeof text);
    EXPECT_EQ(length, 10) << "five double-byte characters";
    EXPECT_EQ(AnsiToUtf8(text), "表示の設定");
    char small[4];
    // With a 4-byte buffer, 3 bytes fit before the terminator, and the answer is 3.
    EXPECT_EQ(LoadString(module, 7, small, sizeof small), 3);
    // Restored so that later tests run under the Western code page again.
    SetAnsiCodePage(CodePage::Western);
    FreeLibrary(module);
}

TEST_F(LoaderTest, ThunkConnectsOnlyToARegisteredStandIn)
{
    // The block that ThunkConnect32 connects and CallThunk16 later calls through.
    char data[16] = "LS01LB01";
    EXPECT_FALSE(ThunkConnect32(data, "thk_ThunkData16", "QLBRG16.DLL", "QLBRG32.DLL", 0x10000000, 1))
        << "nothing registered";
    DWORD seen = 0;
    // Records the slot it was called with. With no arguments it answers 0x55, otherwise the first
    // argument plus 1.
    RegisterThunk16Module({"QLBRG16.DLL", "thk_ThunkData16", [&](DWORD slot, std::span<const DWORD> args) {
                               seen = slot;
                               return args.empty() ? 0x55u : args[0] + 1;
                           }});
    // The module matches, but the symbol name does not.
    EXPECT_FALSE(ThunkConnect32(data, "thk_Other16", "QLBRG16.DLL", "QLBRG32.DLL", 0x10000000, 1));
    // The failure is matched to the module name regardless of letter case, and it lasts for one
    // call only, so the connect after it succeeds.
    FailThunkConnect("qlbrg16.dll", 1);
    EXPECT_FALSE(ThunkConnect32(data, "thk_ThunkData16", "QLBRG16.DLL", "QLBRG32.DLL", 0x10000000, 1))
        << "an injected failure";
    ASSERT_TRUE(ThunkConnect32(data, "thk_ThunkData16", "QLBRG16.DLL", "QLBRG32.DLL", 0x10000000, 1));
    EXPECT_EQ(CallThunk16(data, 0, {}), 0x55u);
    const DWORD args[] = {41};
    // Slot 3 with argument 41 gives 41 + 1 = 42.
    EXPECT_EQ(CallThunk16(data, 3, args), 42u);
    EXPECT_EQ(seen, 3u);
    // The last argument 0 disconnects. After that, calls through the block answer 0.
    EXPECT_TRUE(ThunkConnect32(data, "thk_ThunkData16", "QLBRG16.DLL", "QLBRG32.DLL", 0x10000000, 0));
    EXPECT_EQ(CallThunk16(data, 0, {}), 0u) << "disconnected";
    // Unregistered so later tests start with nothing registered.
    UnregisterThunk16Module("QLBRG16.DLL");
}

} // namespace
} // namespace win32
