#include "setup/setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control/settings.h"
#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/files.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/mscuistf.h"
#include "platform/win32/process.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/setup_toolkit.h"
#include "platform/win32/shelllink.h"
#include "platform/win32/tests/boxes_fail_tests.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/window.h"
#include "platform/win32/winroot.h"
#include "setup/setup_disk.h"
#include "sim/installed.h"
#include "sim/restart.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "sim/tests/root_reset.h"

namespace {

namespace fs = std::filesystem;
using namespace win32;

constexpr uint32_t kBoundMs = 60000;

// A user's answer to one of setup's dialogs.
struct Answer {
    WORD id;
    std::optional<std::string> typed;
    const char* event;
};

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = win32::testing::FreshTestFolder("arvn-setup"); }
    void TearDown() override
    {
        detail::ResetSetupToolkit();
        sim::testing::ForgetRootAndPrograms(dir_);
    }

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
        const HostPath host = MapWindowsPath(windowsPath);
        EXPECT_TRUE(host) << host.error;
        return host.path;
    }
    static bool Exists(const std::string& windowsPath) { return fs::exists(Host(windowsPath)); }
    static void Write(const std::string& windowsPath, const std::string& text)
    {
        fs::create_directories(Host(windowsPath).parent_path());
        std::ofstream(Host(windowsPath), std::ios::binary) << text;
    }
    static std::string Read(const std::string& windowsPath)
    {
        std::ifstream in(Host(windowsPath), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string Value(HKEY root, const std::string& path, const char* name)
    {
        HKEY key{};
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
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
        RegCloseKey(key);
    }

    // The top-level windows, for a failure's message.
    static std::string Windows()
    {
        std::string list;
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
            EXPECT_EQ(AnswerSetupDialog(a.id, a.typed, a.event, kBoundMs), "") << a.id << " " << a.event << Windows();
        EXPECT_EQ(RunUntilAllEnded(60000), RunEnd::AllEnded);
        DWORD code = 999;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return code;
    }

    fs::path dir_, root_;
};

TEST_F(SetupTest, AFreshRootAsksForTheDestinationAndEndsAtTheRestartQuestion)
{
    MakeRoot();
    const DWORD code = RunSetup({{101, std::nullopt, "continue"},
                                 {301, "C:\\QUILL", "continue"},
                                 {1001, std::nullopt, "cancel"}});
    EXPECT_EQ(code, DWORD(SETUP_EXIT_DONE));
    EXPECT_TRUE(Exists("C:\\QUILL\\QLBOOT.EXE"));
}

} // namespace
