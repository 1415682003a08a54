/*
 * Each test builds a root for the user Ann, prepares its registry, WIN.INI, StartUp links and
 * files in this process, saves them with Leave, then restarts the root through RestartCommand, the
 * winroot command or a run with restart set. The checks cover the restart's output lines, the
 * files and registry keys left in the root, and what TESTPROG noted in the process record. Enter
 * and Leave bracket all preparation and inspection: Enter chooses the root and loads its registry,
 * and Leave saves the registry and unchooses the root. So every test calls Leave before
 * restarting, and Enter again before reading the root's files or keys.
 */
#include "sim/restart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/thunk/qlbrg32.h"
#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/display.h"
#include "platform/win32/files.h"
#include "platform/win32/image.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process.h"
#include "platform/win32/profile.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/registry.h"
#include "platform/win32/shelllink.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/testprog.h"
#include "platform/win32/tests/test_folder.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "sim/tests/root_reset.h"
#include "sim/tests/winroot_command.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunServices = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr const char* kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The display device's key under Enum; the device test deletes it and expects the restart to
// recreate it.
constexpr const char* kDisplayDevice = "Enum\\PCI\\VEN_5333&DEV_5631";

// A program that asks for a restart of Windows through the thunk library, as the tools do.
int RestarterMain(win32::HINSTANCE, win32::HINSTANCE, char*, int)
{
    // The library is installed under C:\WINDOWS\SYSTEM by the test that uses this program,
    // together with the 16-bit half.
    const win32::HMODULE library = win32::LoadLibrary("QLBRG32.DLL");
    using Routine = win32::DWORD (*)();
    const auto restart = reinterpret_cast<Routine>(win32::GetProcAddress(library, "RestartWindows"));
    // The routine's result becomes the program's exit code; 9 is returned when the library has no
    // such routine.
    return restart ? int(restart()) : 9;
}
// Registered as a FromFile image, so it is started only after it has also been installed as a file
// in the root.
const win32::ModuleImage kRestarter = {"RESTARTER.EXE", nullptr, nullptr, {}, {}, &RestarterMain};

