/*
 * Tests two parts of the simulated Windows layer. The first is the shell-link COM object, driven
 * through its C-style vtables to save, load and read back .LNK files. The second is the REGEDIT
 * program, run as a process that imports .REG files into the registry. ShellLinkTest matches every
 * CoInitialize it makes in TearDown and then checks that no link object is still alive, so each
 * test must release every interface it obtains. RegistryEditorTest empties the registry around
 * each test and installs the editor before any test runs.
 */
#include "platform/win32/shelllink.h"

#include <gtest/gtest.h>

#include "platform/win32/files.h"
#include "platform/win32/regedit.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/program_fixture.h"

namespace win32 {
namespace {

using testing::ProgramTest;

class ShellLinkTest : public ProgramTest {
protected:
    void TearDown() override
    {
        // Each successful CoInitialize, including an S_FALSE repeat, is matched by one
        // CoUninitialize, and the live-link check runs only after that.
        while (initialised_-- > 0)
            CoUninitialize();
        EXPECT_EQ(LiveShellLinks(), 0) << "every link object was released";
        ProgramTest::TearDown();
    }
    IShellLink* NewLink()
    {
        // COM is initialised once per link, so a test that makes two links initialises it twice
        // and TearDown undoes both.
        if (SUCCEEDED(CoInitialize(nullptr)))
            ++initialised_;
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLink, &object), S_OK);
        return static_cast<IShellLink*>(object);
    }
    static IPersistFile* FileOf(IShellLink* link)
    {
        void* object = nullptr;
        // The returned interface holds its own reference, which the caller must Release before
        // TearDown counts live links.
        EXPECT_EQ(link->lpVtbl->QueryInterface(link, IID_IPersistFile, &object), S_OK);
        return static_cast<IPersistFile*>(object);
    }
    int initialised_ = 0;
};

TEST_F(ShellLinkTest, ALinkSavedThroughPersistFileReadsBackAsItsCommandLine)
{
    WriteWindowsFile("C:\\Program Files\\Tool\\TOOL.EXE", "");
    IShellLink* link = NewLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->lpVtbl->SetPath(link, "C:\\Program Files\\Tool\\TOOL.EXE"), S_OK);
    EXPECT_EQ(link->lpVtbl->SetArguments(link, "/quiet"), S_OK);
    EXPECT_EQ(link->lpVtbl->SetIconLocation(link, "C:\\Program Files\\Tool\\TOOL.EXE", 2), S_OK);
    // The rejected SetPath leaves the earlier path in place, as the read-back below shows.
    EXPECT_EQ(link->lpVtbl->SetPath(link, "C:\\TWO\r\nLINES"), E_INVALIDARG) << "a line break would end the field";
    IPersistFile* file = FileOf(link);
    EXPECT_EQ(file->lpVtbl->Save(file, "C:\\WINDOWS\\Desktop\\Tool.LNK", 1), S_OK);
    EXPECT_EQ(file->lpVtbl->Save(file, "C:\\WINDOWS\\NOWHERE\\Tool.LNK", 1), STG_E_PATHNOTFOUND);
    EXPECT_EQ(file->lpVtbl->Save(file, "D:\\Tool.LNK", 1), STG_E_PATHNOTFOUND);
    // Both interfaces share one reference count. Releasing the file leaves 1 for the original link
    // reference, and releasing the link brings it to 0, which ends the object.
    EXPECT_EQ(file->lpVtbl->Release(file), 1u);
    EXPECT_EQ(link->lpVtbl->Release(link), 0u);

    // ReadShellLink works on host paths, so the Windows path is mapped into the root first.
    const auto read = ReadShellLink(MapWindowsPath("C:\\WINDOWS\\Desktop\\Tool.LNK").path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, "C:\\Program Files\\Tool\\TOOL.EXE");
    EXPECT_EQ(read->iconFile, "C:\\Program Files\\Tool\\TOOL.EXE");
    EXPECT_EQ(read->iconIndex, 2);
    // The target is quoted because it contains a space, and the arguments follow after a single
    // space.
    EXPECT_EQ(ShellLinkCommandLine(*read), "\"C:\\Program Files\\Tool\\TOOL.EXE\" /quiet");

    IShellLink* again = NewLink();
    IPersistFile* loader = FileOf(again);
    EXPECT_EQ(loader->lpVtbl->Load(loader, "C:\\WINDOWS\\Desktop\\Tool.LNK", 0), S_OK);
    char path[MAX_PATH] = "";
    EXPECT_EQ(again->lpVtbl->GetPath(again, path, sizeof path), S_OK);
    EXPECT_STREQ(path, "C:\\Program Files\\Tool\\TOOL.EXE");
    char cut[8] = "";
    // A size of 4 fits three characters and the terminator, and the cut still returns S_OK.
    EXPECT_EQ(again->lpVtbl->GetArguments(again, cut, 4), S_OK);
    EXPECT_STREQ(cut, "/qu") << "cut to the buffer";
    EXPECT_EQ(loader->lpVtbl->Load(loader, "C:\\WINDOWS\\Desktop\\None.LNK", 0), STG_E_FILENOTFOUND);
    loader->lpVtbl->Release(loader);
    again->lpVtbl->Release(again);
}

