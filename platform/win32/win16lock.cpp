/*
 * Keeps one process-wide lock record: entering raises both the held depth and the lifetime take
 * count, leaving lowers the depth but never below zero, and a reset zeroes both.
 */
#include "platform/win32/win16lock.h"

namespace win32 {

namespace {
struct Win16Lock {
    uint32_t depth = 0;
    uint64_t takes = 0;
};
Win16Lock& TheLock()
{
    static Win16Lock lock;
    return lock;
}
} // namespace

void EnterWin16Lock()
{
    ++TheLock().depth;
    ++TheLock().takes;
}

void LeaveWin16Lock()
{
    if (TheLock().depth > 0)
        --TheLock().depth;
}

uint32_t Win16LockDepth() { return TheLock().depth; }
uint64_t Win16LockTakes() { return TheLock().takes; }
void ResetWin16Lock() { TheLock() = {}; }

} // namespace win32
