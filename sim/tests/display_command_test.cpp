// `winroot new --driver product` and `winroot display`: the display a root's programs share,
// seen and switched from the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/gdi.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"
#include "sim/runner.h"
#include "sim/tests/winroot_command.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

using testing::Winroot;

// Each test gets a fresh folder for its roots. TearDown unchooses the root and clears the
// in-process registry before deleting the folder, because one test chooses a root in this process.
class DisplayCommandTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = win32::testing::FreshTestFolder("arvn-display"); }
    void TearDown() override
    {
        win32::SetWindowsRoot({});
        win32::TheRegistry().Clear();
        fs::remove_all(dir_);
    }
    // The path of a named root inside the test's folder, as text for a command line.
    std::string Root(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(DisplayCommandTest, NewRootsStartWithTheChosenDriver)
{
    ASSERT_EQ(Winroot("new " + Root("plain")).exitCode, 0);
    EXPECT_NE(Winroot("display " + Root("plain")).output.find("driver standard\nmode 640x480x4 60 Hz\n"),
              std::string::npos);

    ASSERT_EQ(Winroot("new " + Root("product") + " --driver product --board vovezozi").exitCode, 0);
    const auto shown = Winroot("display " + Root("product"));
    EXPECT_EQ(shown.exitCode, 0);
    // The lines are searched one by one, so their order in the output goes unchecked, and a miss
    // prints the line and the whole output.
    for (const char* line : {"driver product\n", "mode 640x480x8 60 Hz\n", "board VOVEZOZI (VOVEZOZI, 8 MB, monitor 60 Hz)\n",
                             "channel=thunk\n", "  start 640x480x8 60 Hz view 0,0\n"})
        EXPECT_NE(shown.output.find(line), std::string::npos) << line << "\n" << shown.output;
}

TEST_F(DisplayCommandTest, SwitchesAndStateOutliveTheCommandThatSetThem)
{
    ASSERT_EQ(Winroot("new " + Root("r") + " --driver product").exitCode, 0);
    ASSERT_EQ(Winroot("display " + Root("r") + " --set channel=escape --set interlaced=43").exitCode, 0);

    // A program of a later run sets the cursor colours on the escape channel.
    win32::SetWindowsRoot(Root("r"));
    // The root's registry is loaded and the runner's images are registered here, so the escape
    // below acts on the display the root keeps, as a program of a later run would.
    ASSERT_TRUE(win32::RegistryLoadFromRoot());
    RegisterRunnerImages();
    const char colors[] = {6, 0, 14, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    auto dc = win32::GetDC(0);
    // The return of 1 is checked here; the call's entry in the request trace is checked in the
    // later display output.
    EXPECT_EQ(win32::ExtEscape(dc, 0x4341, sizeof colors, colors, 0, nullptr), 1);
    win32::ReleaseDC(0, dc);
    // The root is unchosen before the display command, so what it shows must come from what the
    // root kept.
    win32::SetWindowsRoot({});

    const auto shown = Winroot("display " + Root("r"));
    EXPECT_EQ(shown.exitCode, 0);
    for (const char* line : {"channel=escape\n", "interlaced=43\n", "mode table 30 entries, rates 43 60 72 75 85\n",
                             "cursor 32 margin 1,2,3 body 4,5,6; shown 32 margin 0,0,0 body 255,255,255\n",
                             "  escape 0x4341 {6,14,1} cursor colours margin 1,2,3 body 4,5,6 -> 1\n"})
        EXPECT_NE(shown.output.find(line), std::string::npos) << line << "\n" << shown.output;
}

TEST_F(DisplayCommandTest, WrongSwitchesAreRefused)
{
    ASSERT_EQ(Winroot("new " + Root("r") + " --driver product").exitCode, 0);
    const struct {
        const char* set;
        const char* says;
    } cases[] = {
        {"colour=1", "the switches are: ddraw-fail, channel, id, board-record, query-1013"},
        {"interlaced=70", "interlaced takes 0 or an added rate of 55 Hz or less"},
        {"channel", "is not NAME=VALUE"},
        {"ddraw-fail=sometimes", "ddraw-fail takes none, create"},
    };
    // Each bad switch gives kExitUsage with a message naming what is allowed: an unknown name, a
    // value out of range, a missing '=' or an unknown word.
    for (const auto& c : cases) {
        const auto run = Winroot("display " + Root("r") + " --set " + c.set);
        EXPECT_EQ(run.exitCode, kExitUsage) << c.set;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_EQ(Winroot("display " + Root("missing")).exitCode, kExitRoot);
}

} // namespace
} // namespace sim
