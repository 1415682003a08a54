/*
 * Tests of the video-memory heap: InitialiseHeapManager, AllocateVideoMemory, FreeVideoMemory and
 * the calls around them. HeapReader walks, on its own, the used, free and spare rings of HeapNode
 * records spread over a ring of NodeGroups. The first group is embedded in DriverData and the rest
 * are reached through the Bus; HeapReader reports every broken invariant as text. The Heap fixture
 * resets the heap to one free block and wraps allocation requests. Snapshot copies the DriverData
 * bytes from NextGroupId through HeapEnd, so tests can assert that a refused call changed nothing.
 * Tests cover carving direction, alignment, best and first fit, merging, shared blocks, node
 * exhaustion, extra groups, a mode set, teardown and a seeded random run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "ddraw/src/linalloc.h"
#include "ddraw/tests/driver_fixture.h"

using namespace board;

namespace {

// An independent reading of the heap's bookkeeping: the rings walked through the raw node
// fields, every invariant the heap promises checked on the way.
class HeapReader {
public:
    HeapReader(DriverData& dd, Bus& bus) : dd_(dd), bus_(bus) {}

    // The block is inclusive at both ends, as the heap nodes store it, so a block's size is end -
    // start + 1.
    struct Block {
        uint32_t start, end;
    };

    // The walk starts at the embedded FirstGroup and follows NextGroupAddress until it returns to
    // that group's bus address. The cap of 1000 stops a ring that never closes from looping
    // forever.
    std::vector<NodeGroup*> Groups()
    {
        std::vector<NodeGroup*> groups{&dd_.FirstGroup};
        for (uint32_t a = dd_.FirstGroup.Header.NextGroupAddress; a != bus_.AddressOf(&dd_.FirstGroup);) {
            NodeGroup* g = &bus_.Record<NodeGroup>(a);
            groups.push_back(g);
            a = g->Header.NextGroupAddress;
            if (groups.size() > 1000)
                break;
        }
        return groups;
    }
    // The node is found by scanning the groups for a matching GroupId. An unknown group or an
    // index of kNodesPerGroup or more gives nullptr, which Ring treats as a broken link.
    HeapNode* Node(uint32_t group, uint32_t index)
    {
        for (NodeGroup* g : Groups())
            if (g->Header.GroupId == group)
                return index < kNodesPerGroup ? &g->Nodes[index] : nullptr;
        return nullptr;
    }
    // The ring from an anchor, following next links and checking the back links.
    std::vector<HeapNode*> Ring(const NodeRef& anchor, std::string& problems)
    {
        std::vector<HeapNode*> ring;
        if (anchor.Index == kNoNode)
            return ring;
        HeapNode* n = Node(anchor.Group, anchor.Index);
        HeapNode* first = n;
        while (n && ring.size() <= 100 * Groups().size()) {
            ring.push_back(n);
            HeapNode* next = Node(n->NextGroup, n->NextIndex);
            if (!next || next->PrevGroup != n->SelfGroup || next->PrevIndex != n->SelfIndex)
                problems += "broken link after node " + Name(n) + "\n";
            n = next;
            if (n == first)
                return ring;
        }
        problems += "ring does not close\n";
        return ring;
    }
    static std::string Name(const HeapNode* n)
    {
        return std::to_string(n->SelfGroup) + ":" + std::to_string(n->SelfIndex);
    }

    // Empty when every invariant holds; else what is wrong.
    std::string Check()
    {
        std::string problems;
        auto used = Ring(dd_.UsedSet, problems);
        auto free = Ring(dd_.FreeSet, problems);
        auto spare = Ring(dd_.SpareSet, problems);
        // Within a ring, each node must carry that ring's state, and each block must start after
        // the previous one ends, which makes the anchor the lowest block.
        auto ordered = [&](const std::vector<HeapNode*>& ring, uint32_t state, const char* name) {
            for (size_t i = 0; i < ring.size(); ++i) {
                if (ring[i]->State != state)
                    problems += std::string(name) + ": node " + Name(ring[i]) + " has state " + std::to_string(ring[i]->State) + "\n";
                if (ring[i]->BlockEnd < ring[i]->BlockStart)
                    problems += std::string(name) + ": inverted block\n";
                if (i > 0 && ring[i]->BlockStart <= ring[i - 1]->BlockEnd)
                    problems += std::string(name) + ": not ascending or overlapping at " + Name(ring[i]) + "\n";
            }
        };
        ordered(used, kNodeUsed, "used");
        ordered(free, kNodeFree, "free");
        // Two free blocks that touch, such as [0x1000, 0x1fff] and [0x2000, 0x2fff], should have
        // been merged when freed.
        for (size_t i = 1; i < free.size(); ++i)
            if (free[i]->BlockStart == free[i - 1]->BlockEnd + 1)
                problems += "free blocks " + Name(free[i - 1]) + " and " + Name(free[i]) + " are adjacent\n";
        for (HeapNode* n : spare)
            if (n->State != kNodeSpare)
                problems += "spare ring holds node " + Name(n) + " in state " + std::to_string(n->State) + "\n";

        // Used and free blocks tile the heap exactly.
        std::vector<Block> all;
        for (HeapNode* n : used)
            all.push_back({n->BlockStart, n->BlockEnd});
        for (HeapNode* n : free)
            all.push_back({n->BlockStart, n->BlockEnd});
        std::sort(all.begin(), all.end(), [](const Block& a, const Block& b) { return a.start < b.start; });
        // Sorted together, used and free blocks must chain from HeapStart with each start one past
        // the previous end, and finish at HeapEnd. An empty set skips the end check, as after
        // teardown.
        uint32_t expect = dd_.HeapStart;
        for (const Block& b : all) {
            if (b.start != expect)
                problems += "gap or overlap at " + Hex(b.start) + " (expected " + Hex(expect) + ")\n";
            expect = b.end + 1;
        }
        if (!all.empty() && expect != dd_.HeapEnd + 1)
            problems += "blocks end at " + Hex(expect) + ", heap at " + Hex(dd_.HeapEnd + 1) + "\n";

        // Every node is in exactly one ring, and extra groups count their spares.
        auto groups = Groups();
        // Node conservation: every node of every group must be in exactly one of the three rings.
        if (used.size() + free.size() + spare.size() != groups.size() * kNodesPerGroup)
            problems += "nodes lost: " + std::to_string(used.size()) + " used + " + std::to_string(free.size()) +
                        " free + " + std::to_string(spare.size()) + " spare in " + std::to_string(groups.size()) + " groups\n";
        // Only extra groups, from index 1 on, are checked against SpareCount, which must equal the
        // spare-ring nodes whose SelfGroup is that group's id.
        for (size_t i = 1; i < groups.size(); ++i) {
            uint32_t id = groups[i]->Header.GroupId, count = 0;
            for (HeapNode* n : spare)
                count += n->SelfGroup == id;
            if (groups[i]->Header.SpareCount != count)
                problems += "group " + std::to_string(id) + " counts " + std::to_string(groups[i]->Header.SpareCount) +
                            " spares, has " + std::to_string(count) + "\n";
            // A fresh group is fetched the moment the pool runs dry and goes to the end of the
            // ring; only that newest group may be all spare without having been released.
            if (count == kNodesPerGroup && i + 1 != groups.size())
                problems += "group " + std::to_string(id) + " is all spare but was not released\n";
        }
        // The anchors sit on the lowest block.
        if (!used.empty() && used.front() != Node(dd_.UsedSet.Group, dd_.UsedSet.Index))
            problems += "used anchor\n";
        return problems;
    }
    // FreeBlocks, FreeList and SpareNodes ignore ring problems and just count or copy what the
    // walk reaches.
    uint32_t FreeBlocks()
    {
        std::string ignored;
        return uint32_t(Ring(dd_.FreeSet, ignored).size());
    }
    std::vector<Block> FreeList()
    {
        std::string ignored;
        std::vector<Block> v;
        for (HeapNode* n : Ring(dd_.FreeSet, ignored))
            v.push_back({n->BlockStart, n->BlockEnd});
        return v;
    }
    uint32_t SpareNodes()
    {
        std::string ignored;
        return uint32_t(Ring(dd_.SpareSet, ignored).size());
    }
    static std::string Hex(uint32_t v)
    {
        std::ostringstream s;
        s << "0x" << std::hex << v;
        return s.str();
    }

private:
    DriverData& dd_;
    Bus& bus_;
};

class Heap : public ::testing::Test {
protected:
    // Init must succeed, which also has the display driver set up the heap for the 640x480 mode.
    void SetUp() override { ASSERT_NE(m.Init(), 0u); }
    // A heap of one free block [start, end] with the frame buffer at `base`.
    void Reset(uint32_t start, uint32_t end, uint32_t base)
    {
        dd.FrameBufferBase = base;
        dd.HeapStart = start;
        dd.HeapEnd = end;
        InitialiseHeapManager(&dd);
    }
    // The 20 is the request's size field, which the allocator checks (a request with 16 is
    // refused). A failed call returns address 0, so tests keep heaps above 0; the raw return code
    // goes to result when it is given.
    uint32_t Alloc(uint32_t bytes, uint32_t flags = 0, uint32_t alignment = 4, uint32_t* result = nullptr)
    {
        HeapRequest r{20, flags, alignment, bytes, 0xdeadbeef};
        uint32_t rc = AllocateVideoMemory(&dd, &r);
        if (result)
            *result = rc;
        return rc == kAllocOk ? r.Address : 0;
    }
    // This copy assumes the fields from NextGroupId through HeapEnd are contiguous in DriverData
    // and that HeapEnd is four bytes wide.
    std::vector<uint8_t> Snapshot()
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&dd.NextGroupId);
        return std::vector<uint8_t>(p, p + (offsetof(DriverData, HeapEnd) + 4 - offsetof(DriverData, NextGroupId)));
    }

    // m is declared before dd and reader, so it is built first and both can bind to its data.
    DriverMachine m{"vovezozi", {640, 480, kPixel16}};
    DriverData& dd = m.Data();
    HeapReader reader{m.Data(), m.Bus()};
};

TEST_F(Heap, InitialStateMatchesTheDisplayDriversSetUp)
{
    // Initialising again over the driver's own set-up must give byte-identical bookkeeping, with
    // the whole heap free.
    auto before = Snapshot();
    InitialiseHeapManager(&dd);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(reader.Check(), "");
    EXPECT_EQ(GetFreeMemInHeap(&dd), dd.HeapEnd - dd.HeapStart + 1);
}

TEST_F(Heap, TopDownCarvesFromTheHighEnd)
{
    Reset(0x1000, 0x1fff, 0);
    // Top-down takes the last 16 bytes: 0x2000 - 16 = 0x1ff0, leaving [0x1000, 0x1fef] free.
    EXPECT_EQ(Alloc(16), 0x1ff0u);
    ASSERT_EQ(reader.FreeList().size(), 1u);
    EXPECT_EQ(reader.FreeList()[0].start, 0x1000u);
    EXPECT_EQ(reader.FreeList()[0].end, 0x1fefu);
    EXPECT_EQ(reader.Check(), "");
}

TEST_F(Heap, BottomUpCarvesFromTheLowEnd)
{
    Reset(0x1002, 0x1fff, 0);
    // With alignment 16 from 0x1002, the first aligned address is 0x1010. The 14 padding bytes
    // join the allocation, so the free block starts at 0x1010 + 16 = 0x1020.
    EXPECT_EQ(Alloc(16, kAllocBottomUp, 16), 0x1010u);
    EXPECT_EQ(reader.FreeList()[0].start, 0x1020u) << "the padding stays with the allocation";
    EXPECT_EQ(reader.Check(), "");
}

TEST_F(Heap, TopDownAllocationsStayInsideTheirBlock)
{
    // Alignment 16 from a block whose top is not a multiple of 16 away: the aligned address
    // plus the size must still end inside the block.
    Reset(0x1000, 0x1fff, 0);
    // The highest start with a + 19 <= 0x1fff is 0x1fec, and rounding down to 16 gives 0x1fe0.
    uint32_t a = Alloc(20, 0, 16);
    EXPECT_EQ(a % 16, 0u);
    EXPECT_LE(a + 20 - 1, 0x1fffu);
    EXPECT_EQ(a, 0x1fe0u);
    // With base 3, alignment counts from 0x3. The highest start for 100 bytes is 0x1f9b; 0x1f98
    // rounded down to 64 is 0x1f80, which gives 0x1f83.
    Reset(0x1003, 0x1ffe, 0x3);
    uint32_t b = Alloc(100, 0, 64);
    EXPECT_EQ((b - 3) % 64, 0u);
    EXPECT_LE(b + 100 - 1, 0x1ffeu);
    EXPECT_EQ(reader.Check(), "");
}

TEST_F(Heap, AlignmentIsAtLeastFourAndWrittenBack)
{
    Reset(0x1000, 0x1fff, 0);
    for (uint32_t asked : {0u, 2u, 5u}) {
        HeapRequest r{20, 0, asked, 8, 0};
        ASSERT_EQ(AllocateVideoMemory(&dd, &r), kAllocOk);
        // Alignments of 0 and 2 are raised to 4, 5 comes back as 8, and the value used is written
        // back into the request.
        EXPECT_EQ(r.Alignment, asked == 5 ? 8u : 4u) << asked;
        EXPECT_EQ(r.Address % r.Alignment, 0u);
    }
}

TEST_F(Heap, ExactFitTakesTheWholeBlockWithoutANewNode)
{
    Reset(0x1000, 0x1fff, 0);
    uint32_t spares = reader.SpareNodes();
    // A request equal to the whole block reuses its node, so the spare count is unchanged and the
    // free ring becomes empty.
    EXPECT_EQ(Alloc(0x1000), 0x1000u);
    EXPECT_EQ(reader.SpareNodes(), spares);
    EXPECT_EQ(dd.FreeSet.Index, kNoNode);
    uint32_t rc = 0;
    EXPECT_EQ(Alloc(4, 0, 4, &rc), 0u);
    EXPECT_EQ(rc, uint32_t(kAllocNoRoom)) << "no free blocks";
}

TEST_F(Heap, EqualLeftoversGoToTheFirstBlockMet)
{
    Reset(0x1000, 0x3fff, 0);
    uint32_t a = Alloc(0x1000, kAllocBottomUp); // [0x1000, 0x1fff]
    uint32_t b = Alloc(0x800, kAllocBottomUp);  // [0x2000, 0x27ff]
    Alloc(0x800, kAllocBottomUp);               // [0x2800, 0x2fff]
    uint32_t d = Alloc(0x1000, kAllocBottomUp); // [0x3000, 0x3fff]
    ASSERT_EQ(FreeVideoMemory(&dd, a), kFreeOk);
    ASSERT_EQ(FreeVideoMemory(&dd, d), kFreeOk);
    (void)b;
    // Two free blocks of 0x1000; top-down meets the high one first, bottom-up the low one.
    uint32_t high = Alloc(0x100);
    EXPECT_EQ(high, 0x3f00u);
    ASSERT_EQ(FreeVideoMemory(&dd, high), kFreeOk);
    EXPECT_EQ(Alloc(0x100, kAllocBottomUp), 0x1000u);
    EXPECT_EQ(reader.Check(), "");
}

TEST_F(Heap, TiesAmongManyFreeBlocksGoToTheFirstMet)
{
    // Twelve free blocks of 0x100 between held ones, and one of 0x180 in the middle; the scan
    // reads many blocks at a time, so ties and the alignment padding must still decide alone.
    Reset(0x1000, 0x20bf, 0); // exactly the blocks below
    std::vector<uint32_t> gaps;
    for (int k = 0; k < 13; ++k) {
        gaps.push_back(Alloc(k == 6 ? 0x180 : 0x100, kAllocBottomUp));
        Alloc(0x40, kAllocBottomUp);
    }
    for (uint32_t g : gaps)
        ASSERT_EQ(FreeVideoMemory(&dd, g), kFreeOk);
    const uint32_t lowest = gaps.front(), highest = gaps.back();
    struct Case {
        uint32_t bytes, flags, alignment, expected;
    } cases[] = {
        {0x100, kAllocBottomUp, 4, lowest},
        {0x100, 0, 4, highest},
        {0xf0, kAllocBottomUp, 4, lowest},
        {0xf0, 0, 4, highest + 0x10},
        {0x140, kAllocBottomUp, 4, gaps[6]},
        {0x140, 0, 4, gaps[6] + 0x40},
        // 0x180 aligned to 0x200 fits only where the padding leaves room: nowhere.
        {0x180, kAllocBottomUp, 0x200, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Alloc(c.bytes, c.flags, c.alignment), c.expected) << std::hex << c.bytes << " " << c.flags;
        if (c.expected) {
            ASSERT_EQ(FreeVideoMemory(&dd, c.expected), kFreeOk);
        }
    }
    EXPECT_EQ(reader.Check(), "");
}

TEST_F(Heap, BestFitBeatsFirstFitUnlessAsked)
{
    Reset(0x1000, 0x4fff, 0);
    uint32_t a = Alloc(0x2000, kAllocBottomUp); // [0x1000, 0x2fff]
    Alloc(0x100, kAllocBottomUp);                // [0x3000, 0x30ff]
    uint32_t c = Alloc(0x400, kAllocBottomUp);   // [0x3100, 0x34ff]
    Alloc(0x100, kAllocBottomUp);                // [0x3500, 0x35ff], free [0x3600, 0x4fff]
    FreeVideoMemory(&dd, a);
    FreeVideoMemory(&dd, c);
    // The free blocks are 0x2000 at 0x1000, 0x400 at 0x3100 and 0x1a00 at 0x3600. Best fit picks
    // the 0x400 block, while first fit bottom-up takes the lowest.
    EXPECT_EQ(Alloc(0x300, kAllocBottomUp), 0x3100u) << "the smallest block that fits";
    EXPECT_EQ(Alloc(0x80, kAllocBottomUp | kAllocFirstFit), 0x1000u) << "the first block that fits";
    EXPECT_EQ(reader.Check(), "");
}

TEST_F(Heap, FreeingBetweenTwoFreeBlocksMergesAllThree)
{
    Reset(0x1000, 0x3fff, 0);
    uint32_t a = Alloc(0x1000, kAllocBottomUp);
    uint32_t b = Alloc(0x1000, kAllocBottomUp);
    uint32_t c = Alloc(0x1000, kAllocBottomUp);
    ASSERT_EQ(FreeVideoMemory(&dd, a), kFreeOk);
    ASSERT_EQ(FreeVideoMemory(&dd, c), kFreeOk);
    ASSERT_EQ(reader.FreeBlocks(), 2u);
    uint32_t spares = reader.SpareNodes();
    // Freeing b merges it with both free neighbours, so three nodes become one and two go to the
    // spare ring.
    ASSERT_EQ(FreeVideoMemory(&dd, b + 0x10), kFreeOk) << "an address inside the block frees it";
    EXPECT_EQ(reader.FreeBlocks(), 1u);
    EXPECT_EQ(reader.SpareNodes(), spares + 2);
    EXPECT_EQ(GetFreeMemInHeap(&dd), 0x3000u);
    EXPECT_EQ(reader.Check(), "");
}

TEST_F(Heap, SharedAllocationsCountHolders)
{
    Reset(0x1000, 0x1fff, 0);
    // The bits above kAllocShared act as a key. A second request with the same key gets the same
    // address and adds a holder, while a different key gets new memory.
    uint32_t first = Alloc(0x100, kAllocShared | 0x10000);
    EXPECT_EQ(Alloc(0x100, kAllocShared | 0x10000), first);
    EXPECT_NE(Alloc(0x100, kAllocShared | 0x20000), first) << "another key";
    ASSERT_NE(FindSharedMemory(&dd, kAllocShared | 0x10000), nullptr);
    // The first free only drops a holder, and the block and its key stay until the last one is
    // freed.
    EXPECT_EQ(FreeVideoMemory(&dd, first), kFreeStillHeld);
    EXPECT_EQ(FreeVideoMemory(&dd, first), kFreeOk);
    EXPECT_EQ(FindSharedMemory(&dd, kAllocShared | 0x10000), nullptr);
    EXPECT_EQ(reader.Check(), "");
}

TEST_F(Heap, LineAlignedAllocationsStartAScanLine)
{
    // The stride is the byte length of one 640-pixel line at 16 bits. A line-aligned block starts
    // a whole number of strides past FrameBufferBase.
    const uint32_t stride = 640 * 2;
    uint32_t a = Alloc(1000, kAllocLineAligned);
    ASSERT_NE(a, 0u);
    EXPECT_EQ((a - dd.FrameBufferBase) % stride, 0u);
    EXPECT_LE(a + 1000 - 1, dd.HeapEnd);
    EXPECT_EQ(reader.Check(), "");
}

TEST_F(Heap, BadRequestsAndBadFreesChangeNothing)
{
    Reset(0x1000, 0x1fff, 0);
    Alloc(0x100);
    auto before = Snapshot();
    // One request has a wrong size field and the other asks for zero bytes; both, like a null
    // request, must be refused with the state unchanged.
    HeapRequest wrongSize{16, 0, 4, 16, 0}, zero{20, 0, 4, 0, 0};
    EXPECT_EQ(AllocateVideoMemory(&dd, nullptr), uint32_t(kAllocBadRequest));
    EXPECT_EQ(AllocateVideoMemory(&dd, &wrongSize), uint32_t(kAllocBadRequest));
    EXPECT_EQ(AllocateVideoMemory(&dd, &zero), uint32_t(kAllocBadRequest));
    EXPECT_EQ(FreeVideoMemory(&dd, 0x1000), uint32_t(kFreeNotFound)) << "a free block";
    EXPECT_EQ(FreeVideoMemory(&dd, 0x5000), uint32_t(kFreeNotFound)) << "outside the heap";
    EXPECT_EQ(Snapshot(), before);
    uint32_t rc = 0;
    // 0x2000 bytes is more than is free in the 0x1000-byte heap, so the call answers kAllocNoRoom
    // and again leaves no trace.
    EXPECT_EQ(Alloc(0x2000, 0, 4, &rc), 0u);
    EXPECT_EQ(rc, uint32_t(kAllocNoRoom));
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(Heap, ASplitWithoutASpareNodeAnswersNoRoomAndChangesNothing)
{
    // Use every node: the embedded group's and, with the miniport out of memory, no more.
    m.Board().GetMiniport().LimitMemoryBlocks(0);
    // Re-initialising after the limit is set means no extra node group can be fetched, so only the
    // embedded group's nodes are available.
    Reset(dd.HeapStart, dd.HeapEnd, dd.FrameBufferBase);
    std::vector<uint32_t> held;
    uint32_t rc = 0;
    while (uint32_t a = Alloc(64, kAllocBottomUp, 4, &rc))
        held.push_back(a);
    EXPECT_EQ(rc, uint32_t(kAllocNoRoom));
    EXPECT_EQ(held.size(), 99u) << "one node holds the rest of the free block";
    EXPECT_EQ(dd.SpareSet.Index, kNoNode);
    auto before = Snapshot();
    // The split is refused before any bookkeeping changes, so the snapshot stays the same.
    EXPECT_EQ(Alloc(64, kAllocBottomUp, 4, &rc), 0u);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(reader.Check(), "");
    // Freeing two neighbours merges them, which gives the pool a node again.
    EXPECT_EQ(FreeVideoMemory(&dd, held[10]), kFreeOk);
    EXPECT_EQ(FreeVideoMemory(&dd, held[11]), kFreeOk);
    EXPECT_EQ(reader.SpareNodes(), 1u);
    EXPECT_NE(Alloc(32, kAllocBottomUp), 0u);
    EXPECT_EQ(reader.Check(), "");
}

TEST_F(Heap, ExtraGroupsComeAndGo)
{
    // Besides the node groups, the miniport holds the Direct3D driver's two blocks.
    const uint32_t d3dBlocks = (dd.D3DDriverDataBlock != 0) + (dd.D3DCallbacksBlock != 0);
    std::vector<uint32_t> held;
    // 250 small bottom-up blocks need more nodes than one group holds, so extra groups are fetched
    // from the miniport.
    for (int i = 0; i < 250; ++i)
        held.push_back(Alloc(256, kAllocBottomUp));
    EXPECT_EQ(reader.Check(), "");
    EXPECT_GE(reader.Groups().size(), 3u);
    // The miniport's live memory blocks are the extra groups plus the Direct3D blocks counted
    // above.
    EXPECT_EQ(m.Board().GetMiniport().LiveMemoryBlocks(), reader.Groups().size() - 1 + d3dBlocks);
    for (uint32_t a : held)
        ASSERT_EQ(FreeVideoMemory(&dd, a), kFreeOk);
    EXPECT_EQ(reader.Check(), "");
    EXPECT_EQ(reader.FreeBlocks(), 1u);
    // After everything is freed, only the embedded group and at most the newest extra group may
    // remain.
    EXPECT_LE(reader.Groups().size(), 2u) << "groups whose nodes are all spare are released";
    EXPECT_EQ(m.Board().GetMiniport().LiveMemoryBlocks(), reader.Groups().size() - 1 + d3dBlocks);
}

TEST_F(Heap, AModeSetWhileBlocksAreHeldStartsTheHeapAfresh)
{
    // The display driver sets the heap up again behind the heap routines' back.
    const uint32_t first = Alloc(0x1000), second = Alloc(0x2000, kAllocBottomUp);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    Alloc(0x3000);
    ASSERT_EQ(FreeVideoMemory(&dd, first), kFreeOk);
    ASSERT_TRUE(m.Board().Display().SetMode({640, 480, kPixel16}));
    EXPECT_EQ(FreeVideoMemory(&dd, second), uint32_t(kFreeNotFound)) << "nothing is held after the set-up";
    // The fresh heap is one free block again, so top-down and bottom-up land at its two ends.
    EXPECT_EQ(Alloc(0x1000), dd.HeapEnd + 1 - 0x1000);
    EXPECT_EQ(Alloc(0x2000, kAllocBottomUp), dd.HeapStart);
    EXPECT_EQ(reader.Check(), "");
    EXPECT_EQ(GetFreeMemInHeap(&dd), dd.HeapEnd - dd.HeapStart + 1 - 0x3000);
}

TEST_F(Heap, TearDownFreesEverythingAndReportsLostAllocations)
{
    Alloc(0x1000);
    // Blocks marked kAllocMustBeFreed that are still held at teardown make it set DeviceLost.
    Alloc(0x1000, kAllocShared | kAllocMustBeFreed);
    Alloc(0x1000, kAllocShared | kAllocMustBeFreed);
    UnInitialiseHeapManager(&dd);
    EXPECT_EQ(dd.DeviceLost, 1u);
    EXPECT_EQ(dd.UsedSet.Index, kNoNode);
    EXPECT_EQ(dd.FreeSet.Index, kNoNode);
    // After teardown every node is spare, no block is used or free, and the free size reads 0.
    EXPECT_EQ(reader.SpareNodes(), 100u);
    EXPECT_EQ(GetFreeMemInHeap(&dd), 0u);
}

TEST_F(Heap, AlignedRoundsUpFromTheBase)
{
    struct Case {
        uint32_t value, alignment, base, expected;
    };
    // Each case expects the result minus base to be the next multiple of alignment at or above
    // value minus base. For example, 0x1002 with alignment 12 and base 2 gives 0x1000 rounded up
    // to 0x1008, plus 2, which is 0x100a. The last case checks values near 2^31.
    const Case cases[] = {{0x1000, 16, 0, 0x1000}, {0x1001, 16, 0, 0x1010}, {0x1001, 16, 1, 0x1001},
                          {0x1002, 12, 2, 0x100a}, {0x1003, 12, 2, 0x100a}, {0x100a, 12, 2, 0x100a}, {0x80000005, 8, 0x80000000, 0x80000008}};
    for (const Case& c : cases)
        EXPECT_EQ(ALIGNED(c.value, c.alignment, c.base), c.expected) << std::hex << c.value << " " << c.alignment;
}

TEST_F(Heap, RandomAllocationsKeepEveryInvariant)
{
    // The fixed seed makes the 1500 steps the same on every run, so a failing step number can be
    // reproduced.
    std::mt19937 random(20261213);
    std::map<uint32_t, uint32_t> live; // address -> bytes
    size_t mostGroups = 0;
    const uint32_t total = dd.HeapEnd - dd.HeapStart + 1;
    for (int step = 0; step < 1500; ++step) {
        uint32_t choice = random() % 10;
        // About 60% of steps allocate (always when nothing is live), 30% free a random live block
        // by its middle address, and 10% try a free outside the heap.
        if (choice < 6 || live.empty()) {
            // Mostly surfaces of 1-256 KB, with enough small blocks to need extra node groups.
            uint32_t bytes = random() % 3 == 0 ? 64 + random() % 4096 : 1024 + random() % (256 * 1024);
            uint32_t flags = (random() % 2 ? uint32_t(kAllocBottomUp) : 0u) | (random() % 4 == 0 ? uint32_t(kAllocFirstFit) : 0u);
            // Alignments run over the powers of two from 4 to 512.
            uint32_t alignment = 4u << (random() % 8);
            uint32_t a = Alloc(bytes, flags, alignment);
            if (a) {
                ASSERT_GE(a, dd.HeapStart);
                // The size is rounded up to a multiple of four for the check that the block ends
                // inside the heap.
                ASSERT_LE(a + ((bytes + 3) & ~3u) - 1, dd.HeapEnd) << "step " << step;
                // The new block must not overlap the next live block above it or the one below it
                // in the map.
                auto next = live.lower_bound(a);
                ASSERT_TRUE(next == live.end() || next->first >= a + bytes) << "overlaps a live block, step " << step;
                if (next != live.begin()) {
                    ASSERT_LE(std::prev(next)->first + std::prev(next)->second, a) << "step " << step;
                }
                live[a] = bytes;
            }
        } else if (choice < 9) {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            ASSERT_EQ(FreeVideoMemory(&dd, it->first + it->second / 2), kFreeOk) << "step " << step;
            live.erase(it);
        } else {
            ASSERT_EQ(FreeVideoMemory(&dd, dd.HeapEnd + 0x100), uint32_t(kFreeNotFound));
        }
        std::string problems = reader.Check();
        ASSERT_EQ(problems, "") << "after step " << step;
        mostGroups = std::max(mostGroups, reader.Groups().size());
        ASSERT_LE(GetFreeMemInHeap(&dd), total);
    }
    EXPECT_GE(mostGroups, 2u) << "the sequence should have needed extra node groups";
    // FreeAllVideoMemory must return the heap to a single block covering the whole heap.
    FreeAllVideoMemory(&dd);
    EXPECT_EQ(GetFreeMemInHeap(&dd), total);
    EXPECT_EQ(reader.Check(), "");
}

} // namespace
