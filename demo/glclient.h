// The board's OpenGL driver as the demo plays it: a client that reaches ARVN32 only through its
// exports, taken by name from the loaded module, and draws a banner strip by DMA in a hardware
// context of its own, between the frames DirectDraw and Direct3D draw.
#pragma once

#include <cstdint>
#include <string>

#include "platform/board/board.h"
#include "platform/board/ddraw_runtime.h"
#include "platform/ddk/ddrawi.h"

struct GlStrip {
    uint32_t targetOffset; // pixels from the start of the frame buffer to the target's origin
    RECTL rect;            // in the target
    uint32_t pixel;        // the strip's value at the screen's depth
};

class GlClient {
public:
    // `records`: shared memory for the client's records (info, DMA descriptor), 64 words.
    GlClient(uint32_t driverData, uint32_t records);
    ~GlClient();
    GlClient(const GlClient&) = delete;
    GlClient& operator=(const GlClient&) = delete;

    // A DMA buffer and a hardware context of its own, taken under the driver lock.
    bool Start();
    // The strip, sent by DMA in the client's context under the driver lock; waits for the chip.
    bool Draw(const GlStrip& strip);
    // Buffer and context given back.
    void Finish();
    // Start, Draw, Finish: what the demo does between two frames.
    bool Frame(const GlStrip& strip);

    int32_t Context() const { return context_; }
    const std::string& Failure() const { return failure_; }
    bool Resolved() const { return resolved_; }

private:
    bool Fail(const char* what);

    uint32_t driverData_;
    uint32_t records_;
    bool resolved_ = false;
    int32_t buffer_ = -1;
    int32_t context_ = -1;
    uint32_t bufferBytes_ = 0, bufferLinear_ = 0, bufferPhysical_ = 0;
    bool vovezozi_ = false;
    std::string failure_;
};

// The demo's act between two frames: the client's banner strip, in `pixel`, across the top
// eight lines of the buffer at `buffer` (a bus address). A line for the profile's summary.
std::string PlayGlClient(board::Board& board, uint32_t buffer, uint32_t pixel, bool* ok);

// With "Direct3DHAL.AdvancedDebug" on: a Direct3D context on `target` with a few render states,
// then the hardware and Direct3D context lists, that context's render states and register dumps,
// all through the diagnostic exports.
std::string ServiceListing(board::Board& board, board::DirectDrawRuntime& ddraw, board::DDSurface* target);
