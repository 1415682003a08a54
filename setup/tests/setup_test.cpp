/*
 * Drives the setup program end to end inside a freshly made virtual Windows root. Each test builds
 * a root with MakeRoot, which also writes the distribution disk to C:\DISK; it then starts
 * C:\DISK\SETUP.EXE, answers its dialogs in order by ID and event, and waits for every process to
 * end. Afterwards it checks the exit code and the files, registry keys and INI entries left
 * behind. SetupRemovalTest adds Install, which writes an earlier installation's registry values,
 * files and shortcuts directly so that their removal can be checked. Tests that loop over cases
 * reset the toolkit and forget the root between cases, as TearDown otherwise does once; the
 * SetupCommand test runs the built command-line program instead.
 */
#include "setup/setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control/settings.h"
#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/display.h"
#include "platform/win32/files.h"
#include "platform/win32/image.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/mscuistf.h"
#include "platform/win32/process.h"
#include "platform/win32/profile.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/setup_toolkit.h"
#include "platform/win32/shelllink.h"
#include "platform/win32/tests/program_fixture.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/window.h"
#include "platform/win32/winroot.h"
#include "setup/setup_disk.h"
#include "sim/installed.h"
#include "sim/restart.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "sim/tests/root_reset.h"
#include "sim/tests/winroot_command.h"

namespace {

namespace fs = std::filesystem;
using namespace win32;

// Bound for each wait on a dialog or on the processes, passed to AnswerSetupDialog and RunUntil.
constexpr uint32_t kBoundMs = 60000;

// A user's answer to one of setup's dialogs.
struct Answer {
    // Dialog ID the answer waits for.
    WORD id;
    // Text typed into the dialog before the event; nullopt keeps what the dialog shows, such as a
    // default folder.
    std::optional<std::string> typed;
    // The event sent to the dialog, such as "continue", "back", "cancel" or "exit".
    const char* event;
};

class SetupTest : public ::testing::Test {
protected:
    // Every test gets its own host folder, holding the root and the files of its cases.
    void SetUp() override { dir_ = win32::testing::FreshTestFolder("arvn-setup"); }
    void TearDown() override
    {
        // Resets the setup toolkit's state and forgets the root, so the next test starts from
        // nothing; loops of cases do the same by hand between cases.
        detail::ResetSetupToolkit();
        sim::testing::ForgetRootAndPrograms(dir_);
    }

