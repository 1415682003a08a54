// The qlcontrol command run as a user runs it: the settings of an installed root with its
// effective values and defaults marked, and its exit codes for bad command lines and roots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "control/settings.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/tests/winroot_command.h"

namespace {

using sim::testing::CommandRun;

CommandRun Qlcontrol(const std::string& arguments) { return sim::testing::RunCommand(QLCONTROL_EXE, arguments); }

class QlcontrolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = win32::testing::FreshTestFolder("arvn-qlcontrol");
        root_ = dir_ / "root";
        ASSERT_EQ(sim::CreateRoot(root_, {}), "");
    }
    void TearDown() override
    {
        win32::SetWindowsRoot({});
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_, root_;
};

TEST_F(QlcontrolTest, SettingsShowEffectiveValuesWithDefaultsMarked)
{
    ASSERT_EQ(sim::InstallProduct(), "");
    const char* p = "SOFTWARE\\TORVANE\\Quillon";
    QlsPutString((std::string(p) + "\\Quill Cursor").c_str(), "scroll", "7");
    QlsPutString((std::string(p) + "\\Quill Cursor").c_str(), "Cursor", "64,255");
    QlsPutString((std::string(p) + "\\Installation").c_str(), "PropertyIni", "..\\win.ini");
    QlsPutString(QLS_TORVANE_KEY, "HPAGE", "2a4c");
    const std::string mode = "System\\CurrentControlSet\\Services\\Class\\Display\\QL\\MODES\\16\\800,600";
    QlsPutString(mode.c_str(), "", "60,72,75");
    QlsPutString(mode.c_str(), "RefreshRate", "75");
    QlsPutString(mode.c_str(), "Position75", "3,-2");
    QlsPutString((std::string(p) + "\\Quill Palette").c_str(), "palg2", "FF");
    ASSERT_EQ(win32::RegistrySaveToRoot().error, "");
    win32::SetWindowsRoot({});

    const CommandRun run = Qlcontrol("--root " + root_.string() + " settings");
    EXPECT_EQ(run.exitCode, 0) << run.output;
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

TEST_F(QlcontrolTest, RootWithoutTheProductReadsEveryDefault)
{
    win32::SetWindowsRoot({});
    const CommandRun run = Qlcontrol("--root " + root_.string() + " settings");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("P = (none: every value reads as its default)\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  \"DestDir\" = \"C:\\QL\\\" (default)\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  \"scroll\" = 2; cursor tool: 0 (default)\n"), std::string::npos) << run.output;
}

TEST_F(QlcontrolTest, ExitCodes)
{
    win32::SetWindowsRoot({});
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

} // namespace
