/*
 * Checks the 16-bit display driver's data block after a board boots. The first test boots one
 * board per mode case and compares each DriverData field with a value worked out from the case's
 * mode and the board profile. The second test walks the node rings of the first heap group to
 * check how the heap starts out. The last two tests check that SetMode and Boot refuse modes that
 * are not offered and leave the data unchanged when they do, while an accepted SetMode rewrites
 * the fields and raises ModeChangePending.
 */
#include "platform/board/display16.h"

#include <gtest/gtest.h>

#include "platform/board/board.h"

namespace board {
namespace {

// One row per profile, holding the values expected for its depth: one byte per pixel gives
// packShift 2 and packMask 3, two bytes give 1 and 1, three or four bytes give 0 and 0, and rMask
// is 0 at 8 bits.
struct ModeCase {
    const char* profile;
    DisplayMode mode;
    uint32_t bytesPerPixel, packShift, packMask, rMask;
};

// The four pixel sizes each appear at least once, with 16 bits tried on two different profiles.
const ModeCase kModes[] = {
    {"ruziz300sx", {640, 480, kPixel8}, 1, 2, 3, 0},
    {"ruziz500tx-delta", {800, 600, kPixel16}, 2, 1, 1, 0xf800},
    {"ruzizmx", {1024, 768, kPixel32}, 4, 0, 0, 0xff0000},
    {"vovezozi", {640, 480, kPixel24}, 3, 0, 0, 0xff0000},
    {"vovezozi2-agp", {1280, 1024, kPixel16}, 2, 1, 1, 0xf800},
};

TEST(DisplayDriverTest, FillsItsDriverDataFieldsForEveryDepth)
{
    for (const ModeCase& c : kModes) {
        // Labels any failure inside the loop with the profile and mode that caused it.
        SCOPED_TRACE(std::string(c.profile) + " " + DescribeMode(c.mode));
        const BoardProfile& p = *FindBoardProfile(c.profile);
        Board board(p);
        ASSERT_TRUE(board.Boot(c.mode));
        const DriverData& dd = board.Data();
        EXPECT_EQ(dd.RegisterBaseIn, MemoryMap::kRegisters);
        EXPECT_EQ(dd.FrameBufferBase, MemoryMap::kFrameBuffer);
        // The local buffer base is only expected when the profile reports local buffer bytes;
        // otherwise it must be 0.
        EXPECT_EQ(dd.LocalBufferBase, p.localBufferBytes ? MemoryMap::kLocalBuffer : 0u);
        EXPECT_EQ(dd.ScreenWidth, c.mode.width);
        EXPECT_EQ(dd.ScreenHeight, c.mode.height);
        EXPECT_EQ(dd.ScreenExtentX, c.mode.width);
        EXPECT_EQ(dd.ScreenExtentY, c.mode.height);
        EXPECT_EQ(dd.PixelSize, c.mode.pixelSize);
        EXPECT_EQ(dd.PackShift, c.packShift);
        EXPECT_EQ(dd.PackMask, c.packMask);
        // The test ties bit 0x200 of BoardFlags to the profile's agp flag, so that bit must be set
        // on agp profiles and clear on the others.
        EXPECT_EQ(dd.BoardFlags & 0x200, p.agp ? 0x200u : 0u);
        EXPECT_EQ(dd.SharedInfo, board.GetMiniport().SharedInfoAddress());
        EXPECT_EQ(dd.ScreenPixelFormat.dwSize, 32u);
        EXPECT_EQ(dd.ScreenPixelFormat.dwRGBBitCount, c.bytesPerPixel * 8);
        EXPECT_EQ(dd.ScreenPixelFormat.dwRBitMask, c.rMask);
        // Screen bytes at 640x480x8 are 307200; in the rounded family below, this rounds up to 38
        // * 8192 = 311296 before the heap may start.
        uint32_t screen = c.mode.width * c.mode.height * c.bytesPerPixel;
        if (p.family == kFamilyRuziz)
            screen = (screen + 8191) / 8192 * 8192; // where the display can start
        EXPECT_EQ(dd.HeapStart, MemoryMap::kFrameBuffer + screen);
        // HeapEnd is inclusive, so it is the last byte of the profile's frame buffer.
        EXPECT_EQ(dd.HeapEnd, MemoryMap::kFrameBuffer + p.frameBufferBytes - 1);
        EXPECT_EQ(dd.ModeChangePending, 0u);
        // The chip's line count is the visible height plus the driver's fixed number of blank
        // lines.
        EXPECT_EQ(board.GetChip().TotalLines(), c.mode.height + DisplayDriver16::kBlankLines);
    }
}

// Walks a ring from `start` by the next links, checking each node's back link on the way.
std::vector<uint32_t> Ring(const NodeGroup& g, uint32_t start)
{
    std::vector<uint32_t> seen;
    uint32_t i = start;
    do {
        const HeapNode& n = g.Nodes[i];
        // Each step checks that the next node points back at the current one, so a ring that is
        // broken in either direction fails here.
        EXPECT_EQ(g.Nodes[n.NextIndex].PrevIndex, i) << "back link of node " << n.NextIndex;
        EXPECT_EQ(n.NextGroup, 0u);
        seen.push_back(i);
        i = n.NextIndex;
    } while (i != start && seen.size() <= kNodesPerGroup);
    return seen;
}

TEST(DisplayDriverTest, HeapStartsAsOneFreeBlockWithNinetyNineSpareNodes)
{
    Board board(*FindBoardProfile("vovezozi"));
    ASSERT_TRUE(board.Boot({800, 600, kPixel16}));
    const DriverData& dd = board.Data();
    const NodeGroup& g = dd.FirstGroup;
    // The test expects the first group to sit at a fixed offset inside the driver data block.
    BusAddr groupAddress = board.Display().DriverDataAddress() + 0x8d8;
    // A group that is alone in the list links to itself in both directions.
    EXPECT_EQ(g.Header.NextGroupAddress, groupAddress);
    EXPECT_EQ(g.Header.PrevGroupAddress, groupAddress);
    EXPECT_EQ(g.Header.OwnAddress, groupAddress);
    EXPECT_EQ(g.Header.GroupId, 0u);
    // Group 0 is taken, so the next id to hand out is 1.
    EXPECT_EQ(dd.NextGroupId, 1u);

    EXPECT_EQ(dd.FreeSet.Group, 0u);
    ASSERT_EQ(dd.FreeSet.Index, 0u);
    const HeapNode& block = g.Nodes[0];
    // Here State 2 marks the free block and State 0 marks a spare node, as the spare loop below
    // checks.
    EXPECT_EQ(block.State, 2u);
    EXPECT_EQ(block.BlockStart, dd.HeapStart);
    EXPECT_EQ(block.BlockEnd, dd.HeapEnd);
    EXPECT_EQ(Ring(g, 0), std::vector<uint32_t>{0}) << "the free set is a ring of one";

    // Nothing is allocated yet, so the used set has no node.
    EXPECT_EQ(dd.UsedSet.Index, kNoNode);
    ASSERT_EQ(dd.SpareSet.Index, 1u);
    // Node 0 is the free block and nodes 1 onward form the spare ring; 99 spares plus the free
    // block make 100 nodes in use.
    auto spare = Ring(g, 1);
    EXPECT_EQ(spare.size(), 99u);
    for (uint32_t i : spare) {
        EXPECT_EQ(g.Nodes[i].State, 0u);
        EXPECT_EQ(g.Nodes[i].SelfIndex, i);
    }
}

TEST(DisplayDriverTest, ModeChangeUpdatesFieldsAndRaisesPending)
{
    Board board(*FindBoardProfile("ruziz500tx"));
    ASSERT_TRUE(board.Boot({640, 480, kPixel16}));
    DriverData& dd = board.Data();
    // Both refusals must leave everything untouched, which the two checks after them confirm.
    EXPECT_FALSE(board.Display().SetMode({641, 480, kPixel16})) << "not an offered resolution";
    EXPECT_FALSE(board.Display().SetMode({640, 480, 3})) << "not a pixel size";
    EXPECT_EQ(dd.ModeChangePending, 0u);
    EXPECT_EQ(dd.ScreenWidth, 640u);

    ASSERT_TRUE(board.Display().SetMode({1024, 768, kPixel32}));
    EXPECT_EQ(dd.ModeChangePending, 1u);
    EXPECT_EQ(dd.ScreenWidth, 1024u);
    EXPECT_EQ(dd.PixelSize, uint32_t(kPixel32));
    // Here 1024 * 768 * 4 = 3145728 = 384 * 8192, so the heap start is the same whether or not the
    // family rounds to 8192.
    EXPECT_EQ(dd.HeapStart, MemoryMap::kFrameBuffer + 1024 * 768 * 4);
    EXPECT_EQ(board.GetChip().TotalLines(), 768 + DisplayDriver16::kBlankLines);
}

TEST(DisplayDriverTest, BootRefusesAModeItDoesNotOffer)
{
    Board board(*FindBoardProfile("ruziz300sx"));
    EXPECT_FALSE(board.Boot({1600, 1200, 5}));
    // A failed boot leaves no driver data block, and reports this as address 0.
    EXPECT_EQ(board.Display().DriverDataAddress(), 0u);
}

} // namespace
} // namespace board