    // The order matters: the root is made, set as the Windows root and its registry loaded before
    // the clock is put at virtual time 0; then the disk is written through Host, which maps
    // C:\DISK into that root. ASSERTs here end only MakeRoot, not the test.
    void MakeRoot(const sim::NewRootOptions& options = {})
    {
        root_ = dir_ / "root";
        ASSERT_EQ(sim::CreateRoot(root_, options), "");
        SetWindowsRoot(root_);
        ASSERT_TRUE(RegistryLoadFromRoot());
        TheClock().SetMode(Clock::Mode::Virtual);
        TheClock().Reset(0);
        sim::RegisterRunnerImages();
        ASSERT_EQ(WriteDisk(Host("C:\\DISK")), "");
    }
    static fs::path Host(const std::string& windowsPath)
    {
        // A path that cannot be mapped records a non-fatal failure and still returns whatever path
        // came back.
        const HostPath host = MapWindowsPath(windowsPath);
        EXPECT_TRUE(host) << host.error;
        return host.path;
    }
    static bool Exists(const std::string& windowsPath) { return fs::exists(Host(windowsPath)); }
    static void Write(const std::string& windowsPath, const std::string& text)
    {
        win32::testing::ProgramTest::WriteWindowsFile(windowsPath, text);
    }
    static std::string Read(const std::string& windowsPath)
    {
        // Binary mode keeps \r\n, which the INI expectations compare; a missing file reads as
        // empty.
        std::ifstream in(Host(windowsPath), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string Value(HKEY root, const std::string& path, const char* name)
    {
        HKEY key{};
        // Markers instead of an empty string tell a missing key from a missing value in failure
        // messages; only the first 512 bytes are read, and string data is assumed.
        if (RegOpenKey(root, path.c_str(), &key) != ERROR_SUCCESS)
            return "<no key>";
        char value[512] = "";
        DWORD type = 0, size = sizeof value;
        const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? value : "<no value>";
    }
    static bool KeyExists(HKEY root, const std::string& path)
    {
        HKEY key{};
        if (RegOpenKey(root, path.c_str(), &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    static void SetValue(HKEY root, const std::string& path, const char* name, const std::string& value)
    {
        HKEY key{};
        ASSERT_EQ(RegCreateKey(root, path.c_str(), &key), ERROR_SUCCESS);
        // The size counts the terminating NUL, as REG_SZ data does.
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
        RegCloseKey(key);
    }

    // The top-level windows, for a failure's message.
    static std::string Windows()
    {
        std::string list;
        // Class and title of every top-level window, so a failed answer shows which dialog was
        // open instead.
        for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
            char title[256] = "", cls[256] = "";
            GetWindowText(w, title, sizeof title);
            GetClassName(w, cls, sizeof cls);
            list += std::string("\n  ") + cls + " \"" + title + "\"";
        }
        return list;
    }
    HANDLE StartSetup()
    {
        // CreateProcess may write into its command line, so it gets a modifiable buffer. The
        // thread handle is closed at once, and the caller owns the process handle.
        std::string line = "C:\\DISK\\SETUP.EXE";
        STARTUPINFO startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info))
            << LastStartFailure();
        CloseHandle(info.hThread);
        return info.hProcess;
    }
    // Runs setup with the answers; its exit code, and the dialog ids in the order answered.
    DWORD RunSetup(const std::vector<Answer>& answers)
    {
        const HANDLE process = StartSetup();
        for (const Answer& a : answers)
            EXPECT_EQ(AnswerSetupDialog(a.id, a.typed, a.event, kBoundMs), "") << a.id << " " << a.event << Windows() << [] { std::string r; for (auto& l : ProcessRecord()) r += "\n" + l; return r; }();
        EXPECT_EQ(RunUntilAllEnded(60000), RunEnd::AllEnded);
        // 999 is left when the exit code cannot be read, and then shows up in the failed
        // comparison.
        DWORD code = 999;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return code;
    }

    // How many lines of the record hold the text.
    static size_t RecordWith(const std::string& text)
    {
        size_t n = 0;
        // Counts lines, not occurrences: a line holding the text twice counts once.
        for (const std::string& line : ProcessRecord())
            n += line.find(text) != std::string::npos;
        return n;
    }

    fs::path dir_, root_;
};

// The same registry paths setup's removal code uses; kDisplayClass ends in a backslash, so node
// names are appended directly.
constexpr const char* kTorvane = "SOFTWARE\\TORVANE";
constexpr const char* kHandlers =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kDisplayClass = "System\\CurrentControlSet\\Services\\Class\\Display\\";

struct DestinationCase {
    const char* name;
    bool previous;         // an earlier installation in C:\OLDQL, whose folder exists
    // Answers between the welcome dialog and the restart question; the test adds those around
    // them.
    std::vector<Answer> answers;
    const char* dir;       // [Quillon] DIR of the product's initialisation file
};

TEST_F(SetupTest, TheDestinationIsStoredWithOneBackslashAndOnlyAValidFolderOtherThanTheSourceIsTaken)
{
    // First case: C:\DISK is the source, so dialog 6401 follows and 301 comes again. D:\QUILL is
    // on another drive and is refused the same way, and C:\GOOD is taken only after a back brings
    // 301 once more. A trailing backslash is dropped from DIR, and 7901 replaces 301 when an
    // earlier installation exists.
    const DestinationCase cases[] = {
        {"the source folder, then another drive, then a good one", false,
         {{301, "C:\\DISK", "continue"},
          {6401, std::nullopt, "continue"},
          {301, "D:\\QUILL", "continue"},
          {6401, std::nullopt, "continue"},
          {301, "C:\\GOOD", "back"},
          {301, "C:\\GOOD", "continue"}},
         "C:\\GOOD"},
        {"typed without a backslash", false, {{301, "C:\\QUILL", "continue"}}, "C:\\QUILL"},
        {"typed with a backslash", false, {{301, "C:\\QUILL\\", "continue"}}, "C:\\QUILL"},
        {"the default", false, {{301, std::nullopt, "continue"}}, "C:\\QL"},
        {"the earlier installation's folder", true, {{7901, std::nullopt, "continue"}}, "C:\\OLDQL"},
    };
    for (const DestinationCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeRoot();
        if (c.previous) {
            sim::InstallOptions old;
            old.destDir = "C:\\OLDQL\\";
            ASSERT_EQ(sim::InstallProduct(old), "");
        }
        // Every case starts at welcome 101 and ends with 700 and cancel at restart 1001, which
        // still exits with SETUP_EXIT_DONE.
        std::vector<Answer> answers = {{101, std::nullopt, "continue"}};
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());
        answers.push_back({700, std::nullopt, "continue"});
        answers.push_back({1001, std::nullopt, "cancel"});
        EXPECT_EQ(RunSetup(answers), DWORD(SETUP_EXIT_DONE));
        char dir[MAX_PATH] = "";
        // DIR is read from the [Quillon] section of torvane.ini, and QLBOOT.EXE must be in that
        // folder.
        GetPrivateProfileString("Quillon", "DIR", "", dir, sizeof dir, "torvane.ini");
        EXPECT_STREQ(dir, c.dir);
        EXPECT_TRUE(Exists(std::string(c.dir) + "\\QLBOOT.EXE"));
        // Each case needs a new root, so the toolkit and the root are forgotten here as TearDown
        // would; dir_ is kept, and MakeRoot makes root_ again.
        detail::ResetSetupToolkit();
        sim::testing::ForgetRootAndPrograms(root_);
    }
}

TEST_F(SetupTest, TheDestinationDialogStartsWithTheEarlierInstallationsFolderOnlyWhenItExists)
{
    MakeRoot();
    sim::InstallOptions old;
    old.destDir = "C:\\GONE\\";
    ASSERT_EQ(sim::InstallProduct(old), "");
    // The earlier installation's folder is deleted behind setup's back, so the plain destination
    // dialog 301 is answered and the default C:\QL is used.
    fs::remove_all(Host("C:\\GONE"));
    EXPECT_EQ(RunSetup({{101, std::nullopt, "continue"}, {301, std::nullopt, "continue"}, {700, std::nullopt, "continue"}, {1001, std::nullopt, "cancel"}}),
              DWORD(SETUP_EXIT_DONE));
    EXPECT_TRUE(Exists("C:\\QL\\QLBOOT.EXE")) << "the default folder, not the missing one";
}

// An earlier installation as an older setup left it, with its files, shortcuts, device and
// handler keys; the fixture's own values name what to write.
struct OldInstall {
    // Product key name under SOFTWARE\TORVANE; its length also picks the last digit of the
    // handler's CLSID in Install.
    std::string name;
    std::string destDir;
    std::string hardwareId;
    std::string displayNode;
    std::string currentUser;
    std::vector<std::string> files; // the file list; each is made unless it names a folder
};

class SetupRemovalTest : public SetupTest {
protected:
    void Install(const OldInstall& old)
    {
        // Writes the values RemoveInstallation reads: PropertyIni fixed to old.ini, QLInit to
        // QLBOOT.EXE, and FileCounter equal to the number of files, each file written with its own
        // path in its text.
        const std::string p = std::string(kTorvane) + "\\" + old.name;
        SetValue(HKEY_LOCAL_MACHINE, p + "\\Installation", "DestDir", old.destDir);
        SetValue(HKEY_LOCAL_MACHINE, p + "\\Installation", "HardwareID", old.hardwareId);
        SetValue(HKEY_LOCAL_MACHINE, p + "\\Installation", "DisplayNode", old.displayNode);
        SetValue(HKEY_LOCAL_MACHINE, p + "\\Installation", "PropertyIni", "old.ini");
        SetValue(HKEY_LOCAL_MACHINE, p + "\\Installation", "QLInit", "QLBOOT.EXE");
        SetValue(HKEY_LOCAL_MACHINE, p + "\\Installation", "CurrentUser", old.currentUser);
        SetValue(HKEY_LOCAL_MACHINE, p + "\\Installation", "FileCounter", std::to_string(old.files.size()));
        for (size_t i = 0; i < old.files.size(); ++i) {
            SetValue(HKEY_LOCAL_MACHINE, p + "\\FileList", ("File" + std::to_string(i)).c_str(), old.files[i]);
            Write(old.files[i], "old " + old.files[i]);
        }
        SetValue(HKEY_LOCAL_MACHINE, kUninstall + old.name, "DisplayName", old.name);
        // The last digit is the name's length mod 10: "Quillon" (7) gives …555555555557 and
        // "Quillon 2" (9) gives …555555555559, the two keys the removal test expects gone.
        const std::string clsid = "{11111111-2222-3333-4444-55555555555" + std::to_string(old.name.size() % 10) + "}";
        SetValue(HKEY_LOCAL_MACHINE, std::string(kHandlers) + "\\" + old.name, "", clsid);
        SetValue(HKEY_CLASSES_ROOT, "CLSID\\" + clsid, "", "old pages");
        // The same shortcuts under the Windows folder and under Ann's profile, which
        // DeleteOldShortcuts searches when CurrentUser is Profiles\Ann\.
        for (const char* base : {"C:\\WINDOWS\\", "C:\\WINDOWS\\Profiles\\Ann\\"}) {
            Write(std::string(base) + "Desktop\\" + old.name + ".LNK", "link");
            Write(std::string(base) + "Start Menu\\Programs\\" + old.name + "\\Tillard.LNK", "link");
            Write(std::string(base) + "Start Menu\\Programs\\StartUp\\Tillard 95.LNK", "link");
            Write(std::string(base) + "Start Menu\\Programs\\StartUp\\Quill Init.LNK", "link");
        }
    }
};

TEST_F(SetupRemovalTest, EveryEarlierInstallationGoesAndWhatIsNotItsStays)
{
    sim::NewRootOptions options;
    options.user = "Ann";
    MakeRoot(options);
    // Quillon's hardware ID differs from the board's PCI\VEN_5333&DEV_5631, so its device key
    // goes. Its list mixes removable files with ddraw.dll, which stays, and QLREMOVE.EXE, which
    // the new installation writes again.
    Install({"Quillon", "C:\\OLDQL\\", "PCI\\VEN_1234&DEV_0001", "0001", "Profiles\\Ann\\",
             {"C:\\OLDQL\\QLBOOT.EXE", "C:\\OLDQL\\QLTILL.EXE", "C:\\WINDOWS\\SYSTEM\\QLOLD32.DLL",
              "C:\\WINDOWS\\SYSTEM\\ddraw.dll", "C:\\WINDOWS\\QLREMOVE.EXE", "C:\\WINDOWS\\INF\\QLOLD.INF"}});
    // A second installation, on a root-enumerated device *QLOLD, with its own folder and node
    // 0002.
    Install({"Quillon 2", "C:\\OLDQL2\\", "*QLOLD", "0002", "Profiles\\Ann\\", {"C:\\OLDQL2\\QLBOOT.EXE"}});
    SetValue(HKEY_LOCAL_MACHINE, "Enum\\PCI\\VEN_1234&DEV_0001\\BUS_00", "Class", "Display");
    SetValue(HKEY_LOCAL_MACHINE, "Enum\\Root\\*QLOLD\\0000", "Class", "Display");
    SetValue(HKEY_LOCAL_MACHINE, std::string(kDisplayClass) + "0001", "drv", "old.drv");
    SetValue(HKEY_LOCAL_MACHINE, std::string(kDisplayClass) + "0002", "drv", "old.drv");
    // A class the removal must leave alone.
    SetValue(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-000000000001}", "", "someone else's");
    // Both old QLBOOT.EXE words must leave the load line; other.exe stays.
    WriteProfileString("windows", "load", "C:\\OLDQL\\QLBOOT.EXE other.exe C:\\OLDQL2\\QLBOOT.EXE");
    Write("C:\\WINDOWS\\old.ini", "[Quillon]\r\nDIR=C:\\OLDQL\r\n[DUV3]\r\nx=1\r\n[Keep]\r\ny=2\r\n");
    WritePrivateProfileString("Quillon", "Old", "1", "SYSTEM.INI");
    WritePrivateProfileString("MMCPL", "qlapps", "C:\\OLDQL\\QLAPPS.CPL", "CONTROL.INI");
    // Four INFs: OEM3 (display, Mfg "Torvane Inc") and TV3D in Other (3D, only a TORVANE string)
    // go; OEM4 (another maker) and OEM5 (Net class) stay.
    Write("C:\\WINDOWS\\INF\\OEM3.INF", "[Version]\r\nClass=Display\r\n[Strings]\r\nMfg=\"Torvane Inc\"\r\n");
    Write("C:\\WINDOWS\\INF\\OTHER\\TV3D.INF", "[Version]\r\nClass=3D Accelerators\r\n[Strings]\r\nTORVANE=\"TORVANE\"\r\n");
    Write("C:\\WINDOWS\\INF\\OEM4.INF", "[Version]\r\nClass=Display\r\n[Strings]\r\nMfg=\"Other Maker\"\r\n");
    Write("C:\\WINDOWS\\INF\\OEM5.INF", "[Version]\r\nClass=Net\r\n[Strings]\r\nMfg=\"Torvane\"\r\n");

    // 7901 is the destination dialog shown when an earlier installation exists; C:\NEWQL is typed
    // so the new files lie apart from the old ones.
    EXPECT_EQ(RunSetup({{101, std::nullopt, "continue"}, {7901, "C:\\NEWQL", "continue"}, {700, std::nullopt, "continue"}, {1001, std::nullopt, "cancel"}}),
              DWORD(SETUP_EXIT_DONE));

    for (const char* gone : {"C:\\OLDQL", "C:\\OLDQL2", "C:\\WINDOWS\\SYSTEM\\QLOLD32.DLL",
                             "C:\\WINDOWS\\INF\\QLOLD.INF", "C:\\WINDOWS\\Desktop\\Quillon.LNK",
                             "C:\\WINDOWS\\Desktop\\Quillon 2.LNK", "C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\Quill Init.LNK",
                             "C:\\WINDOWS\\Profiles\\Ann\\Desktop\\Quillon.LNK",
                             "C:\\WINDOWS\\Profiles\\Ann\\Start Menu\\Programs\\Quillon 2",
                             "C:\\WINDOWS\\INF\\OEM3.INF", "C:\\WINDOWS\\INF\\OTHER\\TV3D.INF"})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const char* kept : {"C:\\WINDOWS\\SYSTEM\\ddraw.dll", "C:\\WINDOWS\\INF\\OEM4.INF",
                             "C:\\WINDOWS\\INF\\OEM5.INF", "C:\\NEWQL\\QLBOOT.EXE",
                             "C:\\WINDOWS\\QLREMOVE.EXE"}) // the new installation's uninstaller
        EXPECT_TRUE(Exists(kept)) << kept;
    // Quillon's own keys are not listed, since the new installation writes TORVANE\Quillon again.
    // Classes are checked through SOFTWARE\Classes under HKEY_LOCAL_MACHINE, where this test
    // expects HKEY_CLASSES_ROOT's keys.
    for (const std::string& gone :
         {std::string(kTorvane) + "\\Quillon 2", std::string(kUninstall) + "Quillon 2",
          std::string(kHandlers) + "\\Quillon 2",
          std::string("Enum\\PCI\\VEN_1234&DEV_0001"), std::string("Enum\\Root\\*QLOLD"),
          std::string(kDisplayClass) + "0001", std::string(kDisplayClass) + "0002",
          std::string("SOFTWARE\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555557}"),
          std::string("SOFTWARE\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555559}")})
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, gone)) << gone;
    // The board being installed keeps its device key, since its hardware ID matches the new one.
    for (const std::string& kept :
         {std::string("Enum\\PCI\\VEN_5333&DEV_5631"),
          std::string("SOFTWARE\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}")})
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kept)) << kept;

    // What the new installation registers in place of the old.
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kTorvane) + "\\Quillon\\Installation", "DestDir"), "C:\\NEWQL\\");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kTorvane) + "\\Quillon\\Installation", "HardwareID"),
              "PCI\\VEN_5333&DEV_5631");
    char text[256];
    GetProfileString("windows", "load", "", text, sizeof text);
    // The old words are gone, other.exe is kept, and the new QLBOOT.EXE is appended with its full
    // path.
    EXPECT_STREQ(text, "other.exe C:\\NEWQL\\QLBOOT.EXE");
    // old.ini keeps only its sections other than [Quillon] and [DUV3].
    EXPECT_EQ(Read("C:\\WINDOWS\\old.ini"), "[Keep]\r\ny=2\r\n");
    EXPECT_EQ(GetPrivateProfileString("Quillon", nullptr, "", text, sizeof text, "SYSTEM.INI"), 0u);
    EXPECT_EQ(GetPrivateProfileString("MMCPL", "qlapps", "", text, sizeof text, "CONTROL.INI"), 0u);
}