// Gives each test a root in a fresh folder with TESTPROG installed, and helpers that read and
// write the chosen root's registry and files by their Windows paths.
class RestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = win32::testing::FreshTestFolder("arvn-restart");
        root_ = dir_ / "root";
        NewRootOptions options;
        options.user = "Ann";
        // CreateRoot returns an empty string on success and the reason otherwise.
        ASSERT_EQ(CreateRoot(root_, options), "");
        Enter();
        // Installed after Enter, while the root is chosen.
        ASSERT_TRUE(win32::InstallTestProgram());
    }
    void TearDown() override
    {
        testing::ForgetRootAndPrograms(dir_);
    }
    // Chooses the root with its registry, to prepare it; Leave saves what was prepared.
    void Enter()
    {
        win32::SetWindowsRoot(root_);
        ASSERT_TRUE(win32::RegistryLoadFromRoot());
    }
    void Leave()
    {
        ASSERT_TRUE(win32::RegistrySaveToRoot());
        win32::SetWindowsRoot({});
    }
    static void SetString(win32::HKEY root, const char* path, const char* name, const std::string& value)
    {
        win32::HKEY key{};
        ASSERT_EQ(win32::RegCreateKey(root, path, &key), win32::ERROR_SUCCESS);
        // The size counts the terminating zero along with the characters, as REG_SZ data holds it.
        win32::RegSetValueEx(key, name, 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(value.c_str()),
                             win32::DWORD(value.size() + 1));
        win32::RegCloseKey(key);
    }
    static bool KeyExists(win32::HKEY root, const std::string& path)
    {
        win32::HKEY key{};
        // Any failure to open counts as the key being absent.
        if (win32::RegOpenKey(root, path.c_str(), &key) != win32::ERROR_SUCCESS)
            return false;
        win32::RegCloseKey(key);
        return true;
    }
    // Maps through the chosen root, so it is only meaningful between Enter and Leave.
    static fs::path Host(const std::string& windowsPath) { return win32::MapWindowsPath(windowsPath).path; }
    static void WriteFile(const std::string& windowsPath, const std::string& text)
    {
        // Binary mode keeps the "\r\n" line ends exactly, which the WININIT test compares byte for
        // byte.
        std::ofstream(Host(windowsPath), std::ios::binary) << text;
    }
    static std::string ReadFile(const std::string& windowsPath)
    {
        std::ifstream in(Host(windowsPath), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Link(const std::string& windowsPath, const std::string& target, const std::string& arguments)
    {
        ASSERT_TRUE(win32::WriteShellLink(Host(windowsPath), {target, arguments, target, 0}));
    }
    // `winroot restart` in this process: its output lines.
    std::vector<std::string> Restart()
    {
        std::ostringstream out, err;
        // The command's errors are printed only when its exit code is not 0.
        EXPECT_EQ(RestartCommand(root_, out, err), 0) << err.str();
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        // getline drops each '\n', so the lines compare without line ends.
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // What the programs noted that begins with the prefix, in order.
    static std::vector<std::string> Notes(const std::string& prefix)
    {
        std::vector<std::string> notes;
        for (const std::string& line : win32::ProcessRecord()) {
            // Record lines that hold notes carry "ms  #" before the program's number; lines
            // without it yield npos and are skipped.
            const size_t who = line.find("ms  #");
            // The search starts at the '#', so it finds the blank after the program number; for a
            // line holding "ms  #3 step-x", the note taken is "step-x".
            const size_t at = who == std::string::npos ? who : line.find(' ', who + 4);
            if (at != std::string::npos && line.compare(at + 1, prefix.size(), prefix) == 0)
                notes.push_back(line.substr(at + 1));
        }
        return notes;
    }
    fs::path dir_, root_;
};

TEST_F(RestartTest, StartsRunServicesRunLoadRunAndStartUpEntriesInThatOrderAndRecordsAFailingLink)
{
    SetString(win32::HKEY_LOCAL_MACHINE, kRunServices, "svc", "TESTPROG note:step-services");
    SetString(win32::HKEY_LOCAL_MACHINE, kRun, "machine", "TESTPROG note:step-machine-run");
    SetString(win32::HKEY_CURRENT_USER, kRun, "user", "TESTPROG note:step-user-run");
    ASSERT_TRUE(win32::WriteProfileString("windows", "load", "C:\\WINDOWS\\TESTPROG.EXE"));
    ASSERT_TRUE(win32::WriteProfileString("windows", "run", "TESTPROG"));
    Link("C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\B tool.LNK", "C:\\WINDOWS\\TESTPROG.EXE", "note:step-link-b");
    Link("C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\A tool.LNK", "C:\\WINDOWS\\TESTPROG.EXE", "note:step-link-a");
    Link("C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\Gone.LNK", "C:\\QL\\GONE.EXE", "");
    Link("C:\\WINDOWS\\Profiles\\Ann\\Start Menu\\Programs\\StartUp\\Mine.LNK", "C:\\WINDOWS\\TESTPROG.EXE",
         "note:step-profile-link");
    Leave();

    const std::vector<std::string> lines = Restart();
    // The first two output lines are not start entries (the second is the display line checked in
    // the display test); each later line reports one start.
    const std::vector<std::string> started(lines.begin() + 2, lines.end());
    const std::vector<std::string> expected = {
        "started RunServices svc \"TESTPROG note:step-services\"",
        "started Run machine \"TESTPROG note:step-machine-run\"",
        "started Run (user) user \"TESTPROG note:step-user-run\"",
        "started WIN.INI load \"C:\\WINDOWS\\TESTPROG.EXE\"",
        "started WIN.INI run \"TESTPROG\"",
        "started StartUp C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\A tool.LNK \"C:\\WINDOWS\\TESTPROG.EXE "
        "note:step-link-a\"",
        "started StartUp C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\B tool.LNK \"C:\\WINDOWS\\TESTPROG.EXE "
        "note:step-link-b\"",
        "failed StartUp C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\Gone.LNK \"C:\\QL\\GONE.EXE\": C:\\QL\\GONE.EXE: the "
        "file was not found",
        "started StartUp C:\\WINDOWS\\Profiles\\Ann\\Start Menu\\Programs\\StartUp\\Mine.LNK "
        "\"C:\\WINDOWS\\TESTPROG.EXE note:step-profile-link\"",
    };
    EXPECT_EQ(started, expected);
    // The WIN.INI entries run TESTPROG without a note and Gone.LNK never starts, so only six notes
    // appear.
    EXPECT_EQ(Notes("step-"), (std::vector<std::string>{"step-services", "step-machine-run", "step-user-run",
                                                        "step-link-a", "step-link-b", "step-profile-link"}))
        << "the programs ran in the order they were started";
}

TEST_F(RestartTest, WininitDeletesAndMovesInFileOrderSkipsBadLinesAndBecomesTheBackup)
{
    WriteFile("C:\\OLD.DLL", "old");
    WriteFile("C:\\ONE.NEW", "one");
    WriteFile("C:\\TWO.NEW", "two");
    WriteFile("C:\\KEEP.TXT", "keep");
    const std::string wininit = "[rename]\r\n"
                                "NUL=C:\\OLD.DLL\r\n"
                                "C:\\TARGET.DLL=C:\\ONE.NEW\r\n"
                                "no equals sign\r\n"
                                "C:\\TARGET.DLL=C:\\TWO.NEW\r\n"
                                "NUL=D:\\ELSEWHERE.DLL\r\n"
                                "NUL=C:\\..\\..\\KEEP.TXT\r\n"
                                "[other]\r\n"
                                "NUL=C:\\KEEP.TXT\r\n";
    WriteFile("C:\\WINDOWS\\WININIT.INI", wininit);
    Leave();

    const std::vector<std::string> lines = Restart();
    const std::vector<std::string> expected = {
        "WININIT.INI: deleted C:\\OLD.DLL",
        "WININIT.INI: moved C:\\ONE.NEW to C:\\TARGET.DLL",
        "WININIT.INI: skipped \"no equals sign\": not target=source",
        "WININIT.INI: moved C:\\TWO.NEW to C:\\TARGET.DLL",
        "WININIT.INI: skipped \"NUL=D:\\ELSEWHERE.DLL\": D:\\ELSEWHERE.DLL: ",
        "WININIT.INI: skipped \"NUL=C:\\..\\..\\KEEP.TXT\": C:\\..\\..\\KEEP.TXT: ",
        "WININIT.INI: kept as WININIT.BAK",
    };
    // Only the prefixes are compared, since a skipped line goes on after ": " with a reason this
    // test does not fix.
    ASSERT_GE(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]) << lines[i];

    // The root is chosen again so that Host maps paths into it.
    Enter();
    EXPECT_FALSE(fs::exists(Host("C:\\OLD.DLL")));
    EXPECT_FALSE(fs::exists(Host("C:\\ONE.NEW")));
    EXPECT_FALSE(fs::exists(Host("C:\\TWO.NEW")));
    EXPECT_EQ(ReadFile("C:\\TARGET.DLL"), "two") << "the later line replaced the earlier one's file";
    EXPECT_EQ(ReadFile("C:\\KEEP.TXT"), "keep");
    EXPECT_FALSE(fs::exists(Host("C:\\WINDOWS\\WININIT.INI")));
    EXPECT_EQ(ReadFile("C:\\WINDOWS\\WININIT.BAK"), wininit);
}

TEST_F(RestartTest, TheDisplayTakesItsModeFromTheRegistryAndForgetsItsVolatileState)
{
    // The driver is switched on the root's path while no root is chosen, and the root is then
    // entered again to prepare the mode.
    Leave();
    ASSERT_EQ(ActivateProductDriverInRoot(root_), "");
    Enter();
    ASSERT_EQ(win32::ActiveScreenDriver(), win32::ScreenDriver::Product);
    SetString(win32::HKEY_CURRENT_CONFIG, "Display\\Settings", "Resolution", "800,600");
    SetString(win32::HKEY_CURRENT_CONFIG, "Display\\Settings", "BitsPerPixel", "16");
    // The current mode differs from the registry's 800x600x16, so the check after the restart
    // shows which of the two wins.
    ASSERT_TRUE(win32::SetScreenMode({640, 480, 8, 0}));
    const win32::DWORD blank[] = {1000, 1, 0};
    win32::CallDisplayThunk(blank);
    // The thunk call must have blanked the monitor view, so the later false proves the restart
    // cleared it.
    ASSERT_TRUE(win32::CurrentMonitorView().blanked);
    Leave();

    const std::vector<std::string> lines = Restart();
    Enter();
    const win32::ScreenMode mode = win32::CurrentScreenMode();
    EXPECT_EQ(mode.width, 800u);
    EXPECT_EQ(mode.height, 600u);
    EXPECT_EQ(mode.bitsPerPixel, 16u);
    EXPECT_FALSE(win32::CurrentMonitorView().blanked);
    // The restart brings the ramp back to that of the plain monitor view.
    EXPECT_EQ(win32::CurrentMonitorView().ramp, win32::PlainMonitorView().ramp);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].find("display: the product's driver, 800x600x16 "), 0u) << lines[1];
}

