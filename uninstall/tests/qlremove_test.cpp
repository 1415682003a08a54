/*
 * Tests QlRemoveMain against a fresh root that SetUp fills with an installed product plus
 * everything setup adds: a file list, an uninstall entry, start-up entries, shortcuts and ini
 * words. Each test then runs the remover with a command line and checks host files, registry keys,
 * ini values and wininit.ini. Message boxes are answered ahead of time by their text through
 * AnswerMessageBox, and a "/X" line runs without them. The last test instead installs the program
 * image and starts it through sim::RunInRoot, as Windows would. TearDown forgets the root and its
 * programs, so every test starts from SetUp's state.
 */
#include "uninstall/qlremove.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/dialog.h"
#include "platform/win32/files.h"
#include "platform/win32/image.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/boxes_fail_tests.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "sim/tests/root_reset.h"

namespace {

namespace fs = std::filesystem;
using win32::HKEY_CLASSES_ROOT;
using win32::HKEY_LOCAL_MACHINE;

// The product key; SetUp writes its Installation and FileList subkeys, and removal must delete the
// whole parent key.
constexpr const char* kProduct = "SOFTWARE\\TORVANE\\Quillon";
constexpr const char* kUninstallEntry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillon";
// Holds one product value and one unrelated value; only the product's value may go.
constexpr const char* kRunServices = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr const char* kControlsDisplay = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display";
// Asserted present before the silent run and absent after it.
constexpr const char* kClassNode = "System\\CurrentControlSet\\Services\\Class\\Display\\QL";

class QlRemoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own folder, so roots never share files or registry state.
        dir_ = win32::testing::FreshTestFolder("arvn-qlremove");
        sim::NewRootOptions options;
        options.user = "Ann";
        // CreateRoot and InstallProduct report errors as strings, so an empty string means
        // success.
        ASSERT_EQ(sim::CreateRoot(dir_ / "root", options), "");
        win32::SetWindowsRoot(dir_ / "root");
        // The root is set before the registry is loaded from it, and both come before
        // InstallProduct and the values written below.
        ASSERT_TRUE(win32::RegistryLoadFromRoot());
        ASSERT_EQ(sim::InstallProduct(), "");
        // What setup adds beside the fixture: the file list, the uninstall entry, start-up
        // entries, shortcuts and ini words.
        files_ = {std::string("C:\\WINDOWS\\SYSTEM\\") + sim::kProductDriverFile, "C:\\QL\\QLPROPS.HLP",
                  "C:\\WINDOWS\\SYSTEM\\ddraw.dll"};
        // The .GID file is not in the file list, yet the silent test expects it gone beside the
        // listed .HLP. The listed ddraw.dll is expected to stay.
        WriteFile("C:\\QL\\QLPROPS.HLP", "help");
        WriteFile("C:\\QL\\QLPROPS.GID", "index");
        WriteFile("C:\\WINDOWS\\SYSTEM\\ddraw.dll", "dd");
        SetFileList(files_);
        SetString(std::string(kProduct) + "\\Installation", "QLInit", "qlboot.exe");
        // A path relative to the Windows folder that leads to the root user's profile, where the
        // shortcuts below are placed.
        SetString(std::string(kProduct) + "\\Installation", "CurrentUser", "Profiles\\Ann\\");
        SetString(std::string(kProduct) + "\\Installation", "SubAccelerators", "3D Accelerators");
        SetString(kUninstallEntry, "UninstallString", "C:\\WINDOWS\\QLREMOVE.EXE Quillon");
        SetString(kRunServices, "QLBOOT", "C:\\QL\\qlboot.exe");
        SetString(kRunServices, "Other", "other.exe");
        // The load line holds the product's program and another one; only "other.exe" must remain.
        win32::WriteProfileString("windows", "load", "C:\\QL\\qlboot.exe other.exe");
        // One section belongs to the product and one does not; removal must empty only the first.
        WriteFile("C:\\WINDOWS\\torvane.ini", "[Quillon]\r\nA=1\r\n[Keep]\r\nB=2\r\n");
        fs::create_directories(Host("C:\\WINDOWS\\Profiles\\Ann\\Start Menu\\Programs\\Quillon"));
        WriteFile("C:\\WINDOWS\\Profiles\\Ann\\Start Menu\\Programs\\Quillon\\Tool.LNK", "link");
        WriteFile("C:\\WINDOWS\\Profiles\\Ann\\Desktop\\Quillon.LNK", "link");
    }
    void TearDown() override { sim::testing::ForgetRootAndPrograms(dir_); }

    // Writes File0 to FileN-1 and then FileCounter. Three files give File0, File1, File2 and
    // FileCounter "3". A later call with two entries overwrites File0 and File1 and sets the
    // counter to "2", but SetUp's File2 value stays in the key.
    void SetFileList(const std::vector<std::string>& files)
    {
        const std::string list = std::string(kProduct) + "\\FileList";
        for (size_t i = 0; i < files.size(); ++i)
            SetString(list, ("File" + std::to_string(i)).c_str(), files[i]);
        SetString(std::string(kProduct) + "\\Installation", "FileCounter", std::to_string(files.size()));
    }
    // RegCreateKey opens the key or creates it, and the size includes the terminating NUL. An
    // ASSERT failure here ends only this helper, not the calling test.
    static void SetString(const std::string& path, const char* name, const std::string& value)
    {
        win32::HKEY key{};
        ASSERT_EQ(win32::RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), &key), win32::ERROR_SUCCESS);
        win32::RegSetValueEx(key, name, 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(value.c_str()),
                             win32::DWORD(value.size() + 1));
        win32::RegCloseKey(key);
    }
    static bool KeyExists(win32::HKEY root, const std::string& path)
    {
        win32::HKEY key{};
        if (win32::RegOpenKey(root, path.c_str(), &key) != win32::ERROR_SUCCESS)
            return false;
        win32::RegCloseKey(key);
        return true;
    }
    static bool ValueExists(const char* path, const char* name)
    {
        win32::HKEY key{};
        if (win32::RegOpenKey(HKEY_LOCAL_MACHINE, path, &key) != win32::ERROR_SUCCESS)
            return false;
        // Null buffers ask only whether the value is there, not what it holds.
        const bool found = win32::RegQueryValueEx(key, name, nullptr, nullptr, nullptr, nullptr) == win32::ERROR_SUCCESS;
        win32::RegCloseKey(key);
        return found;
    }
    // Maps a Windows path in the current root to its file on the host.
    static fs::path Host(const std::string& windowsPath) { return win32::MapWindowsPath(windowsPath).path; }
    static bool Exists(const std::string& windowsPath) { return fs::exists(Host(windowsPath)); }
    static void WriteFile(const std::string& windowsPath, const std::string& text)
    {
        fs::create_directories(Host(windowsPath).parent_path());
        // Binary mode keeps "\r\n" exactly as written, so ReadFile comparisons see the same bytes.
        std::ofstream(Host(windowsPath), std::ios::binary) << text;
    }
    static std::string ReadFile(const std::string& windowsPath)
    {
        std::ifstream in(Host(windowsPath), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string Ini(const char* file, const char* section, const char* key)
    {
        char value[256];
        // The "" default makes a missing key or section read as an empty string.
        win32::GetPrivateProfileString(section, key, "", value, sizeof value, file);
        return value;
    }

    fs::path dir_;
    std::vector<std::string> files_;
};

// A full silent run: listed and companion files, shortcuts, product registry keys and start-up
// entries go, while unrelated entries stay.
TEST_F(QlRemoveTest, SilentRemovalLeavesNothingOfTheProductAndRestoresTheStandardDriver)
{
    ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClassNode));
    EXPECT_EQ(QlRemoveMain("/X Quillon"), QLREMOVE_DONE);

    EXPECT_FALSE(Exists(files_[0]));
    EXPECT_FALSE(Exists("C:\\QL\\QLPROPS.HLP"));
    EXPECT_FALSE(Exists("C:\\QL\\QLPROPS.GID"));
    EXPECT_TRUE(Exists("C:\\WINDOWS\\SYSTEM\\ddraw.dll")); // Windows' own, though listed
    EXPECT_FALSE(Exists("C:\\WINDOWS\\Profiles\\Ann\\Start Menu\\Programs\\Quillon"));
    EXPECT_FALSE(Exists("C:\\WINDOWS\\Profiles\\Ann\\Desktop\\Quillon.LNK"));

    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\TORVANE"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClassNode));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kControlsDisplay)); // nothing else was registered there
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::string("CLSID\\") + sim::kPropsHandlerClsid));
    EXPECT_FALSE(ValueExists(kRunServices, "QLBOOT"));
    EXPECT_TRUE(ValueExists(kRunServices, "Other"));

    // The display driver entries are set back to the standard VGA values.
    EXPECT_EQ(Ini("SYSTEM.INI", "boot", "display.drv"), "vga.drv");
    EXPECT_EQ(Ini("SYSTEM.INI", "boot.description", "display.drv"), "VGA");
    EXPECT_EQ(Ini("SYSTEM.INI", "386Enh", "display"), "*vdd");
    char load[256];
    win32::GetProfileString("windows", "load", "", load, sizeof load);
    EXPECT_STREQ(load, "other.exe");
    EXPECT_EQ(Ini("torvane.ini", "Quillon", "A"), "");
    EXPECT_EQ(Ini("torvane.ini", "Keep", "B"), "2");
    // No file was in use, so no rename schedule is written.
    EXPECT_FALSE(Exists("C:\\WINDOWS\\wininit.ini"));
}