TEST_F(SetupRemovalTest, ValuesThatNameSomethingOutsideTheInstallationAreSkipped)
{
    sim::NewRootOptions options;
    options.user = "Ann";
    MakeRoot(options);
    Write("C:\\IMPORTANT.TXT", "keep");
    Write("C:\\WINDOWS\\SYSTEM\\SUB\\KEEP.DLL", "keep");
    Write("C:\\WINDOWS\\Desktop\\Quillon 2.LNK", "link");
    Write("C:\\WINDOWS\\Profiles\\Bob\\Desktop\\Quillon 2.LNK", "someone else's");
    // Each value names something outside what the old installation may touch: files outside the
    // allowed folders or escaping with .., the bare "PCI" hardware ID, an empty display node, and
    // a CurrentUser reaching into Bob's profile.
    Install({"Quillon 2", "C:\\OLDQL\\", "PCI", "", "Profiles\\Ann\\..\\Bob\\",
             {"C:\\IMPORTANT.TXT", "C:\\OLDQL\\..\\IMPORTANT.TXT", "C:\\WINDOWS\\SYSTEM\\SUB\\KEEP.DLL",
              "C:\\OLDQL\\QLBOOT.EXE"}});
    // Install wrote its own text into IMPORTANT.TXT; this puts back the text the test expects to
    // survive.
    Write("C:\\IMPORTANT.TXT", "keep");

    // No destination is typed, so the earlier installation's folder C:\OLDQL, which Install
    // filled, is taken.
    EXPECT_EQ(RunSetup({{101, std::nullopt, "continue"}, {7901, std::nullopt, "continue"}, {700, std::nullopt, "continue"}, {1001, std::nullopt, "cancel"}}),
              DWORD(SETUP_EXIT_DONE));

    EXPECT_EQ(Read("C:\\IMPORTANT.TXT"), "keep");
    EXPECT_TRUE(Exists("C:\\WINDOWS\\SYSTEM\\SUB\\KEEP.DLL"));
    EXPECT_TRUE(Exists("C:\\WINDOWS\\Profiles\\Bob\\Desktop\\Quillon 2.LNK"));
    EXPECT_FALSE(Exists("C:\\WINDOWS\\Desktop\\Quillon 2.LNK")) << "the Windows folder's own shortcut goes";
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Enum\\PCI\\VEN_5333&DEV_5631")) << "\"PCI\" names no device";
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kDisplayClass) + "QL")) << "an empty node names none";
    // The product key still goes, although most of what it named was refused.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kTorvane) + "\\Quillon 2"));
}

