// The restart thunk: it loads only with its 16-bit half on the search path, a program that links
// it does not start without it, a restart goes to the 16-bit side once, and a detach disconnects.
#include "libs/thunk/qlbrg32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/win32/image.h"
#include "platform/win32/process.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/thunk.h"
#include "platform/win32/winroot.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

namespace {

using namespace win32;

// A program that links the library and ends with what RestartWindows answers.
int RestarterMain(HINSTANCE, HINSTANCE, char*, int) { return static_cast<int>(RestartWindows()); }
const char* const kLinks[] = {"QLBRG32.DLL"};
const ModuleImage kRestarter = {"RESTART.EXE", nullptr, nullptr, {}, {}, &RestarterMain, kLinks};

class Qlbrg32Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = win32::testing::FreshTestFolder("arvn-qlbrg32");
        std::filesystem::remove(dir_);
        ASSERT_EQ(sim::CreateRoot(dir_, {}), "");
        RegisterModuleImage(kRestarter, ImageReach::FromFile);
        ASSERT_TRUE(InstallImageFile(kRestarter, "C:\\WINDOWS\\RESTART.EXE"));
    }
    void TearDown() override
    {
        detail::ResetPrograms();
        SetWindowsRoot({});
        std::filesystem::remove_all(dir_);
    }
    void Install(bool withQlbrg16)
    {
        sim::InstallOptions options;
        options.qlbrg16 = withQlbrg16;
        ASSERT_EQ(sim::InstallProduct(options), "");
    }
    static int RestartLines()
    {
        int n = 0;
        for (const std::string& line : ProcessRecord())
            n += line.find(kQlbrg16RestartNote) != std::string::npos;
        return n;
    }
    std::filesystem::path dir_;
};

TEST_F(Qlbrg32Test, ThunkDataCarriesItsSignaturesAndOneTarget)
{
    EXPECT_EQ(std::memcmp(&thk_ThunkData32, "LS01LB01", 8), 0);
    EXPECT_EQ(thk_ThunkData32.targetCount, 1u);
    EXPECT_EQ(thk_ThunkData32.targets[0], 0u) << "filled only by the connection";
    Install(true);
    const HMODULE module = LoadLibrary("QLBRG32.DLL");
    ASSERT_NE(module, 0u);
    EXPECT_EQ(thk_ThunkData32.targets[0], Entry16Address(0));
    EXPECT_EQ(reinterpret_cast<const void*>(GetProcAddress(module, "thk_ThunkData32")),
              static_cast<const void*>(&thk_ThunkData32));
    FreeLibrary(module);
}

TEST_F(Qlbrg32Test, LoadsOnlyWithItsSixteenBitHalf)
{
    Install(false);
    RegisterQlbrg16();
    EXPECT_EQ(LoadLibrary("QLBRG32.DLL"), 0u) << "registered, but its file is not on the search path";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
    EXPECT_FALSE(ThunkConnected(&thk_ThunkData32));

    ASSERT_TRUE(InstallQlbrg16());
    const HMODULE module = LoadLibrary("QLBRG32.DLL");
    ASSERT_NE(module, 0u);
    EXPECT_TRUE(ThunkConnected(&thk_ThunkData32));
    FreeLibrary(module);
    EXPECT_FALSE(ThunkConnected(&thk_ThunkData32)) << "the detach disconnects";
}

TEST_F(Qlbrg32Test, RestartWindowsRecordsOneRequest)
{
    Install(true);
    const HMODULE module = LoadLibrary("QLBRG32.DLL");
    ASSERT_NE(module, 0u);
    auto restart = reinterpret_cast<DWORD (*)()>(GetProcAddress(module, "RestartWindows"));
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart(), 1u) << "the 16-bit side's answer comes back";
    EXPECT_EQ(RestartLines(), 1);
    FreeLibrary(module);
    EXPECT_EQ(RestartWindows(), 0u) << "nothing answers once disconnected";
    EXPECT_EQ(RestartLines(), 1);
}

TEST_F(Qlbrg32Test, ProgramLinkingItStartsOnlyWithTheSixteenBitHalf)
{
    const struct {
        bool qlbrg16;
        int exitCode;
        const char* error;
        int restarts;
    } cases[] = {
        {false, sim::kExitNotStarted, "QLBRG32.DLL: a linked library refused to attach", 0},
        {true, 1, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qlbrg16 ? "with QLBRG16" : "without QLBRG16");
        std::filesystem::remove(SystemDir() / "QLBRG16.DLL");
        Install(c.qlbrg16);
        ASSERT_EQ(RegistrySaveToRoot().error, "");
        detail::ResetPrograms();
        std::ostringstream err;
        sim::RunOptions run;
        run.root = dir_;
        run.commandLine = "RESTART";
        EXPECT_EQ(sim::RunInRoot(run, err), c.exitCode);
        EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
        EXPECT_EQ(RestartLines(), c.restarts);
    }
}

} // namespace
