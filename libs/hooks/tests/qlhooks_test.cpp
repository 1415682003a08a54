// The hook library through the desktop: which activations and keys are reported, where the
// procedures run, the shared block's life, and loading refused without the block.
#include "libs/hooks/qlhooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/hooks/hooktest.h"
#include "platform/win32/desktop.h"
#include "platform/win32/image.h"
#include "platform/win32/mapping.h"
#include "platform/win32/tests/program_fixture.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "sim/tests/winroot_command.h"

namespace {

using namespace win32;

std::string Hex4(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

class QlhooksTest : public win32::testing::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        RegisterModuleImage(QlhooksImage(), ImageReach::FromFile);
        RegisterModuleImage(HookTestImage(), ImageReach::FromFile);
        ASSERT_TRUE(InstallImageFile(QlhooksImage(), "C:\\WINDOWS\\SYSTEM\\QLHOOKS.DLL"));
        ASSERT_TRUE(InstallImageFile(HookTestImage(), "C:\\TEST\\HOOKTEST.EXE"));
    }
    // The record's lines with the text, the time cut off ("#1 text").
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> out;
        for (const std::string& line : RecordWith(text))
            out.push_back(line.substr(line.find('#')));
        return out;
    }
    static SharedHookData SharedBlock()
    {
        const HANDLE mapping = OpenFileMapping(FILE_MAP_READ, 0, kSharedHookDataName);
        const auto* view = static_cast<const SharedHookData*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        const SharedHookData copy = view ? *view : SharedHookData{};
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return copy;
    }
};

TEST_F(QlhooksTest, ReportsKeyboardAndProgramActivationsAndCtrlKeysOnly)
{
    ASSERT_EQ(Start("C:\\TEST\\HOOKTEST.EXE"), 0u);
    RunUntilIdle();
    EXPECT_EQ(Lines(" hook "), (std::vector<std::string>{"#1 priklet hook 1", "#1 tillard hook 1"}));
    ASSERT_EQ(Start("TESTPROG window:A@0,0,100,100 window:B@200,0,100,100 messages"), 0u);
    RunUntilIdle();
    const HWND a = FindWindow("A", nullptr), b = FindWindow("B", nullptr);
    const size_t shown = Lines("report").size();
    EXPECT_EQ(Lines("report"), (std::vector<std::string>{"#1 report WM_USER " + Hex4(a) + " 0x00000000",
                                                         "#1 report WM_USER " + Hex4(b) + " 0x00000000"}))
        << "a program showing its windows activates them";

    struct Step {
        const char* what;
        void (*act)();
        std::vector<std::string> reports;
    } const steps[] = {
        {"a click", [] { ClickAt(50, 50); }, {}},
        {"Alt+Tab", [] { PressKey(VK_TAB, kWithAlt); }, {"#1 report WM_USER " + Hex4(b) + " 0x00000000"}},
        {"a program's SetForegroundWindow",
         [] {
             ASSERT_EQ(Start("TESTPROG foreground:A"), 0u);
             RunUntilIdle();
         },
         {"#1 report WM_USER " + Hex4(a) + " 0x00000000"}},
        {"Ctrl+A",
         [] { PressKey('A', kWithCtrl); },
         {"#1 report WM_USER 0x0011 0x00000001", "#1 report WM_USER 0x0041 0x00000001"}},
        {"a plain key", [] { PressKey('A'); }, {}},
    };
    size_t before = shown;
    for (const Step& s : steps) {
        s.act();
        const std::vector<std::string> all = Lines("report");
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), s.reports) << s.what;
        before = all.size();
    }
    // Every procedure ran in the program with the event: the one with A and B.
    for (const std::string& line : Lines("QLHOOKS.DLL"))
        EXPECT_EQ(line.substr(0, 3), "#2 ") << line;
    EXPECT_EQ(SharedBlock().activationWindow, FindWindow("HookTest", nullptr));
    EXPECT_EQ(SharedBlock().keyboardWindow, FindWindow("HookTest", nullptr));
}

TEST_F(QlhooksTest, EachProcessMapsTheBlockAndItGoesWithTheLastDetach)
{
    ASSERT_EQ(Start("C:\\TEST\\HOOKTEST.EXE priklet"), 0u);
    ASSERT_EQ(Start("TESTPROG window:A messages"), 0u);
    RunUntilIdle();
    EXPECT_EQ(Lines("report").size(), 1u);
    EXPECT_EQ(CountMappings().views, 2u) << "the tool and the activated program";
    EXPECT_EQ(CountMappings().handles, 2u);
    ASSERT_TRUE(NamedMappingExists(kSharedHookDataName));

    PostMessage(FindWindow("HookTest", nullptr), WM_CLOSE, 0, 0);
    RunUntilIdle();
    EXPECT_EQ(Lines("unhook"), std::vector<std::string>{"#1 priklet unhook 1"});
    EXPECT_FALSE(NamedMappingExists(kSharedHookDataName)) << "the last process detached";
    EXPECT_EQ(CountMappings().views, 0u);
    EXPECT_EQ(CountMappings().handles, 0u);
}