TEST_F(SetupTest, AFreshRootAsksForTheDestinationAndEndsAtTheRestartQuestion)
{
    MakeRoot();
    // The shortest full run on a fresh root: welcome, destination, 700, and cancel at the restart
    // question.
    const DWORD code = RunSetup({{101, std::nullopt, "continue"},
                                 {301, "C:\\QUILL", "continue"},
                                 {700, std::nullopt, "continue"}, {1001, std::nullopt, "cancel"}});
    EXPECT_EQ(code, DWORD(SETUP_EXIT_DONE));
    EXPECT_TRUE(Exists("C:\\QUILL\\QLBOOT.EXE"));
}

} // namespace

namespace {

TEST_F(SetupTest, TheLoadValueLosesTheOldToolsAndKeepsTheRest)
{
    MakeRoot();
    // Mixed case: both old tool names go whatever their case, and the new QLBOOT.EXE is appended
    // with C:\QL.
    WriteProfileString("windows", "load", "qlboot.exe other.exe QLTILL.EXE");
    EXPECT_EQ(RunSetup({{101, std::nullopt, "continue"}, {301, std::nullopt, "continue"}, {700, std::nullopt, "continue"}, {1001, std::nullopt, "cancel"}}),
              DWORD(SETUP_EXIT_DONE));
    char load[256];
    GetProfileString("windows", "load", "", load, sizeof load);
    EXPECT_STREQ(load, "other.exe C:\\QL\\QLBOOT.EXE");
}

TEST_F(SetupTest, AJapanesePc98UsesTheJapaneseDialogsAndFolders)
{
    sim::NewRootOptions options;
    // A Japanese PC-98 root: the dialog IDs answered here are 100, 7900 and 1000, and the
    // desktop's folder name comes from ShellFolders for Japanese.
    options.language = Language::Japanese;
    options.machine = MachineKind::Pc98;
    MakeRoot(options);
    ASSERT_EQ(sim::InstallProduct(), "");
    const std::string desktop = "C:\\WINDOWS\\" + ShellFolders(Language::Japanese).desktop + "Quillon.LNK";
    const std::string english = "C:\\WINDOWS\\Desktop\\Quillon.LNK";
    Write(desktop, "link");
    // A file at the English desktop path is not on the desktop here and must stay.
    Write(english, "not the desktop here");
    EXPECT_EQ(RunSetup({{100, std::nullopt, "continue"}, {7900, std::nullopt, "continue"}, {700, std::nullopt, "continue"}, {1000, std::nullopt, "cancel"}}),
              DWORD(SETUP_EXIT_DONE));
    EXPECT_FALSE(Exists(desktop)) << "the earlier installation's shortcut on the Japanese desktop";
    EXPECT_TRUE(Exists(english));
}

TEST_F(SetupTest, ADriverInfWithoutTheBoardEndsAtTheBoardDialog)
{
    MakeRoot();
    std::string inf = DiskDriverInfText();
    // Cuts the INF's text from HardwareID= up to VenderID=, so the INF names no board; setup then
    // shows 8001 and ends through the fatal path.
    inf.erase(inf.find("HardwareID="), inf.find("VenderID=") - inf.find("HardwareID="));
    Write("C:\\DISK\\QL.INF", inf);
    EXPECT_EQ(RunSetup({{101, std::nullopt, "continue"}, {8001, std::nullopt, "continue"}}), DWORD(SETUP_EXIT_FATAL));
    EXPECT_FALSE(Exists("C:\\QL"));
}

TEST_F(SetupTest, ASymbolTooLongBringsTheOverflowBoxAndThenTheFatalDialogOnce)
{
    MakeRoot();
    // A 256-character monitor description overflows. The "Buffer Overflow" box is answered with
    // OK, and exactly one box, captioned MS-Setup Error, is expected before the fatal dialog 401.
    SetValue(HKEY_LOCAL_MACHINE, "Enum\\Monitor\\Default_Monitor\\0001", "DeviceDesc", std::string(256, 'M'));
    UnexpectedBoxesAllowed boxes;
    AnswerMessageBox("Buffer Overflow", IDOK);
    EXPECT_EQ(RunSetup({{101, std::nullopt, "continue"}, {301, std::nullopt, "continue"}, {401, std::nullopt, "continue"}}),
              DWORD(SETUP_EXIT_FATAL));
    ASSERT_EQ(MessageBoxesShown().size(), 1u);
    EXPECT_EQ(MessageBoxesShown()[0].caption, "MS-Setup Error");
    EXPECT_FALSE(Exists("C:\\QL\\QLBOOT.EXE")) << "nothing installed after the fatal path";
}

TEST_F(SetupTest, ASecondSetupBringsTheFirstToTheFrontAndEnds)
{
    MakeRoot();
    const HANDLE first = StartSetup();
    // The first setup runs until its welcome dialog exists, then is minimized so the second one's
    // effect on it can be seen.
    ASSERT_TRUE(RunUntil([] { return OpenSetupDialog(101) != 0; }, kBoundMs) == RunEnd::Reached);
    const HWND welcome = OpenSetupDialog(101);
    ShowWindow(welcome, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(welcome));
    const HANDLE second = StartSetup();
    // The second setup must end on its own, without any answer.
    ASSERT_EQ(RunUntil([&] {
                  DWORD code = 0;
                  return GetExitCodeProcess(second, &code) && code != STILL_ACTIVE;
              }, kBoundMs),
              RunEnd::Reached);
    DWORD code = 0;
    GetExitCodeProcess(second, &code);
    EXPECT_EQ(code, DWORD(SETUP_EXIT_NOT_RUN));
    // The second run restored the first one's welcome dialog and brought it to the front.
    EXPECT_FALSE(IsIconic(welcome));
    EXPECT_EQ(GetForegroundWindow(), welcome);
    // Exit at welcome, then exit again at 201, quits the first setup.
    EXPECT_EQ(AnswerSetupDialog(101, std::nullopt, "exit", kBoundMs), "");
    EXPECT_EQ(AnswerSetupDialog(201, std::nullopt, "exit", kBoundMs), "");
    EXPECT_EQ(RunUntilAllEnded(60000), RunEnd::AllEnded);
    GetExitCodeProcess(first, &code);
    EXPECT_EQ(code, DWORD(SETUP_EXIT_NOT_RUN)) << "the user quit";
    CloseHandle(first);
    CloseHandle(second);
}

TEST_F(SetupTest, RestartYesAsksForOneRestartOfWindows)
{
    MakeRoot();
    EXPECT_EQ(RunSetup({{101, std::nullopt, "continue"}, {301, std::nullopt, "continue"}, {700, std::nullopt, "continue"}, {1001, std::nullopt, "continue"}}),
              DWORD(SETUP_EXIT_DONE));
    // Continue at the restart question must record kQlbrg16RestartNote exactly once.
    EXPECT_EQ(RecordWith(kQlbrg16RestartNote), 1u);
}

TEST(SetupCommand, PicturesTheDialogsWithWhatWasTypedAndRefusesAMissingDisk)
{
    const fs::path dir = win32::testing::FreshTestFolder("arvn-setup-cli");
    ASSERT_EQ(sim::CreateRoot(dir / "root", {}), "");
    // Runs the built program as a separate command.
    const auto setup = [&](const std::string& arguments) { return sim::testing::RunCommand(SETUP_EXE, arguments); };
    // The disk is written once and used by both runs.
    EXPECT_EQ(setup("--write-disk " + (dir / "disk").string()).exitCode, 0);
    for (const char* folder : {"C:\\QUILL", "C:\\OTHER"}) {
        // Script lines read "dialog ID [type TEXT] EVENT"; the typed folder is quoted.
        std::ofstream(dir / "answers.txt") << "dialog 100 continue\ndialog 300 type \"" << folder
                                           << "\" continue\ndialog 700 continue\ndialog 1000 cancel\n";
        // folder + 3 skips "C:\": "C:\QUILL" gives root-QUILL and the snapshot folder QUILL.
        const fs::path root = dir / (std::string("root-") + (folder + 3));
        ASSERT_EQ(sim::CreateRoot(root, {}), "");
        const auto run = setup("--root " + root.string() + " --disk " + (dir / "disk").string() +
                               " --script " + (dir / "answers.txt").string() + " --snap " +
                               (dir / (folder + 3)).string());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(fs::exists(dir / (folder + 3) / "dialog-100-line1.png"));
        EXPECT_TRUE(fs::exists(dir / (folder + 3) / "dialog-300-line2.png"));
    }
    const auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Only the destination dialog shows the typed folder, so its pictures differ while the welcome
    // pictures must be identical byte for byte.
    EXPECT_NE(read(dir / "QUILL" / "dialog-300-line2.png"), read(dir / "OTHER" / "dialog-300-line2.png"))
        << "the destination dialog's picture shows the folder typed";
    EXPECT_EQ(read(dir / "QUILL" / "dialog-100-line1.png"), read(dir / "OTHER" / "dialog-100-line1.png"));

    // A disk folder that does not exist is a usage error, even with the root given.
    const auto missing = setup("--root " + (dir / "root").string() + " --disk " + (dir / "nothing").string());
    EXPECT_EQ(missing.exitCode, sim::kExitUsage) << missing.output;
    const auto help = setup("--help");
    EXPECT_EQ(help.exitCode, 0);
    // Each exit code from the footer must appear in the help text.
    for (const char* code : {" 2 ", " 64 ", " 65 ", " 66 ", " 67 "})
        EXPECT_NE(help.output.find(code), std::string::npos) << code;
    fs::remove_all(dir);
}

} // namespace

