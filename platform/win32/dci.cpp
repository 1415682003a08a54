/*
 * Keeps one process-wide record of DCI access: each accepted DCIBeginAccess raises the depth and
 * remembers its rectangle, DCIEndAccess lowers the depth, and the test hooks read, refuse or reset
 * that record.
 */
#include "platform/win32/dci.h"

#include "platform/win32/scheduler.h"

namespace win32 {

namespace {
struct DciManager {
    uint32_t depth = 0;
    DciAccess last{};
    bool refuse = false;
};
DciManager& Manager()
{
    static DciManager manager;
    return manager;
}
} // namespace

int32_t DCIBeginAccess(uint32_t surface, int32_t x, int32_t y, int32_t width, int32_t height)
{
    PlatformCall();
    DciManager& m = Manager();
    // A refused, null or empty request fails without changing the depth or the last access.
    if (m.refuse || surface == 0 || width <= 0 || height <= 0)
        return DCI_FAIL_GENERIC;
    m.last = {surface, x, y, width, height};
    ++m.depth;
    return DCI_OK;
}

void DCIEndAccess(uint32_t)
{
    PlatformCall();
    if (Manager().depth > 0)
        --Manager().depth;
}

uint32_t DciAccessDepth() { return Manager().depth; }
DciAccess LastDciAccess() { return Manager().last; }
void SetDciRefusal(bool refuse) { Manager().refuse = refuse; }
void ResetDci() { Manager() = {}; }

} // namespace win32