TEST_F(QlhooksTest, NoBlockNoLibraryAndNothingLeftOpen)
{
    for (const MappingCall failing : {MappingCall::Create, MappingCall::MapView}) {
        FailMappingCall(failing, 1);
        EXPECT_EQ(LoadLibrary("QLHOOKS.DLL"), 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
        EXPECT_EQ(CountMappings().blocks, 0u);
        EXPECT_EQ(CountMappings().handles, 0u);
        EXPECT_EQ(CountMappings().views, 0u);
    }
    const HMODULE library = LoadLibrary("QLHOOKS.DLL");
    ASSERT_NE(library, 0u);
    EXPECT_EQ(CountMappings().views, 1u);
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_FALSE(NamedMappingExists(kSharedHookDataName));
}

TEST_F(QlhooksTest, InstallingTwiceKeepsTheNewestHandleAndTheLastWindow)
{
    ASSERT_EQ(Start("TESTPROG window:W1 window:W2 messages"), 0u);
    RunUntilIdle();
    const HWND w1 = FindWindow("W1", nullptr), w2 = FindWindow("W2", nullptr);
    const HMODULE library = LoadLibrary("QLHOOKS.DLL");
    ASSERT_NE(library, 0u);
    auto set = reinterpret_cast<DWORD (*)(DWORD, DWORD)>(GetProcAddress(library, MAKEINTRESOURCE(1)));
    ASSERT_EQ(set, &SetQlPrikletHook);
    const DWORD first = set(w1, 1);
    const DWORD second = set(w2, 1);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(SharedBlock().activationWindow, w2);

    ASSERT_EQ(Start("TESTPROG foreground:W1"), 0u);
    RunUntilIdle();
    EXPECT_TRUE(Lines("W1 got WM_USER").empty());
    EXPECT_FALSE(Lines("W2 got WM_USER " + std::to_string(w1)).empty());

    EXPECT_EQ(set(w2, 0), 1u) << "the newest hook goes";
    EXPECT_EQ(set(w2, 0), 0u) << "the first handle was not kept";
    EXPECT_EQ(SetQlTillardHook(w1, 0), 0u) << "never installed";
}

TEST_F(QlhooksTest, TheRunnerLogShowsTheReportsAndWhereTheProceduresRan)
{
    const std::filesystem::path root = dir_ / "root";
    ASSERT_EQ(sim::CreateRoot(root, {}), "");
    sim::RegisterRunnerImages();
    ASSERT_EQ(sim::InstallProductInRoot(root), "");
    SetWindowsRoot(root);
    ASSERT_TRUE(InstallImageFile(TestProgramImage(), "C:\\WINDOWS\\TESTPROG.EXE"));
    ASSERT_TRUE(InstallImageFile(HookTestImage(), "C:\\TEST\\HOOKTEST.EXE"));
    SetWindowsRoot(dir_);
    const std::filesystem::path script = dir_ / "hooks.txt";
    std::ofstream(script) << "start TESTPROG window:A@0,0,100,100 window:B@200,0,100,100 messages\n"
                             "wait-window B\n"
                             "key alt+tab\n"
                             "click B\n"
                             "key ctrl+a\n"
                             "key a\n";
    const auto run = sim::testing::Winroot("run " + root.string() + " --for 2000 --script " + script.string() +
                                           " -- \"C:\\TEST\\HOOKTEST.EXE\"");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string log = sim::testing::Winroot("log " + root.string()).output;
    std::vector<std::string> seen;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("report") != std::string::npos || line.find("QLHOOKS.DLL") != std::string::npos)
            seen.push_back(line.substr(line.find('#')));
    // A and B shown, Alt+Tab back to A, the click on B (not reported), Ctrl+A (Ctrl and A down
    // reported; both ups come after Ctrl is let go), and a plain A.
    const std::string cbt = "#2 hook WH_CBT 5 0x000000", key = "#2 hook WH_KEYBOARD 0 0x000000",
                      lib = " C:\\WINDOWS\\SYSTEM\\QLHOOKS.DLL";
    const std::vector<std::string> expected = {
        cbt + "88" + lib, cbt + "8C" + lib, "#1 report WM_USER 0x0088 0x00000000", "#1 report WM_USER 0x008C 0x00000000",
        cbt + "88" + lib, "#1 report WM_USER 0x0088 0x00000000",
        cbt + "8C" + lib,
        key + "11" + lib, "#1 report WM_USER 0x0011 0x00000001", key + "41" + lib, "#1 report WM_USER 0x0041 0x00000001",
        key + "41" + lib, key + "11" + lib,
        key + "41" + lib, key + "41" + lib,
    };
    EXPECT_EQ(seen, expected) << log;
}

} // namespace