TEST_F(RestartTest, ADeviceRemovedFromEnumIsFoundAgainAndDynDataIsRebuilt)
{
    // Both the device's Enum key and the Config Manager tree are removed before saving, so the
    // restart has to rebuild each from nothing.
    ASSERT_EQ(win32::RegDeleteKey(win32::HKEY_LOCAL_MACHINE, kDisplayDevice), win32::ERROR_SUCCESS);
    ASSERT_EQ(win32::RegDeleteKey(win32::HKEY_DYN_DATA, "Config Manager"), win32::ERROR_SUCCESS);
    Leave();

    const std::vector<std::string> lines = Restart();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "device found again: Enum\\PCI\\VEN_5333&DEV_5631\\BUS_00&DEV_01&FUNC_00"),
              lines.end());
    Enter();
    EXPECT_TRUE(KeyExists(win32::HKEY_LOCAL_MACHINE, std::string(kDisplayDevice) + "\\BUS_00&DEV_01&FUNC_00"));
    EXPECT_TRUE(KeyExists(win32::HKEY_DYN_DATA, "Config Manager\\Enum\\00000001"));
    // The buffer holds 64 bytes including the terminating zero; the empty start keeps the
    // comparison defined when the query fails.
    char value[64] = "";
    win32::DWORD size = sizeof value;
    win32::HKEY key{};
    ASSERT_EQ(win32::RegOpenKey(win32::HKEY_LOCAL_MACHINE, (std::string(kDisplayDevice) + "\\BUS_00&DEV_01&FUNC_00").c_str(),
                                &key),
              win32::ERROR_SUCCESS);
    win32::RegQueryValueEx(key, "Class", nullptr, nullptr, reinterpret_cast<win32::BYTE*>(value), &size);
    win32::RegCloseKey(key);
    EXPECT_STREQ(value, "Display");
}