TEST_F(ShellLinkTest, CreationNeedsComAndServesOnlyTheShellLinkClass)
{
    // The pointer starts non-null to prove that a failed creation clears it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLink, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // Both calls succeeded, so TearDown must call CoUninitialize twice.
    initialised_ = 2;
    // Passing IID_IUnknown as the class id asks for a class that is not registered.
    EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLink, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(LiveShellLinks(), 0) << "a refused interface leaves no object behind";
}

TEST_F(ShellLinkTest, AFileThatIsNoLinkOfOursIsNotRead)
{
    // A file with other leading bytes, a file with the right first line followed only by an
    // unrecognised field, and a missing file all read as no link.
    WriteWindowsFile("C:\\A.LNK", "L\0\0\0binary");
    WriteWindowsFile("C:\\B.LNK", "ARVN shell link 1\r\ncolour=red\r\n");
    EXPECT_FALSE(ReadShellLink(MapWindowsPath("C:\\A.LNK").path));
    EXPECT_FALSE(ReadShellLink(MapWindowsPath("C:\\B.LNK").path));
    EXPECT_FALSE(ReadShellLink(MapWindowsPath("C:\\C.LNK").path));
}

class RegistryEditorTest : public ProgramTest {
protected:
    // The registry is emptied before the editor is installed, so the test starts from only what
    // installation adds.
    void SetUp() override
    {
        ProgramTest::SetUp();
        TheRegistry().Clear();
        ASSERT_TRUE(InstallRegistryEditor());
    }
    void TearDown() override
    {
        TheRegistry().Clear();
        ProgramTest::TearDown();
    }
    // Reads a string value under HKEY_LOCAL_MACHINE into a 256-byte buffer. The two marker strings
    // let a failure message tell a missing key from a missing value.
    static std::string Value(const char* path, const char* name)
    {
        HKEY key{};
        if (RegOpenKey(HKEY_LOCAL_MACHINE, path, &key) != ERROR_SUCCESS)
            return "(no key)";
        char data[256] = "";
        DWORD size = sizeof data;
        const LONG rc = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? data : "(no value)";
    }
    static void Run(const std::string& commandLine)
    {
        // These are ASSERTs inside a helper, so a failure leaves only the helper and the caller's
        // later checks still run.
        ASSERT_EQ(Start(commandLine), 0u);
        ASSERT_EQ(RunUntilAllEnded(10000), RunEnd::AllEnded);
    }
};

TEST_F(RegistryEditorTest, ImportsAFileAndRefusesAMalformedOneWithoutChangingAnything)
{
    WriteWindowsFile("C:\\QL\\QL.REG", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\3Rozed\\Display]\r\n"
                                       "\"Gamma\"=\"1.0\"\r\n");
    Run("REGEDIT /s C:\\QL\\QL.REG");
    EXPECT_EQ(Value("SOFTWARE\\3Rozed\\Display", "Gamma"), "1.0");
    EXPECT_EQ(RecordWith("regedit imported C:\\QL\\QL.REG").size(), 1u);

    WriteWindowsFile("C:\\QL\\BAD.REG", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\3Rozed\\Display]\r\n"
                                        "\"Gamma\"=\"2.0\"\r\n\"Broken\r\n");
    Run("REGEDIT \"C:\\QL\\BAD.REG\"");
    EXPECT_EQ(Value("SOFTWARE\\3Rozed\\Display", "Gamma"), "1.0") << "a refused file changes nothing";
    const auto refused = RecordWith("regedit refused C:\\QL\\BAD.REG: BAD.REG: line 5");
    // On failure, the last process record line is printed to show what was logged instead.
    EXPECT_EQ(refused.size(), 1u) << (ProcessRecord().empty() ? "" : ProcessRecord().back());

    // A missing file is refused with its own record line.
    Run("REGEDIT C:\\QL\\NONE.REG");
    EXPECT_EQ(RecordWith("regedit refused C:\\QL\\NONE.REG").size(), 1u);
}

} // namespace
} // namespace win32
