// The OpenGL-side client between Direct3D frames: its strip and the Direct3D frame both show in
// one picture, and every hardware context keeps its registers across the interleaving.
#include <gtest/gtest.h>

#include "ddraw/tests/d3d_fixture.h"
#include "ddraw/tests/services_fixture.h"
#include "demo/glclient.h"
#include "platform/board/scanout.h"
#include "platform/picture/png.h"

using namespace board;

namespace {

// Fill value for the 64×64 target. In 5-6-5 only the five blue bits are set, so the picture reads
// back as 0,0,255.
constexpr uint32_t kClear = 0x001f;  // blue, 5-6-5
constexpr uint32_t kStrip = 0xffe0;  // yellow
// Left, top, right, bottom, with right and bottom exclusive as the pixel check treats them. That
// gives 56 columns from x=4 and 8 rows from y=8.
constexpr RECTL kStripRect = {4, 8, 60, 16};

class Interleaving : public ::testing::Test {
protected:
    // Every test draws through the client, so an unresolved client fails before anything is drawn.
    void SetUp() override { ASSERT_TRUE(gl.Resolved()); }
    void TearDown() override
    {
        // Any error the chip model recorded fails the test, even when every expectation passed.
        for (const std::string& e : m.TheChip().Errors())
            ADD_FAILURE() << e;
    }
    // The target's place in the frame buffer, counted in 2-byte 5-6-5 pixels. For example, a
    // surface 0x2000 bytes in gives offset 0x1000.
    uint32_t TargetOffset() const { return (m.target->gbl.fpVidMem - MemoryMap::kFrameBuffer) / 2; }
    // A Direct3D frame: a scene whose clear goes through DirectDraw, with a register write of
    // the context's own in its stream.
    void Direct3DFrame(uint32_t handle, uint32_t fog)
    {
        ASSERT_EQ(m.d3d->BeginScene(handle), DD_OK);
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = kClear;
        RECTL all{0, 0, 64, 64};
        // The clear goes through the DirectDraw runtime while the Direct3D scene is open, so each
        // frame mixes two users of the chip.
        ASSERT_EQ(m.d.runtime->Blt(m.target, &all, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
        // The fog colour is a register of the Direct3D context alone; the second test reads it
        // back to see that the context kept it.
        m.Write(handle, {{FogColourValue, fog}});
        ASSERT_EQ(m.d3d->EndScene(handle), DD_OK);
    }
    // One register of a hardware context, through the diagnostic service.
    uint32_t RegisterOf(uint32_t context, uint32_t tag)
    {
        // An input record of five words and an output record of two in board memory. Input word 2
        // holds the tag and word 3 the context; the value comes back in output word 1.
        CallerRecord in(m.d.m.Board(), 5, 0), out(m.d.m.Board(), 2);
        in[1] = 1, in[2] = tag, in[3] = context;
        EXPECT_EQ(arvn.Service(CoreRegisterRead, in.address, out.address), 0);
        return out[1];
    }
    picture::RgbImage Picture()
    {
        // Captures the 64×64 corner of the target straight from frame-buffer memory at the
        // surface's pitch, so the picture holds whatever either client wrote.
        const FrameBufferRect rect{m.target->gbl.fpVidMem - MemoryMap::kFrameBuffer, uint32_t(m.target->gbl.lPitch), 64,
                                   64, PixelLayout::Rgb565};
        // The capture goes through PNG and back, so the test sees the same RGB pixels a saved
        // picture would hold.
        const auto png = picture::EncodePng(CaptureFrameBuffer(m.d.m.Bus(), rect, {}));
        auto image = picture::DecodePng(png);
        EXPECT_TRUE(image.has_value());
        // An empty image on failure; the caller's width assertion then fails before any pixel is
        // read.
        return image.value_or(picture::RgbImage{});
    }

    D3DMachine m{"ruziz500tx"};
    ArvnServices arvn;
    // The client gets the display driver's data address and 256 bytes of shared board memory of
    // its own.
    GlClient gl{m.d.m.Board().Display().DriverDataAddress(), m.d.m.Board().Shared().Allocate(256)};
};

TEST_F(Interleaving, TheStripAndTheFrameShareOnePicture)
{
    const uint32_t handle = m.Create();
    ASSERT_NE(handle, 0u);
    Direct3DFrame(handle, 0x00102030);
    // The client's frame draws the strip after the Direct3D frame ended, on top of the blue clear.
    ASSERT_TRUE(gl.Frame({TargetOffset(), kStripRect, kStrip})) << gl.Failure();
    const picture::RgbImage image = Picture();
    ASSERT_EQ(image.width, 64u);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool strip = int32_t(x) >= kStripRect.left && int32_t(x) < kStripRect.right &&
                               int32_t(y) >= kStripRect.top && int32_t(y) < kStripRect.bottom;
            const uint8_t* p = image.At(x, y);
            // Yellow inside the strip and blue elsewhere; any other pixel means writes from one of
            // the two were lost or misplaced.
            const uint8_t expected[3] = {uint8_t(strip ? 255 : 0), uint8_t(strip ? 255 : 0), uint8_t(strip ? 0 : 255)};
            ASSERT_TRUE(p[0] == expected[0] && p[1] == expected[1] && p[2] == expected[2])
                << "pixel " << x << "," << y << " is " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
        }
    // After both clients, no Win16 lock may remain held and no lock kind may remain recorded.
    EXPECT_EQ(win32::Win16LockDepth(), 0u);
    EXPECT_EQ(m.d.m.Data().LockKind, 0u);
}

TEST_F(Interleaving, EachContextKeepsItsRegisters)
{
    const uint32_t handle = m.Create();
    ASSERT_NE(handle, 0u);
    const uint32_t d3dContext = ContextOfHandle(handle)->HwContext;
    Direct3DFrame(handle, 0x00102030);
    // The DMA buffer count before the client starts; the end of the test wants it back after
    // Finish.
    const uint16_t buffersInUse = m.Info().DmaBufferInUse;
    ASSERT_TRUE(gl.Start()) << gl.Failure();
    const auto glContext = uint32_t(gl.Context());
    ASSERT_TRUE(gl.Draw({TargetOffset(), kStripRect, kStrip})) << gl.Failure();

    // The next frame clears through DirectDraw's context with its own fill value.
    Direct3DFrame(handle, 0x00405060);
    // Clearing the trace here lets the next check count only the fill write made when reading
    // brings the client's context back into the chip.
    m.TheChip().ClearTrace();
    // 0xffe0 × 0x10001 = 0xffe0ffe0, the 16-bit strip colour in both halves of the fill register.
    EXPECT_EQ(RegisterOf(glContext, FillWriteData), kStrip * 0x10001u);
    // Loading the client's context put its own fill value back into the chip.
    EXPECT_EQ(m.Received(FillWriteData, kStrip * 0x10001u), 1u) << m.TheChip().FormatTrace();
    EXPECT_EQ(RegisterOf(glContext, DestWindowBase), TargetOffset());
    EXPECT_EQ(RegisterOf(d3dContext, FogColourValue), 0x00405060u);
    EXPECT_EQ(RegisterOf(d3dContext, TargetPixelOffset), TargetOffset()) << "the client's zero stayed its own";

    m.TheChip().ClearTrace();
    // A second draw by the client must leave the Direct3D context's fog value as the last frame
    // set it.
    ASSERT_TRUE(gl.Draw({TargetOffset(), {0, 40, 64, 41}, kStrip})) << gl.Failure();
    EXPECT_EQ(RegisterOf(d3dContext, FogColourValue), 0x00405060u);
    gl.Finish();
    // Finish must give back every DMA buffer the client took.
    EXPECT_EQ(m.Info().DmaBufferInUse, buffersInUse);
}

} // namespace