namespace {

TEST_F(SetupTest, TheDiskCarriesTheDriverInfTheRegistryFileAndItsSections)
{
    MakeRoot();
    const auto string = [&](const char* section, const char* key) {
        char value[256] = "";
        GetPrivateProfileString(section, key, "<none>", value, sizeof value, "C:\\DISK\\QL.INF");
        return std::string(value);
    };
    // Strings the driver INF carries. VenderID names the board's Enum key, and the INF holds a
    // string under that same name.
    EXPECT_EQ(string("Version", "Class"), "Display");
    EXPECT_EQ(string("Strings", "HardwareID"), "*QLJXT");
    const std::string pci = string("Strings", "VenderID");
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Enum\\" + pci)) << "the board the root's Windows found: " << pci;
    EXPECT_EQ(string("Strings", pci.c_str()), "QL,Quillon,Torvane Quillon");
    EXPECT_EQ(string("Strings", "Mfg"), "Torvane");
    EXPECT_EQ(string("Strings", "QLInit"), "QLBOOT.EXE");
    EXPECT_EQ(string("Strings", "Uninstall"), "QLREMOVE.EXE");
    EXPECT_EQ(string("Strings", "PropertyIni"), "torvane.ini");
    EXPECT_NE(string("Strings", "ItemFileIni0"), "<none>");
    EXPECT_NE(string("Strings", "PropertyIni0"), "<none>");

    // Every section, each file once; the uninstaller alone in the Windows folder's section.
    const std::string all = DiskSetupInfText();
    // Section 0 is not looked for; every other section's header must be present.
    for (int s = 1; s < DiskSectionCount; ++s)
        EXPECT_NE(all.find("[" + std::string(DiskSections[s].name) + "]"), std::string::npos) << DiskSections[s].name;
    // The uninstaller is the only file in [INI Files]: the blank line after it ends the section.
    EXPECT_NE(all.find("[INI Files]\r\nQLREMOVE.EXE\r\n\r\n"), std::string::npos);
    for (const char* deliverable : {"ARVN32.DLL", "QLCTL32.DLL", "QLBRG32.DLL", "QLHOOKS.DLL", "QLPROPS.DLL",
                                    "ARVNPAGE.DLL", "QLBOOT.EXE", "QLTILL.EXE", "qlprik.exe", "QLTABGO.EXE",
                                    "ARVN.DRV", "QLBRG16.DLL", "QL.INF"})
        EXPECT_NE(all.find(std::string("\n") + deliverable + "\r\n"), std::string::npos) << deliverable;
    // The disk's own "Setup.inf" lists what it carries.
    const std::string carried = Read("C:\\DISK\\Setup.inf");
    for (const std::string& line : {std::string("ARVN32.DLL"), std::string("QL.INF"), std::string("QLBOOT.EXE")})
        EXPECT_NE(carried.find(line), std::string::npos) << line;
    // Every file Setup.inf lists, matched as a whole line, must exist on the disk.
    for (int i = 0; i < DiskFileCount; ++i) {
        if (carried.find(std::string("\n") + DiskFiles[i].file + "\r\n") != std::string::npos) {
            EXPECT_TRUE(Exists(std::string("C:\\DISK\\") + DiskFiles[i].file)) << DiskFiles[i].file;
        }
    }

    // The registry file, as the registry editor reads it.
    TheRegistry().Clear();
    ASSERT_TRUE(TheRegistry().Load(Host("C:\\DISK\\QL.REG")));
    const std::string node = std::string(kDisplayClass) + "QL";
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, node, "drv"), kProductDisplayDriverFile);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, node + "\\MODES\\16\\640,480"));
    // The two property-sheet handlers, and the in-process server file of the first.
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kHandlers) + "\\Quillon", ""), sim::kPropsHandlerClsid);
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kHandlers) + "\\3Rozed", ""), sim::kPages3dHandlerClsid);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, std::string("CLSID\\") + sim::kPropsHandlerClsid + "\\InprocServer32", ""),
              "QLPROPS.DLL");
}

