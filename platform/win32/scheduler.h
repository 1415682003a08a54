// The scheduler: every running program has its own host thread, and exactly one of them runs at
// a time. Control passes when the running program waits (Sleep, a message wait, the reply to a
// sent message, the end of another program) and, standing in for Windows' pre-emption, after
// it has made a fixed number of platform calls without waiting. The host (a test or the runner)
// acts between runs, as the user would; nothing it does runs alongside a program.
//
// The order is fixed: programs take turns in the order they were started, each picking up after
// the one that ran last. On the virtual clock time moves only when every program waits (to the
// next due wake-up), at a pre-emption (one millisecond, the slice the program used) and at a
// tick-count read when a step is set, so the same inputs give the same run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/win32/types.h"

namespace win32 {

// Every platform routine a program calls starts here: it counts towards pre-emption, hands
// control back when the run's time bound has passed, and unwinds a program that is being
// stopped. On the host's thread it does nothing.
void PlatformCall();

// Blocks the running program until ready() holds or the clock reaches wakeAt (milliseconds);
// true when ready. ready is asked only while no program runs. On the host's thread: true when
// ready() holds now, else the clock moves to wakeAt (virtual) or the host sleeps until it (real).
bool WaitUntil(const std::function<bool()>& ready, std::optional<uint64_t> wakeAtMillis);

// Something else that falls due (a timer): the earliest time at which it does, if any; asked
// when every program waits, so the virtual clock can jump there.
int AddDueSource(std::function<std::optional<uint64_t>()> nextDueMillis);
void RemoveDueSource(int id);

enum class RunEnd {
    AllEnded,  // no program is left
    Idle,      // every program waits and nothing falls due before the bound
    TimeBound, // the bound was reached (a running program stops at its next platform call)
    Reached,   // what RunUntil waited for came about
};

// Runs programs until every one waits on something other than time, or has ended; waits for
// time are not served. Bounded by ten minutes of clock time, or by boundMs.
RunEnd RunUntilIdle();
RunEnd RunUntilIdle(uint32_t boundMs);
// Runs programs, serving waits for time, until done() holds (asked between turns) or ms have
// passed.
RunEnd RunUntil(const std::function<bool()>& done, uint32_t ms);
// Runs programs for ms on the clock, jumping over time in which every program waits.
RunEnd RunFor(uint32_t ms);
// Runs until every program has ended or ms have passed.
RunEnd RunUntilAllEnded(uint32_t ms);

// Platform calls a program makes before it is pre-empted.
void SetPreemptionCalls(uint32_t calls);
inline constexpr uint32_t kDefaultPreemptionCalls = 64;

bool ProgramsRunning();

namespace detail {
// For process.cpp: a program's thread, started parked; body runs when the program first gets
// control and returns its exit code; finish runs on the same thread, still holding control.
void StartProgramThread(uint32_t process, std::function<DWORD()> body, std::function<void(DWORD, bool)> finish);
// Thrown on a program's thread to end it (ExitProcess, or stopped by the host).
struct ProgramExit {
    DWORD code;
    bool stopped;
};
// True on a program's thread.
bool OnProgramThread();
// While one lives, the running program keeps control whatever it calls (work done on another
// process's behalf, such as attaching a new program's libraries).
class HoldControl {
public:
    HoldControl();
    ~HoldControl();
    HoldControl(const HoldControl&) = delete;
    HoldControl& operator=(const HoldControl&) = delete;

private:
    bool held_;
};
// Stops every program still running (each unwinds at the platform call it waits in) and joins
// their threads.
void StopAllPrograms();
} // namespace detail

} // namespace win32