// TESTPROG keeps a Keeper window while the script starts RESTARTER. Its restart request ends the
// run's programs with WM_QUERYENDSESSION and WM_ENDSESSION (wParam 1, the session ends). Windows
// then starts again, running the RunServices entry, whose note is the only one recorded.
TEST_F(RestartTest, ARunThatAsksForARestartEndsItsProgramsAndStartsWindowsAgain)
{
    win32::RegisterModuleImage(kRestarter, win32::ImageReach::FromFile);
    ASSERT_TRUE(win32::InstallImageFile(kRestarter, "C:\\WINDOWS\\RESTARTER.EXE"));
    ASSERT_TRUE(win32::InstallImageFile(Qlbrg32Image(), "C:\\WINDOWS\\SYSTEM\\QLBRG32.DLL"));
    ASSERT_TRUE(win32::InstallQlbrg16());
    SetString(win32::HKEY_LOCAL_MACHINE, kRunServices, "svc", "TESTPROG note:step-after-start");
    Leave();
    const fs::path script = dir_ / "script.txt";
    // The script waits for the window so that TESTPROG is running and has a window to be sent the
    // end-session messages.
    std::ofstream(script) << "wait-window Keeper\nstart RESTARTER.EXE\nadvance 100\n";

    RunOptions run;
    run.root = root_;
    run.script = script;
    // This bound also limits the programs the restart starts, as they run bounded as the run was.
    run.forMs = 5000;
    run.restart = true;
    run.commandLine = "TESTPROG window:Keeper messages";
    std::ostringstream out, err;
    // The run still ends with 0, TESTPROG's exit code, though Windows restarted during it.
    EXPECT_EQ(RunInRoot(run, out, err), 0) << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("ended #1 C:\\WINDOWS\\TESTPROG.EXE\n"), std::string::npos) << text << err.str();
    EXPECT_NE(text.find("started RunServices svc"), std::string::npos) << text;
    EXPECT_EQ(Notes("step-"), (std::vector<std::string>{"step-after-start"}));
    bool asked = false, told = false;
    for (const std::string& line : win32::MessageTrace()) {
        asked = asked || line.find("WM_QUERYENDSESSION") != std::string::npos;
        told = told || line.find("WM_ENDSESSION 0x00000001") != std::string::npos;
    }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(told);
}

TEST_F(RestartTest, TheRestartCommandPrintsWhatTheStartDidAndAnswersWithItsExitCodes)
{
    SetString(win32::HKEY_LOCAL_MACHINE, kRunServices, "svc", "TESTPROG note:from-the-command");
    Leave();
    // The same restart through the command line prints each started entry as its own output line.
    const testing::CommandRun done = testing::Winroot("restart " + root_.string());
    EXPECT_EQ(done.exitCode, 0) << done.output;
    EXPECT_NE(done.output.find("started RunServices svc \"TESTPROG note:from-the-command\"\n"), std::string::npos)
        << done.output;
    const testing::CommandRun log = testing::Winroot("log " + root_.string());
    // The program's note shows up in the root's record, read back by `winroot log`.
    EXPECT_NE(log.output.find("from-the-command\n"), std::string::npos) << "the program of the start ran";
    // A folder that holds no root gives kExitRoot, and a missing root argument gives kExitUsage.
    EXPECT_EQ(testing::Winroot("restart " + (dir_ / "nothing").string()).exitCode, kExitRoot);
    EXPECT_EQ(testing::Winroot("restart").exitCode, kExitUsage);
}

} // namespace
} // namespace sim
