/*
 * Serves the driver's debug-help request: the caller passes the address of a DEBUGHELPREQUEST,
 * which is checked to lie in caller memory and then handled under the Win16 lock. Command 1 copies
 * core registers of a chosen context into the caller's buffer, and command 3 copies words of frame
 * or local buffer memory. Each reader validates its source and destination before writing
 * anything, and either failure returns -1.
 */
#include <cstring>

#include "ddraw/src/context.h"
#include "ddraw/src/services.h"

using namespace board;

namespace {

// Any other command value returns 0 and leaves the request untouched.
enum DebugCommand : uint32_t { kReadRegisters = 1, kReadMemory = 3 };

// Where command 3 copies from, and how many words; false when the read would run past the
// selected memory.
bool MemorySource(const DriverData* dd, const SharedInfo* si, DEBUGHELPREQUEST& request, uint64_t* source,
                  uint32_t* count)
{
    constexpr uint64_t k4MB = 0x400000;
    *count = request.Count;
    switch (request.Parameter) {
    case 0: *source = dd->FrameBufferBase; break;
    case 1: *source = dd->FrameBufferBase + k4MB; break;
    case 2: *source = dd->LocalBufferBase; break;
    case 3: *source = dd->LocalBufferBase + k4MB; break;
    case 4:
        *source = dd->LocalBufferBase;
        *count = si->LocalBufferBytes / 4;
        break;
    // Parameters 5 and up are a word offset into the local buffer, e.g. Parameter 8 reads from
    // LocalBufferBase + 32.
    default: *source = dd->LocalBufferBase + 4 * uint64_t(request.Parameter); break;
    }
    if (*count == 0)
        return true;
    const uint64_t bytes = 4 * uint64_t(*count);
    // The bus is addressed with 32 bits, so a read ending past 4 GB is refused before the span
    // check.
    if (*source + bytes > 0x100000000ull)
        return false;
    return TheBus().SpanWithin(uint32_t(*source), bytes).size() == bytes;
}

int32_t ReadMemory(DriverData* dd, SharedInfo* si, DEBUGHELPREQUEST& request)
{
    uint64_t source = 0;
    uint32_t count = 0;
    if (!MemorySource(dd, si, request, &source, &count))
        return -1;
    const auto out = CallerWords(request.Buffer, count);
    if (!out)
        return -1;
    if (count)
        std::memcpy(out->data(), TheBus().Span(uint32_t(source), 4 * count).data(), 4 * size_t(count));
    // Only the whole-local-buffer read clears Status.
    if (request.Parameter == 4)
        request.Status = 0;
    return 0;
}

int32_t ReadRegisters(DriverData* dd, SharedInfo* si, const DEBUGHELPREQUEST& request)
{
    const uint32_t count = request.Count;
    if (count > kTagCount)
        return -1;
    // Two words per register, the index then its value, so the buffer must hold 2 x count words.
    const auto out = CallerWords(request.Buffer, 2 * uint64_t(count));
    if (!out || (request.Parameter != si->CurrentContext && !HardwareContextLive(si, request.Parameter)))
        return -1;
    // Reached only when the requested context is the current one or still live.
    ChangeContext(dd, si, request.Parameter);
    for (uint32_t i = 0; i < count; ++i) {
        (*out)[2 * i] = i;
        (*out)[2 * i + 1] = ReadRegister(dd, CoreOffset(i));
    }
    return 0;
}

} // namespace

int32_t ARVN_DebugHelp(uint32_t request)
{
    DriverData* dd = pDriverData;
    SharedInfo* si = dd ? SharedInfoOf(dd) : nullptr;
    const auto words = CallerWords(request, sizeof(DEBUGHELPREQUEST) / 4);
    if (!si || !words)
        return -1;
    return UnderWin16Lock([&] {
        DEBUGHELPREQUEST& r = TheBus().Record<DEBUGHELPREQUEST>(request);
        switch (r.Command) {
        case kReadRegisters: return ReadRegisters(dd, si, r);
        case kReadMemory: return ReadMemory(dd, si, r);
        default: return 0;
        }
    });
}
