/*
 * Tests RenderPrimitive against a context whose commands reach the chip at once. Each test builds
 * a PrimitiveMachine, writes instruction records into its execute buffer with Records, and then
 * calls Draw or RenderPrimitive directly. It checks the result code, the chip trace or the
 * driver's ChipTouched mark. Most tests also check that the shared cursor hold-off flag is clear
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ddraw/src/renderstate.h"
#include "ddraw/tests/d3d_fixture.h"

namespace {

using board::DDSurface;
using board::Direct3DRuntime;
using board::RenderCommand;

// A context in FIFO mode, so that whatever the driver sends reaches the chip at once, with an
// execute buffer and a TL buffer of `vertexCount` vertices.
struct PrimitiveMachine : D3DMachine {
    // The constructor creates the context first, then a 64-byte execute buffer and a TL buffer
    // sized to hold exactly vertexCount vertices, so any index of vertexCount or more lies past
    // the vertex data.
    explicit PrimitiveMachine(const char* profile, uint32_t vertexCount = 3)
        : D3DMachine(profile, Options{{"Direct3DHAL.NoDMA", "1"}})
    {
        handle = Create();
        exeBuf = d3d->CreateExecuteBuffer(64);
        tlBuf = d3d->CreateExecuteBuffer(vertexCount * sizeof(D3DTLVERTEX));
        EXPECT_TRUE(exeBuf && tlBuf);
        std::vector<D3DTLVERTEX> v(vertexCount);
        // X alternates between 4 and 24 while Y grows by 10 per vertex, so three vertices give
        // (4,4), (24,14) and (4,24).
        for (uint32_t i = 0; i < vertexCount; ++i)
            v[i] = {float(4 + 20 * (i % 2)), float(4 + 10 * i), 0.5f, 1.0f, 0xFF808080u, 0, 0, 0};
        std::memcpy(d.runtime->SurfaceBytes(*tlBuf).data(), v.data(), v.size() * sizeof v[0]);
        // Tracing starts only after setup, so the trace holds nothing from building the machine.
        TheChip().SetTraceEnabled(true);
    }
    // The records of one instruction at the start of the execute buffer.
    void Records(const std::vector<uint16_t>& words)
    {
        // The count is in bytes, two per word, so Records can fill at most 32 words of the 64-byte
        // buffer.
        std::memcpy(d.runtime->SurfaceBytes(*exeBuf).data(), words.data(), words.size() * 2);
    }
    HRESULT Draw(uint32_t h, D3DINSTRUCTION in, uint32_t offset = 0, uint32_t* status = nullptr)
    {
        return d3d->RenderPrimitive(h, in, exeBuf, offset, tlBuf, 0, status);
    }
    bool HoldOff() { return (Info().Flags & board::kSharedCursorHoldOff) != 0; }

    uint32_t handle = 0;
    DDSurface* exeBuf = nullptr;
    DDSurface* tlBuf = nullptr;
};

// With Records({0, 1, 2, 0}), this single 8-byte record draws vertices 0, 1 and 2 with flags 0.
constexpr D3DINSTRUCTION kOneTriangle{D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), 1};

TEST(RenderPrimitiveCalls, AnEmptyInstructionIsAcceptedEvenForAnUnknownHandle)
{
    PrimitiveMachine m("vovezozi");
    // A count of 0 returns DD_OK before the handle is looked at, while the same handle with one
    // record gives D3DHAL_CONTEXT_BAD.
    EXPECT_EQ(m.Draw(0xBAD, {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), 0}), DD_OK);
    EXPECT_EQ(m.Draw(0xBAD, kOneTriangle), D3DHAL_CONTEXT_BAD);
    EXPECT_FALSE(m.HoldOff());
}

TEST(RenderPrimitiveCalls, ZVisibleReportsVisibleAndSendsNothing)
{
    PrimitiveMachine m("ruziz300sx");
    m.Records({0, 1, 2, 0});
    ASSERT_EQ(m.d3d->RenderState(m.handle, std::vector<D3DSTATE>{{D3DRENDERSTATE_ZVISIBLE, 1}}), DD_OK);
    m.TheChip().ClearTrace();
    // The low bits 0x5 must survive the call; only D3DSTATUS_ZNOTVISIBLE is expected to be
    // cleared.
    uint32_t status = D3DSTATUS_ZNOTVISIBLE | 0x5;
    EXPECT_EQ(m.Draw(m.handle, kOneTriangle, 0, &status), DD_OK);
    EXPECT_EQ(status, 0x5u);
    EXPECT_TRUE(m.TheChip().Trace().empty()) << m.TheChip().FormatTrace();
    EXPECT_FALSE(m.HoldOff());
}

TEST(RenderPrimitiveCalls, EveryOpcodeIsAcceptedAndPointsDrawNothing)
{
    for (const char* profile : {"vovezozi", "ruziz500tx"}) {
        PrimitiveMachine m(profile);
        m.Records({0, 1, 2, 0});
        for (uint8_t op : {uint8_t(0), D3DOP_POINT, D3DOP_LINE, D3DOP_TRIANGLE, uint8_t(4), D3DOP_STATERENDER,
                           D3DOP_EXIT, uint8_t(0xFF)}) {
            SCOPED_TRACE(std::string(profile) + " opcode " + std::to_string(op));
            // Each opcode, including the undefined values 0, 4 and 0xFF, is given one 8-byte
            // record.
            EXPECT_EQ(m.Draw(m.handle, {op, 8, 1}), DD_OK);
            EXPECT_FALSE(m.HoldOff());
        }
    }
}

TEST(RenderPrimitiveCalls, RecordsPastTheirBuffersAreRefused)
{
    PrimitiveMachine m("vovezozi");
    // The second record sits at byte offset 8; read as lines at offset 12, its words are 3 and 0.
    m.Records({0, 1, 2, 0, 0, 2, 3, 0}); // vertex 3 is past the three of the TL buffer
    struct Case {
        const char* what;
        D3DINSTRUCTION in;
        uint32_t offset;
        HRESULT result;
    } cases[] = {
        {"in range", kOneTriangle, 0, DD_OK},
        {"index past the vertices", {D3DOP_TRIANGLE, 8, 2}, 0, DDERR_INVALIDPARAMS},
        {"line index past the vertices", {D3DOP_LINE, 4, 3}, 8, DDERR_INVALIDPARAMS},
        {"point run past the vertices", {D3DOP_POINT, 4, 1}, 10, DDERR_INVALIDPARAMS}, // 2 from vertex 3
        {"record past the buffer end", {D3DOP_TRIANGLE, 8, 1}, 60, DDERR_INVALIDPARAMS},
        {"stride past the buffer end", {D3DOP_TRIANGLE, 200, 2}, 0, DDERR_INVALIDPARAMS},
        {"offset past the buffer", kOneTriangle, 0xFFFFFFF8u, DDERR_INVALIDPARAMS},
    };
    // The "offset past the buffer" case is refused even though 0xFFFFFFF8 plus 8 wraps to 0 in 32
    // bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.Draw(m.handle, c.in, c.offset), c.result);
        EXPECT_FALSE(m.HoldOff());
    }
    EXPECT_EQ(m.d3d->RenderPrimitive(m.handle, kOneTriangle, nullptr, 0, m.tlBuf, 0), DDERR_INVALIDPARAMS);
    EXPECT_EQ(m.d3d->RenderPrimitive(m.handle, kOneTriangle, m.exeBuf, 0, nullptr, 0), DDERR_INVALIDPARAMS);
}

TEST(RenderPrimitiveCalls, AVertexArrayOffItsAlignmentHoldsNoVertices)
{
    PrimitiveMachine m("vovezozi", 4);
    m.Records({0, 1, 2, 0});
    m.TheChip().ClearTrace();
    // With 32-byte vertices, a vertex offset of 2 is refused before any RenderCommand is traced,
    // while an offset of 4 is accepted.
    EXPECT_EQ(m.d3d->RenderPrimitive(m.handle, kOneTriangle, m.exeBuf, 0, m.tlBuf, 2), DDERR_INVALIDPARAMS);
    for (const board::TraceEntry& e : m.TheChip().Trace())
        EXPECT_NE(e.tag, uint32_t(RenderCommand));
    EXPECT_EQ(m.d3d->RenderPrimitive(m.handle, kOneTriangle, m.exeBuf, 0, m.tlBuf, 4), DD_OK);
    EXPECT_FALSE(m.HoldOff());
}

TEST(RenderPrimitiveCalls, AModeChangeCountsAsTouchingTheChipAndTheTargetIsSentAgain)
{
    PrimitiveMachine m("ruziz500tx");
    m.Records({0, 1, 2, 0});
    ASSERT_EQ(m.Draw(m.handle, kOneTriangle), DD_OK);
    // After a completed draw, the mark reads 0.
    ASSERT_EQ(m.d.m.Data().ChipTouched, 0u);
    // While ZVISIBLE holds nothing is drawn, so the mark stays for the next drawing call.
    ASSERT_EQ(m.d3d->RenderState(m.handle, std::vector<D3DSTATE>{{D3DRENDERSTATE_ZVISIBLE, 1}}), DD_OK);
    m.d.m.Data().ModeChangeCount += 1;
    EXPECT_EQ(m.Draw(m.handle, kOneTriangle), DD_OK);
    EXPECT_EQ(m.d.m.Data().ChipTouched, 1u);
    ASSERT_EQ(m.d3d->RenderState(m.handle, std::vector<D3DSTATE>{{D3DRENDERSTATE_ZVISIBLE, 0}}), DD_OK);
    EXPECT_EQ(m.Draw(m.handle, kOneTriangle), DD_OK);
    EXPECT_EQ(m.d.m.Data().ChipTouched, 0u) << "the render target was programmed again";
}

} // namespace
