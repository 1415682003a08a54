// A root with the product installed, on the virtual clock, for QLPROPS's tests: the library
// loaded in the test's own process, or Display Properties opened as the user opens it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dispprops/qlprops.h"
#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/display.h"
#include "platform/win32/process.h"
#include "platform/win32/propsheet.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/tests/boxes_fail_tests.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "sim/tests/root_reset.h"

namespace props_testing {

// Gives each test a fresh folder. TearDown frees any library Load left loaded, then forgets the
// roots and programs made in that folder.
class PropsTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = win32::testing::FreshTestFolder("arvn-qlprops"); }
    void TearDown() override
    {
        if (library_)
            win32::FreeLibrary(library_);
        sim::testing::ForgetRootAndPrograms(dir_);
    }

    // A fresh root with the product installed; the display started at the mode.
    void NewRoot(win32::Language language = win32::Language::English, const std::string& board = "ruzizmx",
                 unsigned dpi = 96)
    {
        // Programs, the Windows root, the clock and preemption are reset before a root is made, so
        // a second NewRoot in one test also starts clean; the clock runs virtually from 0.
        win32::detail::ResetPrograms();
        win32::SetWindowsRoot({});
        win32::TheClock().SetMode(win32::Clock::Mode::Virtual);
        win32::TheClock().Reset(0);
        win32::SetPreemptionCalls(win32::kDefaultPreemptionCalls);
        sim::NewRootOptions options;
        options.language = language;
        options.board = board;
        options.dpi = dpi;
        // Each call gets its own numbered directory (root1, root2, …). An ASSERT failure returns
        // from NewRoot only, and the test carries on.
        ASSERT_EQ(sim::CreateRoot(dir_ / ("root" + std::to_string(++roots_)), options), "");
        ASSERT_EQ(sim::InstallProduct(), "");
        // The registry, now holding the installed product, is saved into the root before the
        // display starts.
        ASSERT_TRUE(win32::RegistrySaveToRoot());
        win32::StartWindowsDisplay();
    }
    static void SetMode(int width, int height, int bits)
    {
        ASSERT_TRUE(win32::SetScreenMode({win32::DWORD(width), win32::DWORD(height), win32::DWORD(bits), 60}));
    }
    static void Switch(const char* name, const std::string& value)
    {
        // A non-empty result is the error text and fails with the switch's name.
        ASSERT_EQ(win32::SetDisplaySwitch(name, value), "") << name;
    }

    // QLPROPS in the test's own process; false when it refused to load.
    bool Load()
    {
        // Returns false and leaves library_ at 0 when QLPROPS refuses to load.
        library_ = win32::LoadLibrary(QLPROPS_FILE);
        return library_ != 0;
    }
    void Unload()
    {
        if (library_)
            win32::FreeLibrary(library_);
        // Cleared so that TearDown does not free the library a second time.
        library_ = 0;
    }

    // Display Properties, open and settled; 0 when it did not show.
    static win32::HWND OpenDisplayProperties(const char* title = "Display Properties")
    {
        // CreateProcess may write into its command line, so it is given the string's writable
        // buffer rather than a literal.
        std::string line = "CONTROL.EXE DESK.CPL";
        win32::STARTUPINFO startup{};
        startup.cb = sizeof startup;
        win32::PROCESS_INFORMATION info{};
        // Waits up to 2000 for a dialog-class window with the title; a failed start or wait
        // returns 0.
        if (!win32::CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info) ||
            !win32::WaitForWindow("#32770", title, 2000))
            return 0;
        // Settles the running programs before the window is looked up again.
        win32::Settle();
        return win32::FindWindow("#32770", title);
    }
    static int PageNamed(win32::HWND sheet, const std::string& title)
    {
        // Returns the index of the first page whose tab title matches, or -1 when none does.
        for (int i = 0; i < win32::PropSheetPageCount(sheet); ++i)
            if (win32::PropSheetPageTitle(sheet, i) == title)
                return i;
        return -1;
    }
    // The information page's window, shown by a click on its tab.
    static win32::HWND ShowInfoPage(win32::HWND sheet)
    {
        if (!win32::UserSelectTab("Quillon"))
            return 0;
        return win32::PropSheetPageWindow(win32::PropSheetPageHandle(sheet, PageNamed(sheet, "Quillon")));
    }
    static bool CloseSheet()
    {
        // Presses OK, and succeeds only if every program has ended within 2000.
        return win32::UserCloseSheet(true) && win32::RunUntilAllEnded(2000) == win32::RunEnd::AllEnded;
    }
    static std::string ItemText(win32::HWND page, int id)
    {
        char text[256] = "";
        win32::GetDlgItemText(page, id, text, sizeof text);
        return text;
    }
    static std::string Hpage()
    {
        win32::HKEY key{};
        if (win32::RegOpenKey(win32::HKEY_LOCAL_MACHINE, QLPROPS_HPAGE_KEY, &key) != win32::ERROR_SUCCESS)
            return "<none>";
        char text[32] = "";
        // One byte is held back, so the zeroed buffer still ends in a terminator when the value
        // fills the rest.
        win32::DWORD size = sizeof text - 1;
        const bool found = win32::RegQueryValueEx(key, QLPROPS_HPAGE_VALUE, nullptr, nullptr,
                                                  reinterpret_cast<win32::BYTE*>(text), &size) == win32::ERROR_SUCCESS;
        win32::RegCloseKey(key);
        return found ? text : "<none>";
    }

    // The test's folder, holding every root it makes.
    std::filesystem::path dir_;
    // Numbers the roots made so far, so each NewRoot gets a new directory.
    int roots_ = 0;
    // 0 unless Load succeeded; TearDown frees it when set.
    win32::HMODULE library_ = 0;
};

} // namespace props_testing
