// The qlcontrol command run as a user runs it: the settings of an installed root with its
// effective values and defaults marked, the card control verbs answered through QLCTL32 with
// the requests the display driver received, and its exit codes for bad command lines and roots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "control/settings.h"
#include "platform/win32/display.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/tests/winroot_command.h"

namespace {

using sim::testing::CommandRun;

// Runs the built qlcontrol program with the given argument string and returns its exit code and
// output; every test below judges a run only by that code and by substrings of the output.
CommandRun Qlcontrol(const std::string& arguments) { return sim::testing::RunCommand(QLCONTROL_EXE, arguments); }

// Each test gets a fresh folder holding a newly created Windows root at root_, so registry values
// and files written by one test never reach another.
class QlcontrolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = win32::testing::FreshTestFolder("arvn-qlcontrol");
        root_ = dir_ / "root";
        // CreateRoot answers an empty string on success and an error text otherwise; ASSERT stops
        // the test here, because every run below needs the root.
        ASSERT_EQ(sim::CreateRoot(root_, {}), "");
    }
    void TearDown() override
    {
        // The current Windows root is detached before its folder is deleted, so nothing still
        // points into files that remove_all takes away.
        win32::SetWindowsRoot({});
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_, root_;
};

// Values are written into the current root's registry through the settings store, saved into the
// root's files, and the root is then detached, so the command sees only what was saved. The
// expected lines show effective values rather than stored text: "Cursor" stored as "64,255" prints
// with its remaining numbers filled, "scroll" stored as "7" prints as 0, and "PropertyIni" stored
// as a relative path prints the default name with a note.
TEST_F(QlcontrolTest, SettingsShowEffectiveValuesWithDefaultsMarked)
{
    ASSERT_EQ(sim::InstallProduct(), "");
    // The expected "P = ..." line shows that the product installed by InstallProduct has this key,
    // so these writes land below P.
    const char* p = "SOFTWARE\\TORVANE\\Quillon";
    QlsPutString((std::string(p) + "\\Quill Cursor").c_str(), "scroll", "7");
    QlsPutString((std::string(p) + "\\Quill Cursor").c_str(), "Cursor", "64,255");
    QlsPutString((std::string(p) + "\\Installation").c_str(), "PropertyIni", "..\\win.ini");
    // HPAGE lives on HKLM\SOFTWARE\TORVANE itself rather than below P, and it is expected back as
    // the same hexadecimal text.
    QlsPutString(QLS_TORVANE_KEY, "HPAGE", "2a4c");
    // A mode settings key for 16 bits per pixel at 800x600 under the "QL" class node; the empty
    // name writes the key's default value, which the output shows as "@".
    const std::string mode = "System\\CurrentControlSet\\Services\\Class\\Display\\QL\\MODES\\16\\800,600";
    QlsPutString(mode.c_str(), "", "60,72,75");
    QlsPutString(mode.c_str(), "RefreshRate", "75");
    QlsPutString(mode.c_str(), "Position75", "3,-2");
    // Only "palg2" is stored; the expected output shows "palg1" still at its identity default and
    // "palg2" printed as a longer hexadecimal string beginning with the stored "ff".
    QlsPutString((std::string(p) + "\\Quill Palette").c_str(), "palg2", "FF");
    // RegistrySaveToRoot writes the in-process registry into the root; an empty error means the
    // save succeeded and the child process can read these values.
    ASSERT_EQ(win32::RegistrySaveToRoot().error, "");
    win32::SetWindowsRoot({});

    const CommandRun run = Qlcontrol("--root " + root_.string() + " settings");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Each expected line is looked for on its own, so the order in which the command prints
    // sections is not checked; the Windows sections come from the root's own settings and ini
    // files.
    for (const char* line : {
             "P = HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quillon\n",
             "[P\\Installation]\n  \"DestDir\" = \"C:\\QL\\\"\n  \"DisplayNode\" = \"QL\"\n",
             "  \"PropertyIni\" = \"torvane.ini\" (stored \"..\\win.ini\" is not a plain file name)\n",
             "  \"Cursor\" = 64,255,0,0,255,255,255\n",
             "  \"auto.pointer\" = off (default)\n",
             "  \"scroll\" = 0; cursor tool: 0\n",
             "  \"vsbGamma\" = 128,128,128,128 (default)\n",
             "  \"palb0\" to \"palb7\" = identity (default)\n",
             "  \"Restart BPP\" = on (default)\n",
             "  \"HPAGE\" = 2a4c\n",
             "  \"palg1\" = identity (default)\n  \"palg2\" = ff4142434445",
             "  8\\640,480: @ = \"\" (default), \"RefreshRate\" = \"-1\" (default)\n",
             "  16\\800,600: @ = \"60,72,75\", \"RefreshRate\" = \"75\", \"Position75\" = \"3,-2\"\n",
             "[HKEY_CURRENT_CONFIG\\Display\\Settings]\n  \"DPIPhysicalX\" = \"96\"\n",
             "[C:\\WINDOWS\\torvane.ini] [Quillon]\n  \"DriverKeyPath\" = (none)\n",
             "[C:\\WINDOWS\\TORVANE.INI] [QuillPalette] absent\n",
         })
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\nin:\n" << run.output;
}