// A second handler registered under kHandlersKey keeps that key alive; only the product's subkey
// is removed. The lowercase "/x" is also taken as the silent switch.
TEST_F(QlRemoveTest, AnotherHandlerKeepsTheControlsFolderKeys)
{
    SetString(std::string(sim::kHandlersKey) + "\\Other", "", "{00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(QlRemoveMain("/x Quillon"), QLREMOVE_DONE);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::string(sim::kHandlersKey) + "\\Other"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(sim::kHandlersKey) + "\\Quillon"));
}

TEST_F(QlRemoveTest, FilesInUseAreScheduledAndAnExistingScheduleIsAppendedTo)
{
    const std::string held = std::string("C:\\WINDOWS\\SYSTEM\\") + sim::kProductDriverFile;
    ASSERT_TRUE(win32::MarkFileInUse(held));
    ASSERT_TRUE(win32::MarkFileInUse("C:\\QL\\QLPROPS.HLP"));
    EXPECT_EQ(QlRemoveMain("/X Quillon"), QLREMOVE_DONE);
    // Files in use stay on disk and are listed as NUL= lines in file-list order, joined by CRLF
    // with no trailing CRLF, under a single [rename] section that did not exist before.
    EXPECT_EQ(ReadFile("C:\\WINDOWS\\wininit.ini"), "[rename]\r\nNUL=" + held + "\r\nNUL=C:\\QL\\QLPROPS.HLP");
    // Released at the end of the test, after the check.
    win32::ReleaseFileInUse(held);
    win32::ReleaseFileInUse("C:\\QL\\QLPROPS.HLP");
}

TEST_F(QlRemoveTest, AnExistingScheduleGetsNoSecondSection)
{
    WriteFile("C:\\WINDOWS\\wininit.ini", "[rename]\r\nNUL=C:\\OLD.DLL");
    ASSERT_TRUE(win32::MarkFileInUse("C:\\QL\\QLPROPS.HLP"));
    EXPECT_EQ(QlRemoveMain("/X Quillon"), QLREMOVE_DONE);
    // New lines go after the existing last line with a CRLF between them, and no second [rename]
    // header is added.
    EXPECT_EQ(ReadFile("C:\\WINDOWS\\wininit.ini"), "[rename]\r\nNUL=C:\\OLD.DLL\r\nNUL=C:\\QL\\QLPROPS.HLP");
    win32::ReleaseFileInUse("C:\\QL\\QLPROPS.HLP");
}

// Every listed path and installation value here points outside the product's own places: another
// folder, a subfolder, ".." steps, a root DestDir and a bare parent path. Each of them must leave
// the files and keys there untouched.
TEST_F(QlRemoveTest, ValuesPointingElsewhereDeleteNothingThere)
{
    WriteFile("C:\\KEEP\\MINE.TXT", "mine");
    WriteFile("C:\\KEEP\\HELP.GID", "mine");
    WriteFile("C:\\WINDOWS\\SYSTEM\\SUB\\X.DLL", "mine");
    WriteFile("C:\\WINDOWS\\Profiles\\Ann\\Start Menu\\Programs\\Accessories\\A.LNK", "mine");
    // The third entry climbs out of SYSTEM with ".." to reach the same file as the first.
    SetFileList({"C:\\KEEP\\MINE.TXT", "C:\\WINDOWS\\SYSTEM\\SUB\\X.DLL", "C:\\WINDOWS\\SYSTEM\\..\\..\\KEEP\\MINE.TXT"});
    const std::string installation = std::string(kProduct) + "\\Installation";
    // A key created only so the test can check that it survives the run.
    SetString("Enum\\Root\\KEEP", "", "");
    SetString(installation, "DestDir", "C:\\");
    SetString(installation, "DisplayNode", "..\\..\\Display");
    SetString(installation, "HardwareID", "PCI\\..\\..\\Root");
    SetString(installation, "SubAccelerators", "Display");
    SetString(installation, "CurrentUser", "..\\");
    EXPECT_EQ(QlRemoveMain("/X Quillon"), QLREMOVE_DONE);
    EXPECT_TRUE(Exists("C:\\KEEP\\MINE.TXT"));
    // Not in the list; with DestDir "C:\" this .GID file must survive.
    EXPECT_TRUE(Exists("C:\\KEEP\\HELP.GID"));
    EXPECT_TRUE(Exists("C:\\WINDOWS\\SYSTEM\\SUB\\X.DLL"));
    EXPECT_TRUE(Exists("C:\\WINDOWS\\Profiles\\Ann\\Start Menu\\Programs\\Accessories\\A.LNK"));
    // Survives even though DisplayNode climbs with ".." and SubAccelerators names "Display".
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\Display"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Enum\\Root\\KEEP"));
}

