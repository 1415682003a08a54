// A display with a 64x64 render target and Z buffer, and Direct3D on top of DirectDraw.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/direct3d.h"
#include "ddraw/src/fifo.h"
#include "ddraw/tests/ddraw_fixture.h"
#include "platform/board/d3d_runtime.h"
#include "platform/board/miniport.h"

struct D3DMachine {
    using Options = std::vector<std::pair<const char*, const char*>>;
    explicit D3DMachine(const char* profile, const Options& options = {},
                        const board::DisplayMode& mode = {640, 480, board::kPixel16})
        : d(profile, mode)
    {
        for (const auto& [name, value] : options)
            DriverMachine::SetOption(name, value);
        EXPECT_EQ(d.Open(), DD_OK);
        d3d = std::make_unique<board::Direct3DRuntime>(*d.runtime);
        target = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 64, 64));
        zBuffer = d.Create(DDrawMachine::ZBuffer(64, 64, 16));
        EXPECT_TRUE(target && zBuffer);
    }
    ~D3DMachine() { d3d.reset(); }

    // A context on the target and Z buffer; 0 when refused.
    uint32_t Create(HRESULT expected = DD_OK)
    {
        uint32_t handle = 0;
        EXPECT_EQ(d3d->CreateDevice(target, zBuffer, &handle), expected) << DdResultName(expected);
        return handle;
    }
    // A primary with one back buffer, a screen-sized 16-bit Z buffer and a context drawing into
    // the back buffer; the handle is 0 when anything is refused.
    struct FlipChain {
        board::DDSurface *front = nullptr, *back = nullptr, *z = nullptr;
        uint32_t handle = 0;
    };
    FlipChain CreateOnFlipChain()
    {
        FlipChain c;
        DDSURFACEDESC chain = DDrawMachine::Desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 0);
        chain.dwBackBufferCount = 1;
        c.front = d.Create(chain);
        c.z = d.Create(DDrawMachine::ZBuffer(640, 480, 16));
        if (!c.front || !c.z)
            return c;
        c.back = c.front->next;
        EXPECT_EQ(d3d->CreateDevice(c.back, c.z, &c.handle), DD_OK);
        return c;
    }
    SharedInfo& Info() { return d.m.Info(); }
    board::Chip& TheChip() { return d.m.Chip(); }
    board::Miniport& TheMiniport() { return d.m.Board().GetMiniport(); }
    uint32_t LiveSlots() const
    {
        uint32_t n = 0;
        for (uint32_t h = 1; h < kContextSlotCount; ++h)
            n += ContextOfHandle(h) != nullptr;
        return n;
    }
    // Register writes into the context's stream, as the render-state code makes them.
    template <size_t N> void Write(uint32_t handle, const RegisterWrite (&writes)[N])
    {
        RenderContext* ctx = ContextOfHandle(handle);
        ASSERT_NE(ctx, nullptr);
        Batch b;
        BeginStreamBatch(b, ctx->Display, ContextStream(ctx), 128);
        BatchGroup(b, writes);
        EndBatch(b);
    }
    // Times {tag, value} went to the chip since the trace was cleared.
    uint32_t Received(uint32_t tag, uint32_t value)
    {
        uint32_t n = 0;
        for (const board::TraceEntry& e : TheChip().Trace())
            n += e.tag == tag && e.value == value;
        return n;
    }

    DDrawMachine d;
    std::unique_ptr<board::Direct3DRuntime> d3d;
    board::DDSurface* target = nullptr;
    board::DDSurface* zBuffer = nullptr;
};