// ADVAPI32 of an older system, without RegEnumKeyExA.
const ModuleExport kOldAdvapiExports[] = {
    {"RegOpenKeyExA", reinterpret_cast<FARPROC>(&RegOpenKeyEx)},
    {"RegCreateKeyExA", reinterpret_cast<FARPROC>(&RegCreateKeyEx)},
    {"RegQueryValueExA", reinterpret_cast<FARPROC>(&RegQueryValueEx)},
    {"RegSetValueExA", reinterpret_cast<FARPROC>(&RegSetValueEx)},
    {"RegCloseKey", reinterpret_cast<FARPROC>(&RegCloseKey)},
};
const ModuleImage kOldAdvapi = {"OLDAPI32.DLL", nullptr, nullptr, kOldAdvapiExports, {}};

TEST_F(SetupTest, WithoutOneOfTheSixRegistryFunctionsSetupEndsWithoutAWord)
{
    MakeRoot();
    RegisterModuleImage(kOldAdvapi, ImageReach::FromFile);
    // Installed as the disk's own ADVAPI32.DLL.
    ASSERT_TRUE(InstallImageFile(kOldAdvapi, "C:\\DISK\\ADVAPI32.DLL"));
    // No answers at all: setup must end with SETUP_EXIT_NOT_RUN and install nothing.
    EXPECT_EQ(RunSetup({}), DWORD(SETUP_EXIT_NOT_RUN));
    EXPECT_FALSE(Exists("C:\\QL"));
}

} // namespace

namespace {

// The board's PCI instance key, where setup enters the display device.
constexpr const char* kBoardDevice = "Enum\\PCI\\VEN_5333&DEV_5631\\BUS_00&DEV_01&FUNC_00";
// The plain install path: welcome, default destination, 700, and cancel at the restart question.
const std::vector<Answer> kInstallAnswers = {
    {101, std::nullopt, "continue"}, {301, std::nullopt, "continue"}, {700, std::nullopt, "continue"}, {1001, std::nullopt, "cancel"}};

TEST_F(SetupTest, TheBoardBecomesTheDisplayWithItsClassNodeAndIniEntries)
{
    MakeRoot();
    // A load line already holding another program shows that the new QLBOOT.EXE is appended rather
    // than replacing it.
    WriteProfileString("windows", "load", "other.exe");
    ASSERT_EQ(RunSetup(kInstallAnswers), DWORD(SETUP_EXIT_DONE));

    const std::vector<std::pair<const char*, const char*>> device = {
        {"DeviceDesc", "Torvane Quillon"}, {"Driver", "Display\\QL"}, {"Mfg", "Torvane"}, {"Class", "Display"}};
    for (const auto& [name, value] : device)
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kBoardDevice, name), value) << name;
    HKEY key{};
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, kBoardDevice, &key), ERROR_SUCCESS);
    // Filled with ones so the check sees the four zero bytes that were written, not bytes left in
    // the buffer.
    BYTE flags[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    DWORD type = 0, size = sizeof flags;
    EXPECT_EQ(RegQueryValueEx(key, "ConfigFlags", nullptr, &type, flags, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(std::vector<BYTE>(flags, flags + size), std::vector<BYTE>(4, 0));
    // The standard display's class node went with the device's old driver.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kDisplayClass) + "0000"));

    const std::string node = std::string(kDisplayClass) + "QL";
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, node, "Setup"), "Windows98");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, node, "drv"), kProductDisplayDriverFile);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, node + "\\MODES\\32\\640,480"));
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kHandlers) + "\\3Rozed", ""), sim::kPages3dHandlerClsid);
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kTorvane) + "\\Quillon\\Installation", "SubAccelerators"),
              "3D Accelerators");

    // SYSTEM.INI entries that make the board the display.
    const std::vector<std::tuple<const char*, const char*, const char*>> systemIni = {
        {"boot", "display.drv", "pnpdrvr.drv"},
        {"boot", "386Grabber", "vgafull.3gr"},
        {"boot.description", "display.drv", "Torvane Quillon"},
        {"386Enh", "display", "*vdd,*vflatd"}};
    char text[256];
    for (const auto& [section, name, value] : systemIni) {
        GetPrivateProfileString(section, name, "", text, sizeof text, "SYSTEM.INI");
        EXPECT_STREQ(text, value) << section << " " << name;
    }
    GetProfileString("windows", "load", "", text, sizeof text);
    EXPECT_STREQ(text, "other.exe C:\\QL\\QLBOOT.EXE");
}