TEST_F(QlRemoveTest, AGroupNameThatIsNotAPlainNameEndsAsAMissingKey)
{
    // Each line holds "..", a backslash or a drive colon, so each ends as a missing key and
    // nothing is removed.
    for (const char* line : {"/X ..\\Quillon", "/X Quillon\\..\\..", "/X C:Quillon"}) {
        EXPECT_EQ(QlRemoveMain(line), QLREMOVE_NO_KEY) << line;
    }
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kProduct));
    EXPECT_TRUE(Exists("C:\\WINDOWS\\Profiles\\Ann\\Start Menu\\Programs\\Quillon\\Tool.LNK"));
}

TEST_F(QlRemoveTest, MissingNameOrKeyShowsItsMessageUnlessSilent)
{
    struct Case {
        const char* line;
        int code;
        const char* message;
    };
    // The second message shows the key the remover looked for, the product's parent key plus the
    // group name: "Other" gives SOFTWARE\TORVANE\Other.
    const Case cases[] = {
        {"", QLREMOVE_NO_NAME, "Uninstalation  Add/Remove Programs in Control Panel"},
        {"Other", QLREMOVE_NO_KEY,
         "Can not find uninstallation information entry\nSOFTWARE\\TORVANE\\Other in the Registry,\nuninstallation "
         "terminated !"},
    };
    // Each case runs twice, first plain and then with "/X ", and must give the same code both
    // times. One answer is queued per case, for the box of the plain run.
    for (const Case& c : cases) {
        win32::AnswerMessageBox(c.message, win32::IDOK);
        EXPECT_EQ(QlRemoveMain(c.line), c.code) << c.line;
        EXPECT_EQ(QlRemoveMain((std::string("/X ") + c.line).c_str()), c.code) << c.line;
    }
}

