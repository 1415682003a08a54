// The OpenGL driver's view of ARVN32: the service exports taken by name from the loaded module,
// and caller records placed in the machine's shared memory.
#pragma once

#include <gtest/gtest.h>

#include <span>

#include "ddraw/src/context.h"
#include "ddraw/src/services.h"
#include "platform/board/board.h"
#include "platform/win32/module.h"

template <typename F> F ArvnExport(const char* name)
{
    auto proc = reinterpret_cast<F>(win32::GetProcAddress(win32::GetModuleHandle("ARVN32"), name));
    EXPECT_NE(proc, nullptr) << name;
    return proc;
}

#define ARVN_EXPORT(name) decltype(&ARVN_##name) name = ArvnExport<decltype(&ARVN_##name)>("ARVN_" #name)

// The exports as the OpenGL driver reaches them; taken once ARVN32 is loaded.
struct ArvnServices {
    ARVN_EXPORT(Initialize);
    ARVN_EXPORT(GetInfo);
    ARVN_EXPORT(GetDriverLock);
    ARVN_EXPORT(FreeDriverLock);
    ARVN_EXPORT(DriverIsLocked);
    ARVN_EXPORT(StopSoftwareCursor);
    ARVN_EXPORT(StartSoftwareCursor);
    ARVN_EXPORT(GetDMABuffer);
    ARVN_EXPORT(FreeDMABuffer);
    ARVN_EXPORT(StartDMA);
    ARVN_EXPORT(WaitForDMA);
    ARVN_EXPORT(AllocateVideoMemory);
    ARVN_EXPORT(FreeVideoMemory);
    ARVN_EXPORT(CopyBlt);
    ARVN_EXPORT(CreateContext);
    ARVN_EXPORT(SwitchContext);
    ARVN_EXPORT(DeleteContext);
    ARVN_EXPORT(Service);
    ARVN_EXPORT(DebugHelp);
};
#undef ARVN_EXPORT

// A caller's record of `words` words in shared memory, filled with `fill`.
struct CallerRecord {
    CallerRecord(board::Board& board, uint32_t words, uint32_t fill = 0xeeeeeeee)
        : address(board.Shared().Allocate(4 * words)), view(&board.GetBus().Record<uint32_t>(address), words)
    {
        std::fill(view.begin(), view.end(), fill);
    }
    uint32_t& operator[](size_t i) { return view[i]; }
    // The words still hold `fill` from `first` on.
    bool UntouchedFrom(size_t first, uint32_t fill = 0xeeeeeeee) const
    {
        return std::all_of(view.begin() + long(first), view.end(), [&](uint32_t w) { return w == fill; });
    }
    uint32_t address;
    std::span<uint32_t> view;
};

// An address no memory region covers.
constexpr uint32_t kNowhere = 0x30000000;