// Without InstallProduct there is no product key, so every row reads as its default and each line
// carries the "(default)" mark; "scroll" shows its default of 2 here against the 0 printed for a
// stored 7 above.
TEST_F(QlcontrolTest, RootWithoutTheProductReadsEveryDefault)
{
    win32::SetWindowsRoot({});
    const CommandRun run = Qlcontrol("--root " + root_.string() + " settings");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("P = (none: every value reads as its default)\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  \"DestDir\" = \"C:\\QL\\\" (default)\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  \"scroll\" = 2; cursor tool: 0 (default)\n"), std::string::npos) << run.output;
}

// Command-line faults (an unknown verb, no verb, no --root) end with 64, and a root that is
// missing or is a folder without Windows in it ends with 65; each case also names the offending
// part in its output.
TEST_F(QlcontrolTest, ExitCodes)
{
    win32::SetWindowsRoot({});
    // An empty folder that exists, to tell "not a Windows root" apart from a path that does not
    // exist at all.
    std::filesystem::create_directories(dir_ / "plain");
    const std::string root = root_.string();
    const struct {
        std::string arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {"--root " + root + " reboot", 64, "reboot"},
        {"--root " + root, 64, "a verb is required"},
        {"settings", 64, "--root"},
        {"--root " + (dir_ / "missing").string() + " settings", 65, "not a Windows root"},
        {"--root " + (dir_ / "plain").string() + " settings", 65, "not a Windows root"},
    };
    for (const auto& c : cases) {
        const CommandRun run = Qlcontrol(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
    }
}

// The product is installed and its driver made active in the root on disk, and the cases then run
// in order against that same root, so some depend on earlier ones: "position" with no arguments
// reads back the 5,-3 stored by "position 5 -3", and "gamma" with no file reads back the 0x40
// bytes set just before it.
TEST_F(QlcontrolTest, VerbsAskQlctl32AndShowTheDriversRequests)
{
    ASSERT_EQ(sim::InstallProductInRoot(root_), "");
    ASSERT_EQ(sim::ActivateProductDriverInRoot(root_), "") << "Windows starts with the product's driver";
    win32::SetWindowsRoot({});
    const std::filesystem::path ramp = dir_ / "ramp.bin", shortRamp = dir_ / "short.bin";
    {
        std::ofstream(ramp, std::ios::binary) << std::string(768, '\x40');
        // One byte short of the 768 that a ramp takes; the "gamma" case with this file is expected
        // to be refused with 64.
        std::ofstream(shortRamp, std::ios::binary) << std::string(767, '\x40');
    }
    const std::string root = "--root " + root_.string() + " ";
    const struct {
        std::string arguments;
        int exitCode;
        std::vector<std::string> says;
    } cases[] = {
        {"probe", 0, {"QlControl(0 QLC_BOARD, 0) = 1\n", "driver requests: none\n"}},
        {"board", 0, {"  size = 8\n  family = 6\n  boardClass = 1\n  variant = 0x00\n"}},
        {"info", 0, {"  chipName = \"RUZIZ MX\"\n  ramdacName = \"RGB525\"\n", "  driverFile = \"ARVN.DRV\"\n"}},
        {"mode", 0, {"  bitsPerPixel = 8\n  desktopCx = 640\n  desktopCy = 480\n", "thunk 1007/0"}},
        {"modes", 0, {"QlControl(1009 QLC_MODE_LIST, -1) = ", "entries[0] = 8 bits, 640x480, 60 Hz\n"}},
        {"paths 4", 0, {"  \"Display\\QL\"\n"}},
        {"position 5 -3", 0, {"  x = 5\n  y = -3\n", "thunk 1000/1 view blank", "thunk 1000/1 view show"}},
        {"position", 0, {"QlControl(1010 QLC_POSITION, 0) = 1\n", "  x = 5\n  y = -3\n"}},
        {"cursor-size 64", 0, {"thunk 1011/1 cursor size size 64 -> 1"}},
        {"cursor-colors 1 2 3 4 5 6", 0, {"  margin = 1,2,3\n  body = 4,5,6\n", "thunk 5000/1"}},
        {"gamma " + ramp.string(), 0, {"QlControl(1013 QLC_GAMMA, 1) = 1\n", "thunk 3003/1"}},
        {"gamma", 0, {"  red =\n    4040404040"}},
        {"gamma " + shortRamp.string(), 64, {"767 bytes; a ramp is 768"}},
        {"display-mode 800 600 8 75", 0, {"QlControl(1015 QLC_DISPLAY_MODE, 1) = 1\n", "mode 800x600x8 75 Hz"}},
        {"display-mode 1024 768 16 75", 1, {"QlControl(1015 QLC_DISPLAY_MODE, 1) = 0\n"}},
        {"power 2", 0, {"thunk 1019/1 power power 2 -> 1"}},
        {"power 9", 1, {"QlControl(1019 QLC_POWER, 1) = 0\n"}},
        {"capture", 0, {"  fileName = \"qljxth32.dll\"\n  description = \"Quill JXT Video Capture Driver\"\n"}},
        {"restart", 0, {"QlControl(65535 QLC_RESTART, 0) = 1\n"}},
        {"paths 6", 64, {"paths"}},
        {"cursor-colors 1 2", 64, {"cursor-colors"}},
        {"--help", 0, {"66 QLCTL32.DLL cannot be loaded"}},
    };
    for (const auto& c : cases) {
        const CommandRun run = Qlcontrol(root + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        for (const std::string& says : c.says)
            EXPECT_NE(run.output.find(says), std::string::npos) << c.arguments << ": " << says << "\nin:\n" << run.output;
        // A case with exit code 64 must show no "QlControl(" line, so a bad command line is
        // refused before the library is asked anything.
        if (c.exitCode == 64) {
            EXPECT_EQ(run.output.find("QlControl("), std::string::npos) << "refused before any call";
        }
    }
}

// Before the product is installed the library cannot be loaded and "probe" ends with 66;
// afterwards, with the driver active but its channel switched to "none" inside the root, the
// library loads, the probe answers 0, the escape ask shows in the output, and the command ends
// with 1.
TEST_F(QlcontrolTest, VerbsWithoutAChannelOrWithoutTheLibrary)
{
    const std::string root = "--root " + root_.string() + " ";
    win32::SetWindowsRoot({});
    CommandRun run = Qlcontrol(root + "probe");
    EXPECT_EQ(run.exitCode, 66) << run.output;
    EXPECT_NE(run.output.find("QLCTL32.DLL cannot be loaded"), std::string::npos) << run.output;

    ASSERT_EQ(sim::InstallProductInRoot(root_), "");
    ASSERT_EQ(sim::ActivateProductDriverInRoot(root_), "");
    // WorkInExistingRoot runs the lambda with root_ as the current root, so the display switch is
    // stored in the root's files; SetDisplaySwitch answers an empty string on success.
    ASSERT_EQ(sim::WorkInExistingRoot(root_, [] { return win32::SetDisplaySwitch("channel", "none"); }), "");
    win32::SetWindowsRoot({});
    run = Qlcontrol(root + "probe");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("QlControl(0 QLC_BOARD, 0) = 0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("escape 8 asks 17217 -> 0"), std::string::npos) << run.output;
}

} // namespace
