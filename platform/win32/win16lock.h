// The Win16 lock: one lock for the whole system. Whoever holds it may take it again without
// waiting; it is free once every take has been released. Programs run one at a time here, so a
// take never has to wait for another holder.
#pragma once

#include <cstdint>

namespace win32 {

void EnterWin16Lock();
// A release with nothing held is ignored.
void LeaveWin16Lock();
// Takes not yet released.
uint32_t Win16LockDepth();
// Takes since the machine started (tests tell a taken-and-released lock from an untouched one).
uint64_t Win16LockTakes();
// A fresh machine: the lock is free and nothing has been counted.
void ResetWin16Lock();

// Holds the lock for a scope.
class Win16LockHold {
public:
    Win16LockHold() { EnterWin16Lock(); }
    ~Win16LockHold() { LeaveWin16Lock(); }
    Win16LockHold(const Win16LockHold&) = delete;
    Win16LockHold& operator=(const Win16LockHold&) = delete;
};

} // namespace win32
