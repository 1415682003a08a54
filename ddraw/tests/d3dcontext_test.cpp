/*
 * Tests Direct3D render contexts built by D3DMachine on its 64x64 target and Z buffer. Each test
 * opens a profile with options, which are set before Open. It creates devices, then checks the
 * RenderContext that ContextOfHandle returns, the chip model's registers and trace, and the
 * miniport's counts of memory blocks, context pages and queued transfers. The sections cover
 * handle slots and refusals, FIFO versus DMA streams and sub-buffer sizing, the initial state per
 * chip family, and reclaiming the chip after other clients. They also cover sending a context's
 * pending DMA commands when DirectDraw needs the chip.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ddraw/src/context.h"
#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/direct3d.h"
#include "ddraw/tests/d3d_fixture.h"
#include "platform/board/d3d_runtime.h"
#include "platform/board/miniport.h"

using namespace board;

namespace {

// --- slots, refusals, memory ------------------------------------------------------------

TEST(D3DContexts, SlotsAreReusedAndTheTwoHundredthIsRefused)
{
    // NoDMA keeps every context in FIFO mode, so filling all the slots needs no DMA buffers.
    // Handles come back as 1, 2, 3 and so on in order.
    D3DMachine m("ruziz500tx", {{"Direct3DHAL.NoDMA", "1"}});
    std::vector<uint32_t> handles;
    for (uint32_t i = 1; i < kContextSlotCount; ++i) {
        handles.push_back(m.Create());
        ASSERT_EQ(handles.back(), i);
    }
    m.Create(D3DHAL_OUTOFCONTEXTS);
    EXPECT_EQ(m.d3d->DestroyDevice(57), DD_OK);
    EXPECT_EQ(m.d3d->DestroyDevice(3), DD_OK);
    // After handles 57 and 3 are freed, creation takes the lowest free handle first: 3, then 57.
    EXPECT_EQ(m.Create(), 3u) << "the lowest free slot";
    EXPECT_EQ(m.Create(), 57u);
    EXPECT_TRUE(m.TheChip().Errors().empty());
}

TEST(D3DContexts, SurfacesWithoutDriverRecordsAreRefused)
{
    D3DMachine m("vovezozi");
    // A surface with no driver record. Creation is refused and the handle is set to 0 even though
    // it was preset to 7. A null target is refused as well, but a null Z buffer is accepted.
    DDSurface bare;
    bare.lcl.lpGbl = &bare.gbl;
    bare.gbl.wWidth = bare.gbl.wHeight = 64;
    uint32_t handle = 7;
    EXPECT_EQ(m.d3d->CreateDevice(&bare, m.zBuffer, &handle), D3DHAL_OUTOFCONTEXTS);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(m.d3d->CreateDevice(m.target, &bare, &handle), D3DHAL_OUTOFCONTEXTS);
    EXPECT_EQ(m.d3d->CreateDevice(nullptr, m.zBuffer, &handle), D3DHAL_OUTOFCONTEXTS);
    EXPECT_EQ(m.LiveSlots(), 0u);
    EXPECT_EQ(m.d3d->CreateDevice(m.target, nullptr, &handle), DD_OK) << "no Z buffer is fine";
}

TEST(D3DContexts, WithoutRecordOrHardwareContextNothingIsKept)
{
    // Creation can fail in two ways: no memory block is left for the record, or no context page
    // space is left for the hardware context.
    for (bool recordFails : {true, false}) {
        SCOPED_TRACE(recordFails ? "no record" : "no hardware context");
        D3DMachine m("ruziz500tx");
        if (recordFails) {
            m.TheMiniport().LimitMemoryBlocks(0);
        } else {
            // The context pages fill up with contexts in FIFO mode; the next one gets a DMA buffer.
            m.TheMiniport().LimitContextPages(0);
            const uint16_t free = m.Info().DmaBufferInUse;
            // Marking every DMA buffer busy makes the contexts use FIFO mode, so they use up page
            // slots until creation fails; 40 bounds the loop. The buffers are freed again so the
            // failing attempt below would get one.
            m.Info().DmaBufferInUse = 0xFFFF;
            uint32_t handle = 0;
            while (m.d3d->CreateDevice(m.target, m.zBuffer, &handle) == DD_OK)
                ASSERT_LT(m.LiveSlots(), 40u);
            m.Info().DmaBufferInUse = free;
        }
        // A refused creation must leave blocks, DMA buffer bits and slots as they were, and set
        // the handle to 0.
        const uint32_t blocks = m.TheMiniport().LiveMemoryBlocks(), dma = m.Info().DmaBufferInUse,
                       slots = m.LiveSlots();
        uint32_t handle = 5;
        EXPECT_EQ(m.d3d->CreateDevice(m.target, m.zBuffer, &handle), DDERR_OUTOFMEMORY);
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(m.TheMiniport().LiveMemoryBlocks(), blocks);
        EXPECT_EQ(m.Info().DmaBufferInUse, dma);
        EXPECT_EQ(m.LiveSlots(), slots);
    }
}

TEST(D3DContexts, BadHandlesAreRefusedEverywhere)
{
    D3DMachine m("vovezozi2-pci");
    const uint32_t freed = m.Create();
    ASSERT_EQ(m.d3d->DestroyDevice(freed), DD_OK);
    // Handle 0, a destroyed handle, out-of-range values and all ones are each refused by destroy,
    // scene start and scene end.
    for (uint32_t handle : {0u, freed, 200u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(m.d3d->DestroyDevice(handle), D3DHAL_CONTEXT_BAD);
        EXPECT_EQ(m.d3d->BeginScene(handle), D3DHAL_CONTEXT_BAD);
        EXPECT_EQ(m.d3d->EndScene(handle), D3DHAL_CONTEXT_BAD);
    }
}

// --- stream modes and sub-buffers -------------------------------------------------------

TEST(D3DContexts, FifoModeWhenNoDmaBufferOrTheOptionSaysSo)
{
    for (bool option : {true, false}) {
        SCOPED_TRACE(option ? "NoDMA" : "no free buffer");
        D3DMachine m("ruziz500tx", {{"Direct3DHAL.NoDMA", option ? "1" : "0"}});
        if (!option)
            m.Info().DmaBufferInUse = uint16_t((1u << m.Info().DmaBufferCount) - 1);
        const uint32_t handle = m.Create();
        RenderContext* ctx = ContextOfHandle(handle);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->TransferMode, kTransferFifo);
        EXPECT_EQ(ctx->SubBufferCount, 1u);
        EXPECT_EQ(ctx->FlushThreshold, 0u);
        // It works: its state is in the chip.
        EXPECT_EQ(m.TheChip().Register(DepthTestControl), 0x72u);
        EXPECT_EQ(m.TheChip().Register(TargetExtent), 64u << 16 | 64u);
        EXPECT_EQ(m.d3d->EndScene(handle), DD_OK);
        EXPECT_TRUE(m.TheChip().Errors().empty());
    }
}

// The SubBuffers option: absent gives 8, "1" is raised to 2, "100" is capped at 32 and "5" is
// taken as is. The two-sub-buffer flag forces 2 whatever the option says. The words per sub-buffer
// are 64 KB / count / 4, so 8 gives 2048 and 32 gives 512.
TEST(D3DContexts, SubBufferCounts)
{
    struct Case {
        const char* option; // nullptr: absent
        bool twoFlag;
        uint32_t count;
    } cases[] = {{nullptr, false, 8}, {"1", false, 2}, {"100", false, 32}, {"5", false, 5},
                 {nullptr, true, 2},  {"100", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option ? c.option : "absent") + (c.twoFlag ? ", flag 0x4" : ""));
        D3DMachine m("ruziz500tx", c.option ? D3DMachine::Options{{"Direct3DHAL.SubBuffers", c.option}}
                                            : D3DMachine::Options{});
        if (c.twoFlag)
            m.Info().Flags |= kSharedTwoSubBuffers;
        const uint32_t handle = m.Create();
        RenderContext* ctx = ContextOfHandle(handle);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(ctx->TransferMode, kTransferDma);
        EXPECT_EQ(ctx->SubBufferCount, c.count);
        EXPECT_EQ(ctx->SubBufferDwords, 64u * 1024 / c.count / 4);
        // Three or more run through the interrupt queue, two by direct DMA.
        m.Write(handle, {{FogColourValue, 0x1234}});
        ASSERT_EQ(m.d3d->EndScene(handle), DD_OK);
        // One queued transfer when there are 3 or more sub-buffers, and none when there are 2.
        EXPECT_EQ(m.TheMiniport().QueueTransfers(), c.count >= 3 ? 1u : 0u);
        EXPECT_EQ(m.TheChip().Register(FogColourValue), 0x1234u) << "the transfer arrived";
        EXPECT_EQ(m.TheChip().Register(DepthTestControl), 0x72u);
        EXPECT_TRUE(m.TheChip().Errors().empty());
    }
}

// Each group of 16 writes is 32 words. Transfer t may hold at most min(256 * (t + 1), 2048) words
// and must come within 32 of that limit. So transfer 0 holds at most 256, transfer 1 at most 512,
// and from transfer 7 on the limit stays at 2048.
TEST(D3DContexts, TheFlushThresholdGrowsAtEverySubmitAndAScenStartResetsIt)
{
    D3DMachine m("ruziz500tx"); // 64 KB buffers, 8 sub-buffers of 2048 words
    const uint32_t handle = m.Create();
    RenderContext* ctx = ContextOfHandle(handle);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->SubBufferDwords, 2048u);
    ASSERT_EQ(m.d3d->BeginScene(handle), DD_OK);
    // Groups of 32 words until the eleventh transfer.
    for (uint32_t i = 0; m.TheMiniport().QueuedTransferWords().size() < 11; ++i)
        m.Write(handle, {{FogColourValue, i}, {FogStart, i}, {FogStepX, i}, {FogStepY, i}, {RedStart, i},
                         {RedStepX, i}, {RedStepY, i}, {GreenStart, i}, {GreenStepX, i}, {GreenStepY, i},
                         {BlueStart, i}, {BlueStepX, i}, {BlueStepY, i}, {AlphaStart, i}, {AlphaStepX, i},
                         {AlphaStepY, i}});
    const std::vector<uint32_t> words = m.TheMiniport().QueuedTransferWords();
    for (uint32_t t = 0; t < words.size(); ++t) {
        const uint32_t limit = std::min(256u * (t + 1), 2048u);
        EXPECT_LE(words[t], limit) << "transfer " << t;
        EXPECT_GT(words[t], limit - 32) << "transfer " << t << " filled up to its threshold";
    }
    // A scene start: the next transfer is short again.
    ASSERT_EQ(m.d3d->BeginScene(handle), DD_OK);
    // After a new scene start, the first transfer is limited to 256 words again.
    for (uint32_t i = 0; m.TheMiniport().QueuedTransferWords().size() < 12; ++i)
        m.Write(handle, {{FogColourValue, i}, {FogStart, i}, {FogStepX, i}, {FogStepY, i}});
    EXPECT_LE(m.TheMiniport().QueuedTransferWords().back(), 256u);
    EXPECT_TRUE(m.TheChip().Errors().empty());
}

// In FIFO mode the write pointer is an address in the FIFO port window, and a group of two
// registers takes 16 bytes. Before a scene starts, every group is written from the window start,
// so the pointer stays at start + 16. After BeginScene it advances 16 a group: start + 32, + 48, +
// 64.
TEST(D3DContexts, FifoModeWritesEveryGroupFromTheWindowStartUntilASceneStarts)
{
    D3DMachine m("ruziz500tx", {{"Direct3DHAL.NoDMA", "1"}});
    const uint32_t handle = m.Create();
    RenderContext* ctx = ContextOfHandle(handle);
    ASSERT_NE(ctx, nullptr);
    const uint32_t start = m.d.m.Registers() + FifoPort;
    for (int i = 0; i < 3; ++i) {
        m.Write(handle, {{FogColourValue, 1}, {FogStart, 2}});
        EXPECT_EQ(ctx->WritePointer, start + 16) << "group " << i;
    }
    ASSERT_EQ(m.d3d->BeginScene(handle), DD_OK);
    for (uint32_t i = 1; i <= 3; ++i) {
        m.Write(handle, {{FogColourValue, i}, {FogStart, i}});
        EXPECT_EQ(ctx->WritePointer, start + 16 + 16 * i) << "after the last group";
    }
    EXPECT_EQ(m.TheChip().Register(FogStart), 3u);
    EXPECT_TRUE(m.TheChip().Errors().empty());
}

TEST(D3DContexts, ASceneEndSubmitsOnlyWhatWasWrittenAndTheHeaderHeadsEverySubBuffer)
{
    D3DMachine m("vovezozi"); // VOVEZOZI: 32 KB buffers, 8 sub-buffers, a header in each
    const uint32_t handle = m.Create();
    RenderContext* ctx = ContextOfHandle(handle);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->TransferMode, kTransferDma);
    // The first scene end sends the initial state. A second one, with only the sub-buffer header
    // written, sends nothing.
    ASSERT_EQ(m.d3d->EndScene(handle), DD_OK); // the initial state goes
    ASSERT_EQ(m.TheMiniport().QueuedTransferWords().size(), 1u);
    ASSERT_EQ(m.d3d->EndScene(handle), DD_OK);
    EXPECT_EQ(m.TheMiniport().QueuedTransferWords().size(), 1u) << "a header alone is not sent";

    m.TheChip().ClearTrace();
    m.Write(handle, {{FogStart, 0x77}});
    ASSERT_EQ(m.d3d->EndScene(handle), DD_OK);
    // The transfer is 14 words: a 12-word header of six register pairs (48 bytes) and one pair for
    // FogStart. The trace therefore shows the six header registers and then FogStart.
    ASSERT_EQ(m.TheMiniport().QueuedTransferWords(), (std::vector<uint32_t>{m.TheMiniport().QueuedTransferWords()[0], 14}));
    const std::vector<TraceEntry> want = {{FogControl, 1},           {TextureAddressControl, 1},
                                          {TexelBlendControl, 1},    {TexelReadControl, 0x1100B},
                                          {BlendControl, 0x62102},   {FogColourValue, 0xFFFFFFFF},
                                          {FogStart, 0x77}};
    EXPECT_EQ(m.TheChip().Trace(), want);
    // The next sub-buffer already holds its header.
    const SubBuffer& next = ctx->SubBuffers[ctx->CurrentSubBuffer];
    EXPECT_EQ(ctx->WritePointer, next.Start + 48);
    EXPECT_EQ(m.d.m.Bus().Read32(next.Start), uint32_t(FogControl));
    // The header is register and value pairs, so offset 40 is the sixth pair's register.
    EXPECT_EQ(m.d.m.Bus().Read32(next.Start + 40), uint32_t(FogColourValue));
    EXPECT_TRUE(m.TheChip().Errors().empty());
}

TEST(D3DContexts, TheFifoClaimRestoresFiveRegistersAfterAnotherClientTookTheChip)
{
    D3DMachine m("vovezozi", {{"Direct3DHAL.NoDMA", "1"}});
    const uint32_t handle = m.Create();
    RenderContext* ctx = ContextOfHandle(handle);
    ASSERT_NE(ctx, nullptr);
    // The first claim takes the chip, and the second finds it still held and writes nothing.
    ClaimChip(ctx);
    m.TheChip().ClearTrace();
    ClaimChip(ctx);
    EXPECT_TRUE(m.TheChip().Trace().empty()) << "still ours: nothing to do";

    DDBLTFX fx{};
    fx.dwFillColor = 0x1234;
    // A DirectDraw fill takes the chip away, so the next claim must switch back and rewrite the
    // five registers.
    ASSERT_EQ(m.d.runtime->Blt(m.target, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    ASSERT_NE(m.Info().CurrentContext, ctx->HwContext);
    m.TheChip().ClearTrace();
    ClaimChip(ctx);
    EXPECT_EQ(m.Info().CurrentContext, ctx->HwContext);
    const std::vector<TraceEntry>& trace = m.TheChip().Trace();
    ASSERT_GE(trace.size(), 5u);
    // Only the last five writes are compared, because the claim may write other registers before
    // them.
    const std::vector<TraceEntry> tail(trace.end() - 5, trace.end());
    const std::vector<TraceEntry> want = {{FogControl, 1},
                                          {FogColourValue, 0xFFFFFFFF},
                                          {TexelBlendControl, 1},
                                          {TextureAddressControl, 1},
                                          {BlendControl, 0x62102}};
    EXPECT_EQ(tail, want);
    EXPECT_TRUE(m.TheChip().Errors().empty());
}

// --- processes and destruction -----------------------------------------------------------

TEST(D3DContexts, AProcessThatWentAwayLosesItsContextsAndOnlyThose)
{
    // Two contexts are created for process 4321. Ending that process must remove both, free their
    // DMA buffers, hardware contexts and two memory blocks, and send no sync marker, while this
    // process's context stays.
    D3DMachine m("ruziz500tx");
    uint32_t mine = 0, theirs[2] = {};
    ASSERT_EQ(m.d3d->CreateDevice(m.target, m.zBuffer, &mine), DD_OK);
    const uint32_t dmaBefore = m.Info().DmaBufferInUse;
    // Read only when a context list exists, otherwise 0.
    const uint32_t pagesLive = m.Info().ContextList ? ContextPageOf(&m.Info(), 0)->SlotsLive : 0;
    for (uint32_t& h : theirs)
        ASSERT_EQ(m.d3d->CreateDeviceFor(4321, m.target, m.zBuffer, &h), DD_OK);
    const uint32_t blocks = m.TheMiniport().LiveMemoryBlocks();
    m.TheChip().ClearTrace();
    EXPECT_EQ(m.d3d->ProcessEnded(4321), DD_OK);
    EXPECT_EQ(ContextOfHandle(theirs[0]), nullptr);
    EXPECT_EQ(ContextOfHandle(theirs[1]), nullptr);
    EXPECT_NE(ContextOfHandle(mine), nullptr);
    EXPECT_EQ(m.Info().DmaBufferInUse, dmaBefore) << "their DMA buffers are free again";
    EXPECT_EQ(ContextPageOf(&m.Info(), 0)->SlotsLive, pagesLive) << "their hardware contexts are gone";
    EXPECT_EQ(m.TheMiniport().LiveMemoryBlocks(), blocks - 2);
    EXPECT_EQ(m.Received(SyncMarker, 0), 0u) << "no sync";
}

TEST(D3DContexts, ADestroyWhoseChipStopsAnsweringStillFreesTheContext)
{
    // With the chip stopped, destroying still returns DD_OK. It frees the record and the DMA
    // buffer and sets bChipNotAnswering to 1. The pace is restored afterwards.
    D3DMachine m("vovezozi2-pci");
    const uint32_t handle = m.Create();
    const uint32_t blocks = m.TheMiniport().LiveMemoryBlocks(), dma = m.Info().DmaBufferInUse;
    m.TheChip().SetPace(Pace::Stopped);
    EXPECT_EQ(m.d3d->DestroyDevice(handle), DD_OK);
    EXPECT_EQ(ContextOfHandle(handle), nullptr);
    EXPECT_EQ(m.TheMiniport().LiveMemoryBlocks(), blocks - 1);
    EXPECT_NE(m.Info().DmaBufferInUse, dma);
    EXPECT_EQ(bChipNotAnswering, 1u);
    m.TheChip().SetPace(Pace::Immediate);
}

// --- initial state -----------------------------------------------------------------------

struct StateRow {
    uint32_t tag;
    const char* families; // "V" VOVEZOZI, "2" VOVEZOZI 2, "T" 500TX, "M" MX, "S" 300SX; "" all
    // plain is the expected value without a set-up unit; withSetupUnit is used instead when the
    // board has one and it is set. A row is skipped when the value chosen is empty, so a row with
    // plain empty is checked only on set-up-unit boards.
    std::optional<uint32_t> plain, withSetupUnit;
};

// The initial state, 16-bit 64x64 target; withSetupUnit empty: the same either way.
const StateRow kInitialState[] = {
    {ScissorControl, "", 2, {}},
    {ShadingControl, "", 3, {}},
    {CopySourceOffset, "", 0, {}},
    {0x104, "", 0xFFFFFFFF, {}},
    {PixelWriteMask, "", 0xFFFFFFFF, {}},
    {OutputFilter, "", 0, {}},
    {0x181, "", 0, {}},
    {DepthSourceOffset, "", 0, {}},
    {0x039, "", 0, {}},
    {DestWindowBase, "", 0, {}},
    {PrimitiveFillMode, "", 32, 0},
    {SpanStepY, "", 0xFFFF0000, {}},
    {FogColourValue, "", 0xFFFFFFFF, {}},
    {TargetExtent, "", 64 << 16 | 64, {}},
    {FogControl, "", 1, {}},
    {0x131, "", 0, {}},
    {DestWriteControl, "", 1, {}},
    {0x035, "", 0, {}},
    {0x101, "", 0, {}},
    {LogicOpControl, "", 0, {}},
    {0x15F, "", 0, {}},
    {0x155, "", 0, {}},
    {DitherControl, "", 0x405, {}},
    // VOVEZOZI family
    {BlendControl, "V2", 0x62102, {}},
    {TargetPixelSize, "V2", 1, {}},
    {0x111, "V2", 0, {}},
    {0x119, "V2", 0, {}},
    {DepthWriteControl, "V2", 0, {}},
    {DepthTestControl, "V2", 0x32, {}},
    {WindowControl, "V2", 0x40000, {}},
    {KeyColourHigh, "V2", 0, {}},
    {KeyColourLow, "V2", 0, {}},
    {0x1E3, "V2", 0xFFFFFFFF, {}},
    {0x1E4, "V2", 0x11000000, {}},
    {BlockFillColour, "V2", 0, {}},
    {TextureAddressControl, "V2", 1, {}},
    {TexelBlendControl, "V2", 1, {}},
    {TexelFormat, "V2", 0x31, {}},
    {TexelBase, "V2", 0, {}},
    {TexelReadControl, "V2", 0x1100B, {}},
    {ChromaTestControl, "V2", 0, {}},
    {TexelLutEnable, "V2", 0, {}},
    {RasteriserControl, "V2", 1, {}},
    {AlphaStart, "V2", 0x7F8000, {}},
    {SetupUnitMode, "2", {}, 0x44C76},
    {0x098, "2", 0, {}},
    {0x09B, "2", 0, {}},
    // RUZIZ family
    {BlendControl, "TMS", 0x32102, {}},
    {RuzizTargetPixelSize, "TMS", 1, {}},
    {0x111, "TMS", 2, {}},
    {0x119, "TMS", 2, {}},
    {DepthWriteControl, "TMS", 1, {}},
    {DepthTestControl, "TMS", 0x72, {}},
    {WindowControl, "TMS", 0, {}},
    {0x09D, "TMS", 0, {}},
    {0x09E, "TMS", 0, {}},
    {0x095, "TMS", 0, {}},
    {0x100, "TMS", 8, {}},
    {RasteriserControl, "TMS", 0x25, {}},
    {0x1E3, "TS", 0xA, {}},
    {0x1E3, "M", 9, {}},
    {SetupUnitMode, "S", {}, 0xC5C},
    {SetupUnitMode, "TM", {}, 0x8C7D},
    {TextureAddressControl, "TM", 0x2002B, {}},
    {TextureReadControlTX, "TM", 0x9540911, {}},
    {TextureFormatControlTX, "TM", 0x4001E, {}},
    {TexelBlendControl, "TM", 1, {}},
    {0x092, "TM", 3, {}},
    {0x0CD, "TM", 0, {}},
    {0x0A0, "TM", 0, {}},
    {0x0A1, "TM", 0, {}},
    {0x108, "TM", 1, {}},
    {0x09C, "M", 5, {}},
    {0x108, "S", 0, {}},
    {TextureAddressControl, "S", 0, {}},
    {TexelBlendControl, "S", 0, {}},
    {0x098, "M", 0, {}},
    {0x09A, "M", 0, {}},
    {0x09B, "M", 0, {}},
};

// letter is matched against each row's families string, and setupUnit says whether contexts are
// expected to use the set-up unit.
struct Family {
    const char* profile;
    char letter;
    bool setupUnit;
};

class InitialState : public ::testing::TestWithParam<Family> {};

TEST_P(InitialState, TheChipHoldsTheContextsInitialState)
{
    const Family& f = GetParam();
    D3DMachine m(f.profile, {{"Direct3DHAL.NoDMA", "1"}});
    // Left-overs of other clients that the context must overwrite.
    const uint32_t handle = m.Create();
    RenderContext* ctx = ContextOfHandle(handle);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->UseSetupUnit, f.setupUnit ? 1u : 0u);
    for (const StateRow& row : kInitialState) {
        // An empty families string applies to every family; otherwise the family's letter must
        // appear in it.
        if (*row.families && !std::strchr(row.families, f.letter))
            continue;
        // For example, PrimitiveFillMode expects 0 on set-up-unit boards and 32 elsewhere.
        const std::optional<uint32_t> want = f.setupUnit && row.withSetupUnit ? row.withSetupUnit : row.plain;
        if (!want)
            continue;
        EXPECT_EQ(m.TheChip().Register(row.tag), *want) << TagName(row.tag);
    }
    // Target and depth addresses.
    EXPECT_EQ(m.TheChip().Register(TargetPixelOffset), (m.target->gbl.fpVidMem - MemoryMap::kFrameBuffer) / 2);
    const uint32_t z = m.zBuffer->gbl.fpVidMem;
    EXPECT_EQ(m.TheChip().Register(DepthWindowBase), f.letter == 'V' || f.letter == '2'
                                                         ? (z - MemoryMap::kFrameBuffer) / 2
                                                         : (z - MemoryMap::kLocalBuffer) / 4);
    EXPECT_EQ(ctx->RenderPoint, &Dummy_Point_Renderer);
    EXPECT_EQ(ctx->RenderLine, &Dummy_Line_Renderer);
    EXPECT_EQ(ctx->RenderCommandBase, 0x10000u);
    EXPECT_EQ(ctx->CullMode, 3u);
    EXPECT_EQ(ctx->StippleIndex, 16u);
    EXPECT_EQ(m.Info().Flags & kSharedCursorHoldOff, 0u);
    EXPECT_TRUE(m.TheChip().Errors().empty());
}

const Family kFamilies[] = {
    {"vovezozi", 'V', false},      {"vovezozi2-pci", '2', true},   {"ruziz500tx", 'T', false},
    {"ruziz500tx-delta", 'T', true}, {"ruzizmx", 'M', false},      {"ruzizmx-delta", 'M', true},
    {"ruziz300sx", 'S', false},    {"ruziz300sx-delta", 'S', true},
};

// The name replaces '-' with '_', because gtest parameter names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Families, InitialState, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             std::string name = info.param.profile;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// Each option must show up in the chip or the context: bit 0x80000 of DepthReadControl,
// TextureAddressControl at 5 rather than the table's 1, and ForceCopyMode in the context.
TEST(D3DContexts, ZPatchAndFastPerspectiveReachTheChip)
{
    D3DMachine m("vovezozi", {{"Direct3DHAL.NoDMA", "1"}, {"Direct3DHAL.ZPatch", "1"},
                              {"Direct3DHAL.FastPerspective", "1"}, {"Direct3DHAL.ForceCopyMode", "1"}});
    RenderContext* ctx = ContextOfHandle(m.Create());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(m.TheChip().Register(DepthReadControl) & 0x80000, 0x80000u);
    EXPECT_EQ(m.TheChip().Register(TextureAddressControl), 5u);
    EXPECT_EQ(ctx->ForceCopyMode, 1u);
}

TEST(D3DContexts, SetupUnitAndFifoDisconnectFollowTheOptionsAndTheBoard)
{
    struct Case {
        const char* profile;
        uint32_t extraFlags;
        D3DMachine::Options options;
        uint32_t setupUnit, disconnect, disconnectOffset;
    } cases[] = {
        {"vovezozi", kSharedDeltaPresent, {}, 1, 0, 0},
        {"vovezozi", kSharedDeltaPresent, {{"Direct3DHAL.DisableDelta", "1"}}, 0, 0, 0},
        // The VOVEZOZI + Delta board: its Delta found at boot, and the host set-up twin with the option.
        {"vovezozi-delta", 0, {}, 1, 0, 0},
        {"vovezozi-delta", 0, {{"Direct3DHAL.DisableDelta", "1"}}, 0, 0, 0},
        {"vovezozi2-pci", 0, {{"Direct3DHAL.DisableDelta", "1"}}, 1, 0, 0},
        {"ruziz500tx-delta", 0, {{"Direct3DHAL.DisableDelta", "1"}}, 1, 0, 0},
        {"ruziz500tx-delta", 0, {{"Direct3DHAL.NoDMA", "1"}, {"Direct3DHAL.EnableDisconnects", "1"}}, 1, 1,
         FifoDisconnect + kDeltaControlOffset},
        {"ruziz500tx", 0, {{"Direct3DHAL.NoDMA", "1"}, {"Direct3DHAL.EnableDisconnects", "1"}}, 0, 0, FifoDisconnect},
        {"ruziz500tx", 1, {{"Direct3DHAL.NoDMA", "1"}, {"Direct3DHAL.EnableDisconnects", "1"}}, 0, 1, FifoDisconnect},
        {"ruziz500tx", 1, {{"Direct3DHAL.EnableDisconnects", "1"}}, 0, 0, FifoDisconnect}, // DMA mode
    };
    // extraFlags are ORed into the shared flags after Open and before the context is created. A
    // nonzero disconnectOffset means the register at that offset must read back the expected
    // disconnect mode; on the Delta board that offset includes kDeltaControlOffset. In the last
    // case, DMA mode leaves disconnects off despite the option and the flag.
    for (const Case& c : cases) {
        // The label names only the last option of the case.
        SCOPED_TRACE(std::string(c.profile) + ", flags 0x" + std::to_string(c.extraFlags) + ", " +
                     (c.options.empty() ? "" : c.options.back().first));
        D3DMachine m(c.profile, c.options);
        m.Info().Flags |= c.extraFlags;
        RenderContext* ctx = ContextOfHandle(m.Create());
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->UseSetupUnit, c.setupUnit);
        EXPECT_EQ(ctx->DisconnectMode, c.disconnect);
        if (c.disconnectOffset) {
            EXPECT_EQ(m.d.m.Bus().Read32(m.d.m.Registers() + c.disconnectOffset), c.disconnect);
        }
        EXPECT_TRUE(m.TheChip().Errors().empty());
    }
}

// --- render target after a flip ----------------------------------------------------------

TEST(D3DContexts, AfterAFlipTheTargetRegistersFollowTheBackBuffer)
{
    // A flip moves the back buffer's address. After ClaimChip, FlipSurfaces must point
    // TargetPixelOffset at the new back buffer and DepthWindowBase at the context's ZOffset, leave
    // ChipTouched at 0, and record the context in the back buffer's owner word.
    for (const char* profile : {"vovezozi2-pci", "ruzizmx"}) {
        SCOPED_TRACE(profile);
        D3DMachine m(profile, {{"Direct3DHAL.NoDMA", "1"}});
        const D3DMachine::FlipChain c = m.CreateOnFlipChain();
        ASSERT_NE(c.handle, 0u);
        DDSurface *front = c.front, *back = c.back;
        RenderContext* ctx = ContextOfHandle(c.handle);
        const uint32_t before = back->gbl.fpVidMem;
        ASSERT_EQ(m.d.runtime->Flip(front), DD_OK);
        ASSERT_NE(back->gbl.fpVidMem, before);
        ClaimChip(ctx);
        FlipSurfaces(&m.d.m.Data(), ctx);
        EXPECT_EQ(m.TheChip().Register(TargetPixelOffset), (back->gbl.fpVidMem - MemoryMap::kFrameBuffer) / 2);
        EXPECT_EQ(m.TheChip().Register(DepthWindowBase), ctx->ZOffset);
        EXPECT_EQ(m.d.m.Data().ChipTouched, 0u);
        EXPECT_EQ(ContextAtAddress(SurfaceDataOf(&back->lcl)->RenderContext), ctx) << "the owner word names it";
        EXPECT_TRUE(m.TheChip().Errors().empty());
    }
}

// --- sharing the chip --------------------------------------------------------------------

// What a context's creation left in the chip: the last value of every plain register written.
std::map<uint32_t, uint32_t> LastWrites(const std::vector<TraceEntry>& trace)
{
    std::map<uint32_t, uint32_t> last;
    for (const TraceEntry& e : trace)
        if (e.tag != SyncMarker)
            last[e.tag] = e.value;
    return last;
}

TEST(D3DContexts, TwoFifoContextsKeepTheirRegistersAcrossOtherClients)
{
    // Two FIFO contexts on targets of different sizes, so their TargetExtent values differ.
    // others() makes DirectDraw use the chip for a fill and a copy from system memory to a
    // texture. Each claim must then restore every register the context's creation left. The
    // sequence a, b, a also checks switching straight between the two contexts.
    D3DMachine m("ruziz500tx", {{"Direct3DHAL.NoDMA", "1"}});
    DDSurface* otherTarget = m.d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 32, 48));
    DDSurface* source = m.d.Create(DDrawMachine::Desc(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, 32, 32,
                                                      DDrawMachine::Rgb(16, 0xf800, 0x07e0, 0x001f)));
    DDSurface* texture = m.d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE, 32, 32, DDrawMachine::Rgb(16, 0xf800, 0x07e0, 0x001f)));
    ASSERT_TRUE(otherTarget && source && texture);

    m.TheChip().ClearTrace();
    const uint32_t a = m.Create();
    const std::map<uint32_t, uint32_t> stateA = LastWrites(m.TheChip().Trace());
    m.TheChip().ClearTrace();
    uint32_t b = 0;
    ASSERT_EQ(m.d3d->CreateDevice(otherTarget, nullptr, &b), DD_OK);
    const std::map<uint32_t, uint32_t> stateB = LastWrites(m.TheChip().Trace());
    ASSERT_NE(stateA.at(TargetExtent), stateB.at(TargetExtent));

    auto others = [&] {
        DDBLTFX fx{};
        fx.dwFillColor = 0x5555;
        ASSERT_EQ(m.d.runtime->Blt(m.target, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
        fx.dwROP = SRCCOPY;
        ASSERT_EQ(m.d.runtime->Blt(texture, nullptr, source, nullptr, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
    };
    auto expectState = [&](uint32_t handle, const std::map<uint32_t, uint32_t>& state) {
        ClaimChip(ContextOfHandle(handle));
        for (const auto& [tag, value] : state)
            EXPECT_EQ(m.TheChip().Register(tag), value) << "context " << handle << ": " << TagName(tag);
    };
    others();
    expectState(a, stateA);
    others();
    expectState(b, stateB);
    expectState(a, stateA);
    EXPECT_TRUE(m.TheChip().Errors().empty());
}

// --- pending DMA commands ----------------------------------------------------------------

class PendingCommands : public ::testing::TestWithParam<const char*> {};

TEST_P(PendingCommands, GoToTheChipOnceWhenAnotherClientTakesTheChip)
{
    // Two sub-buffers, so the stream goes by direct DMA without the interrupt queue. After the
    // scene end the context holds the chip, and the two writes remain pending.
    D3DMachine m(GetParam(), {{"Direct3DHAL.SubBuffers", "2"}});
    const uint32_t handle = m.Create();
    RenderContext* ctx = ContextOfHandle(handle);
    ASSERT_EQ(ctx->TransferMode, kTransferDma);
    ASSERT_EQ(m.d3d->EndScene(handle), DD_OK);
    ASSERT_EQ(m.Info().CurrentContext, ctx->HwContext);
    m.Write(handle, {{FogStart, 0xF00D}, {FogStepX, 0xBEEF}});
    m.TheChip().ClearTrace();
    DDBLTFX fx{};
    fx.dwFillColor = 0x1234;
    // Before the fill can use the chip, the pending writes must go out, each exactly once. The
    // write pointer then returns to the sub-buffer start plus its header: 48 bytes on VOVEZOZI 1
    // and 0 on the others.
    ASSERT_EQ(m.d.runtime->Blt(m.target, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_EQ(m.Received(FogStart, 0xF00D), 1u);
    EXPECT_EQ(m.Received(FogStepX, 0xBEEF), 1u);
    const uint32_t header = IsVovezozi1(&m.Info()) ? 48 : 0;
    EXPECT_EQ(ctx->WritePointer, ctx->SubBuffers[ctx->CurrentSubBuffer].Start + header);
    EXPECT_EQ(PendingWords(ctx), 0u);
    // Nothing more on the next switches.
    m.TheChip().ClearTrace();
    ASSERT_EQ(m.d3d->EndScene(handle), DD_OK);
    ASSERT_EQ(m.d.runtime->Blt(m.target, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_EQ(m.Received(FogStart, 0xF00D), 0u);
    EXPECT_TRUE(m.TheChip().Errors().empty());
}

TEST_P(PendingCommands, GoToTheChipOnceWhenTheTargetIsLocked)
{
    // A DMA context does not claim the chip when it is created, so DirectDraw still holds it.
    // Locking the target must send the pending writes together with the initial state, then switch
    // back to DirectDraw. A second lock sends nothing more.
    D3DMachine m(GetParam());
    const uint32_t handle = m.Create();
    RenderContext* ctx = ContextOfHandle(handle);
    ASSERT_EQ(ctx->TransferMode, kTransferDma);
    ASSERT_EQ(m.Info().CurrentContext, kDirectDrawContext) << "a DMA context claims nothing";
    m.Write(handle, {{FogStart, 0xF00D}, {FogStepX, 0xBEEF}});
    m.TheChip().ClearTrace();
    uint32_t address = 0;
    ASSERT_EQ(m.d.runtime->Lock(m.target, nullptr, DDLOCK_WAIT, &address), DD_OK);
    EXPECT_EQ(m.Received(FogStart, 0xF00D), 1u);
    EXPECT_EQ(m.Received(FogStepX, 0xBEEF), 1u);
    EXPECT_EQ(m.Received(DepthTestControl, IsVovezozi1(&m.Info()) ? 0x32u : 0x72u), 1u)
        << "the initial state went with them";
    EXPECT_EQ(m.Info().CurrentContext, kDirectDrawContext) << "switched back";
    EXPECT_EQ(PendingWords(ctx), 0u);
    m.TheChip().ClearTrace();
    ASSERT_EQ(m.d.runtime->Lock(m.target, nullptr, DDLOCK_WAIT, &address), DD_OK);
    EXPECT_EQ(m.Received(FogStart, 0xF00D), 0u);
    EXPECT_TRUE(m.TheChip().Errors().empty());
}

// The destroyed context's word is left on the target's record, yet locking must send none of its
// commands and leave no DMA outstanding.
TEST_P(PendingCommands, LockingADestroyedContextsTargetPushesNothing)
{
    D3DMachine m(GetParam());
    const uint32_t handle = m.Create();
    m.Write(handle, {{FogStart, 0xF00D}});
    ASSERT_EQ(m.d3d->DestroyDevice(handle), DD_OK);
    ASSERT_NE(SurfaceDataOf(&m.target->lcl)->RenderContext, 0u) << "the word is left behind";
    m.TheChip().ClearTrace();
    uint32_t address = 0;
    ASSERT_EQ(m.d.runtime->Lock(m.target, nullptr, DDLOCK_WAIT, &address), DD_OK);
    EXPECT_EQ(m.Received(FogStart, 0xF00D), 0u);
    EXPECT_EQ(m.TheChip().DmaRemaining(), 0u);
    EXPECT_TRUE(m.TheChip().Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Chips, PendingCommands, ::testing::Values("ruziz500tx", "vovezozi"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
