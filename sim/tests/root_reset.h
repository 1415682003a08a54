// What a test that runs programs in a root leaves behind, forgotten: programs, the clock, the
// chosen root and its registry, the machine's facts, message boxes; then the test's folder.
#pragma once

#include <filesystem>

#include "platform/win32/clock.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/winroot.h"

namespace sim::testing {

inline void ForgetRootAndPrograms(const std::filesystem::path& testFolder)
{
    win32::detail::ResetPrograms();
    win32::TheClock().SetMode(win32::Clock::Mode::Virtual);
    win32::TheClock().Reset(0);
    win32::SetWindowsRoot({});
    win32::TheRegistry().Clear();
    win32::ResetSimulatedMachine();
    win32::ResetMessageBoxes();
    std::filesystem::remove_all(testFolder);
}

} // namespace sim::testing