TEST_F(SetupTest, TheBoardsThreeDFunctionsAreEnteredAsAccelerators)
{
    MakeRoot();
    // A stale 3D Accelerators class node that the install must remove.
    SetValue(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\3D Accelerators\\0000", "old", "1");
    ASSERT_EQ(RunSetup(kInstallAnswers), DWORD(SETUP_EXIT_DONE));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\3D Accelerators\\0000"));
    // Function 2 of the board's PCI slot, entered as its own 3D device with the board's hardware
    // ID.
    const std::string function = "Enum\\PCI\\VEN_3D3D&DEV_0006\\BUS_00&DEV_01&FUNC_02";
    const std::vector<std::pair<const char*, const char*>> values = {{"Class", "3D Accelerators"},
                                                                     {"DeviceDesc", "Ruziz MX"},
                                                                     {"Driver", "3D Accelerators\\QL"},
                                                                     {"Mfg", "Torvane"},
                                                                     {"HardwareID", "PCI\\VEN_5333&DEV_5631"}};
    for (const auto& [name, value] : values)
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, function, name), value) << name;
}

TEST_F(SetupTest, TheRegistryFileWritesOnlyUnderTheTwoRootsItKnows)
{
    MakeRoot();
    // One line of each kind: a quoted string with an inner quote, hex bytes, a default value, a
    // comment, a section under HKEY_CURRENT_USER and one under HKEY_CLASSES_ROOT.
    Write("C:\\DISK\\QL.REG",
          "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n\"Text\"=\"one\"two\"\r\n\"Bytes\"=hex:01,ab,ff\r\n"
          "@=\"default\"\r\n; \"Comment\"=\"no\"\r\n"
          "[HKEY_CURRENT_USER\\Software\\Test]\r\n\"User\"=\"nowhere\"\r\n"
          "[HKEY_CLASSES_ROOT\\CLSID\\Test]\r\n\"Class\"=\"yes\"\r\n");
    SetValue(HKEY_LOCAL_MACHINE, std::string(kDisplayClass) + "QL", "Keep", "1");
    ASSERT_EQ(RunSetup(kInstallAnswers), DWORD(SETUP_EXIT_DONE));
    // The string ends at its first inner quote.
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Text"), "one");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", ""), "default");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Comment"), "<no value>");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "CLSID\\Test", "Class"), "yes");
    // The HKEY_CURRENT_USER section is not written at all, neither there nor under
    // HKEY_LOCAL_MACHINE.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Test"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Test\\Software"));
    HKEY key{};
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", &key), ERROR_SUCCESS);
    BYTE bytes[8] = {};
    DWORD type = 0, size = sizeof bytes;
    EXPECT_EQ(RegQueryValueEx(key, "Bytes", nullptr, &type, bytes, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + size), (std::vector<BYTE>{0x01, 0xAB, 0xFF}));
    // A class node that was there keeps its values and gets no "Setup".
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kDisplayClass) + "QL", "Setup"), "<no value>");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kDisplayClass) + "QL", "Keep"), "1");
}

struct DeviceFailure {
    const char* name;
    bool instances; // the device key stays, without instances
    // Text of the message box that is answered with OK.
    const char* message;
};

TEST_F(SetupTest, AMissingOrEmptyDeviceKeyEndsAtTheFatalDialogWithNothingRegistered)
{
    for (const DeviceFailure& c : {DeviceFailure{"missing", false, "Can't open subkey Enum\\PCI"},
                                   DeviceFailure{"empty", true, "The PCI configuration is incomplete."}}) {
        SCOPED_TRACE(c.name);
        MakeRoot();
        // Both cases remove the board's device key and the Config Manager data; "empty" then
        // recreates the device key holding only a value.
        RegDeleteKey(HKEY_LOCAL_MACHINE, "Enum\\PCI\\VEN_5333&DEV_5631");
        RegDeleteKey(HKEY_DYN_DATA, "Config Manager");
        if (c.instances)
            SetValue(HKEY_LOCAL_MACHINE, "Enum\\PCI\\VEN_5333&DEV_5631", "Class", "Display");
        AnswerMessageBox(c.message, IDOK);
        const HANDLE process = StartSetup();
        for (const Answer& a : {Answer{101, std::nullopt, "continue"}, Answer{301, std::nullopt, "continue"}})
            EXPECT_EQ(AnswerSetupDialog(a.id, a.typed, a.event, kBoundMs), "") << a.id;
        // The fatal dialog, when it comes, is let go.
        AnswerSetupDialog(401, std::nullopt, "continue", 5000);
        EXPECT_EQ(RunUntilAllEnded(60000), RunEnd::AllEnded);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        EXPECT_EQ(code, DWORD(SETUP_EXIT_FATAL));
        ASSERT_FALSE(MessageBoxesShown().empty());
        EXPECT_EQ(MessageBoxesShown().back().caption, "Setup Error");
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kDisplayClass) + "QL"));
        // A new folder for each case; TearDown cleans only the last one.
        detail::ResetSetupToolkit();
        sim::testing::ForgetRootAndPrograms(dir_);
        dir_ = win32::testing::FreshTestFolder("arvn-setup");
    }
}

} // namespace

