// A virtual machine for driver tests: a board of the chosen profile, a fresh registry with the
// driver's option key, the default processor, and ARVN32 loaded into a "process".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ddraw/src/driver.h"
#include "ddraw/src/entries.h"
#include "platform/board/board.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"

class DriverMachine {
public:
    explicit DriverMachine(const char* profile, board::DisplayMode mode = {800, 600, board::kPixel16})
    {
        win32::TheRegistry().Clear();
        win32::HKEY key{};
        win32::RegCreateKey(win32::HKEY_LOCAL_MACHINE, "SOFTWARE\\3Rozed\\DirectX", &key);
        win32::RegCloseKey(key);
        win32::ResetSimulatedMachine();
        win32::TheClock().Reset(0);
        board_ = std::make_unique<board::Board>(*board::FindBoardProfile(profile));
        EXPECT_TRUE(board_->Boot(mode));
        board_->GetChip().SetTraceEnabled(true); // the driver tests read the trace
        // The display has been running for a while: vertical blanks have come and gone.
        win32::TheClock().AdvanceMillis(30);
        RegisterArvn32Module();
        module_ = win32::LoadLibrary("ARVN32.DLL");
    }
    ~DriverMachine() { win32::EndProcess(); }

    board::Board& Board() { return *board_; }
    board::Chip& Chip() { return board_->GetChip(); }
    board::Bus& Bus() { return board_->GetBus(); }
    DriverData& Data() { return board_->Data(); }
    SharedInfo& Info() { return board_->Info(); }
    uint32_t Registers() const { return board::MemoryMap::kRegisters; }

    // DriverInit as DirectDraw calls it: through the loaded module's export.
    uint32_t Init()
    {
        auto init = reinterpret_cast<uint32_t (*)(uint32_t)>(win32::GetProcAddress(module_, "DriverInit"));
        return init ? init(board_->Display().ContextValue()) : 0;
    }
    // The process ends; the next program starts a new one against the same board.
    void NewProcess()
    {
        win32::EndProcess();
        module_ = win32::LoadLibrary("ARVN32.DLL");
    }

    static void SetOption(const char* name, const std::string& text)
    {
        SetValue(name, win32::REG_SZ, text.c_str(), uint32_t(text.size() + 1));
    }
    static void SetValue(const char* name, uint32_t type, const void* data, uint32_t size)
    {
        win32::HKEY key{};
        win32::RegOpenKeyEx(win32::HKEY_LOCAL_MACHINE, "SOFTWARE\\3Rozed\\DirectX", 0, win32::KEY_ALL_ACCESS, &key);
        win32::RegSetValueEx(key, name, 0, type, static_cast<const win32::BYTE*>(data), size);
        win32::RegCloseKey(key);
    }
    // The option's stored text, or "(missing)".
    static std::string Option(const char* name)
    {
        win32::HKEY key{};
        win32::RegOpenKeyEx(win32::HKEY_LOCAL_MACHINE, "SOFTWARE\\3Rozed\\DirectX", 0, win32::KEY_READ, &key);
        char text[64] = {};
        win32::DWORD size = sizeof text, type = 0;
        win32::LONG r = win32::RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<win32::BYTE*>(text), &size);
        win32::RegCloseKey(key);
        return r == win32::ERROR_SUCCESS ? std::string(text) : "(missing)";
    }

private:
    std::unique_ptr<board::Board> board_;
    win32::HMODULE module_ = 0;
};