TEST_F(QlRemoveTest, CancellingTheConfirmationChangesNothing)
{
    // SYSTEM.INI is compared byte for byte before and after the run.
    const std::string system = ReadFile("C:\\WINDOWS\\SYSTEM.INI");
    win32::AnswerMessageBox("Start to delete all of the\nQuillon\nfiles and group.", win32::IDCANCEL);
    EXPECT_EQ(QlRemoveMain("Quillon"), QLREMOVE_CANCELLED);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kProduct));
    EXPECT_TRUE(Exists(files_[0]));
    EXPECT_EQ(ReadFile("C:\\WINDOWS\\SYSTEM.INI"), system);
}

TEST_F(QlRemoveTest, AConfirmedRunOffersTheRestartAndLaterEndsIt)
{
    win32::AnswerMessageBox("Start to delete all of the\nQuillon\nfiles and group.", win32::IDOK);
    win32::AnswerMessageBox("Uninstallation is completed successfully.\nYou need to restart Windows.", win32::IDNO);
    EXPECT_EQ(QlRemoveMain("Quillon"), QLREMOVE_DONE);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProduct));
    // An empty queue shows that both boxes were shown and answered: the OK confirmed removal, and
    // the No declined the restart.
    EXPECT_TRUE(win32::PendingMessageBoxAnswers().empty());
}

TEST_F(QlRemoveTest, StartedAsWindowsStartsItTheRunningUninstallerIsScheduled)
{
    // The uninstaller's own image is listed in the file list, so it must try to delete itself
    // while it runs.
    ASSERT_TRUE(win32::InstallImageFile(QlRemoveImage(), "C:\\WINDOWS\\QLREMOVE.EXE"));
    SetFileList({"C:\\WINDOWS\\QLREMOVE.EXE", "C:\\QL\\QLPROPS.HLP"});
    // The values set above live in the loaded registry until saved, and the run is given only the
    // root folder.
    ASSERT_TRUE(win32::RegistrySaveToRoot());
    sim::RunOptions options;
    options.root = dir_ / "root";
    options.commandLine = "C:\\WINDOWS\\QLREMOVE.EXE /X Quillon";
    options.forMs = 10000;
    std::ostringstream err;
    EXPECT_EQ(sim::RunInRoot(options, err), QLREMOVE_DONE) << err.str();
    // The root is set again before the file helpers read from it.
    win32::SetWindowsRoot(dir_ / "root");
    // The running image cannot be deleted, so it is scheduled, while the help file is deleted at
    // once.
    EXPECT_EQ(ReadFile("C:\\WINDOWS\\wininit.ini"), "[rename]\r\nNUL=C:\\WINDOWS\\QLREMOVE.EXE");
    EXPECT_FALSE(Exists("C:\\QL\\QLPROPS.HLP"));
}

} // namespace