namespace {

// The installed files in the uninstaller's order: the sections' files where they go, only the
// first of "INF Files"; what the disk carries.
std::vector<std::string> ExpectedFileList(bool cursors, const std::function<bool(const char*)>& onDisk)
{
    const std::vector<std::pair<const char*, const char*>> order = {
        {"Driver Files", "C:\\WINDOWS\\SYSTEM\\"}, {"INF Files", "C:\\WINDOWS\\Inf\\"},
        {"INF Sub Files", "C:\\WINDOWS\\Inf\\"},  {"Utility Files", "C:\\QL\\"},
        {"Help Files", "C:\\QL\\"},                {"Extra Files", "C:\\QL\\"},
        {"INI Files", "C:\\WINDOWS\\"},            {"Cursor Files", "C:\\WINDOWS\\Cursors\\"}};
    std::vector<std::string> files;
    for (const auto& [section, folder] : order) {
        if (!cursors && std::string(section) == "Cursor Files")
            continue;
        // first keeps only the first INF Files entry present on the disk; in every section, files
        // the disk lacks are skipped.
        bool first = true;
        for (int i = 0; i < DiskFileCount; ++i) {
            if (DiskSections[DiskFiles[i].section].name != std::string(section) || !onDisk(DiskFiles[i].file) ||
                (std::string(section) == "INF Files" && !first))
                continue;
            first = false;
            files.push_back(std::string(folder) + DiskFiles[i].file);
        }
    }
    return files;
}

std::vector<std::string> FileListValues()
{
    // Reads File0, File1, … until the first missing value; the key is opened again for each, and a
    // missing key gives an empty list.
    std::vector<std::string> files;
    for (int i = 0;; ++i) {
        HKEY key{};
        if (RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TORVANE\\Quillon\\FileList", &key) != ERROR_SUCCESS)
            break;
        char value[512] = "";
        DWORD type = 0, size = sizeof value;
        const std::string name = "File" + std::to_string(i);
        const LONG rc = RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS)
            break;
        files.push_back(value);
    }
    return files;
}

TEST_F(SetupTest, TheInstallationIsRegisteredWithItsFileListGroupAndStartUpEntries)
{
    sim::NewRootOptions options;
    options.user = "Ann";
    for (const bool cursors : {true, false}) {
        SCOPED_TRACE(cursors ? "with cursors" : "without cursors");
        MakeRoot(options);
        const auto onDisk = [](const char* file) { return Exists(std::string("C:\\DISK\\") + file); };
        // Without cursors, Setup.inf is rewritten to list every carried file except those of
        // Cursor Files.
        if (!cursors)
            Write("C:\\DISK\\Setup.inf", DiskSetupInfText([&](const DiskFile& f) {
                      return DiskSections[f.section].name != std::string("Cursor Files") && onDisk(f.file);
                  }));
        ASSERT_EQ(RunSetup(kInstallAnswers), DWORD(SETUP_EXIT_DONE));

        const std::string installation = std::string(kTorvane) + "\\Quillon\\Installation";
        const std::vector<std::pair<const char*, std::string>> values = {
            {"DestDir", "C:\\QL\\"},          {"HardwareID", "PCI\\VEN_5333&DEV_5631"},
            {"DisplayNode", "QL"},             {"QLInit", "QLBOOT.EXE"},
            {"PropertyIni", "torvane.ini"},    {"CurrentUser", "Profiles\\Ann\\"},
            {"SubAccelerators", "3D Accelerators"}};
        for (const auto& [name, value] : values)
            EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, installation, name), value) << name;
        const std::vector<std::string> expected = ExpectedFileList(cursors, onDisk);
        EXPECT_EQ(FileListValues(), expected);
        // FileCounter is stored as decimal text equal to the list's length.
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, installation, "FileCounter"), std::to_string(expected.size()));
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kUninstall) + "Quillon", "DisplayName"), "Quillon");
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::string(kUninstall) + "Quillon", "UninstallString"),
                  "C:\\WINDOWS\\QLREMOVE.EXE Quillon");

        const std::string runServices = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, runServices, "QLBOOT"), "C:\\QL\\QLBOOT.EXE");
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, runServices, "QLCARD"), "<no value>") << "no QLDSPCHG.EXE installed";
        for (const char* link : {"C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\Tillard 95.LNK",
                                 "C:\\WINDOWS\\Profiles\\Ann\\Start Menu\\Programs\\StartUp\\Tillard 95.LNK",
                                 "C:\\WINDOWS\\Start Menu\\Programs\\Quillon\\Tillard 95.LNK",
                                 "C:\\WINDOWS\\Start Menu\\Programs\\Quillon\\Display Settings.LNK",
                                 "C:\\WINDOWS\\Start Menu\\Programs\\Quillon\\Quillon Help.LNK"})
            EXPECT_TRUE(Exists(link)) << link;
        detail::ResetSetupToolkit();
        sim::testing::ForgetRootAndPrograms(dir_);
        dir_ = win32::testing::FreshTestFolder("arvn-setup");
    }
}

TEST_F(SetupTest, ProgramItemsFollowTheirDisplayNodesAndNeverReachOutsideTheDestination)
{
    MakeRoot();
    std::string inf = DiskDriverInfText();
    // Replaces every ItemFileIni entry between ItemFileIni0= and PropertyIni0= with five items
    // made of a file, a description and display nodes.
    const size_t from = inf.find("ItemFileIni0="), to = inf.find("PropertyIni0=");
    inf.replace(from, to - from,
                "ItemFileIni0=\"QLTILL.EXE,Tillard 95,0001,ql\"\r\n"
                "ItemFileIni1=\"QLTABGO.EXE,Display Settings,0001,0002\"\r\n"
                "ItemFileIni2=\"..\\SYSTEM.INI,Windows Settings\"\r\n"
                "ItemFileIni3=\"QL.HLP\"\r\n"
                "ItemFileIni4=\"qlprik.exe,Cursor Tool\"\r\n");
    Write("C:\\DISK\\QL.INF", inf);
    // Without QLTABGO.EXE left in the destination there is no shortcut notice.
    ASSERT_EQ(RunSetup({{101, std::nullopt, "continue"}, {301, std::nullopt, "continue"}, {1001, std::nullopt, "cancel"}}),
              DWORD(SETUP_EXIT_DONE));
    const std::string group = "C:\\WINDOWS\\Start Menu\\Programs\\Quillon\\";
    // Item 0 lists ql, which the test expects to match the QL node. Item 1 lists only other nodes,
    // so no shortcut is made and QLTABGO.EXE is taken away. Item 2 reaches out of the destination
    // with .., so it gets nothing and SYSTEM.INI stays. Item 3 has no description and ends the
    // list, so item 4 gets no shortcut though qlprik.exe is installed.
    EXPECT_TRUE(Exists(group + "Tillard 95.LNK"));
    EXPECT_FALSE(Exists(group + "Display Settings.LNK"));
    EXPECT_FALSE(Exists("C:\\QL\\QLTABGO.EXE")) << "an item for other nodes takes its file away";
    EXPECT_FALSE(Exists(group + "Windows Settings.LNK"));
    EXPECT_TRUE(Exists("C:\\WINDOWS\\SYSTEM.INI"));
    EXPECT_FALSE(Exists(group + "Cursor Tool.LNK")) << "the entry without a description ends the items";
    EXPECT_TRUE(Exists("C:\\QL\\qlprik.exe"));
}

} // namespace
