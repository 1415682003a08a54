#include "ddraw/src/linalloc.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "ddraw/src/context.h"
#include "platform/board/miniport.h"
#include "platform/board/vector_clones.h"

using namespace board;

namespace {

NodeRef& AnchorFor(DriverData* dd, uint32_t state)
{
    return state == kNodeSpare ? dd->SpareSet : state == kNodeUsed ? dd->UsedSet : dd->FreeSet;
}

HeapNode* AnchorNode(DriverData* dd, const NodeRef& anchor)
{
    return anchor.Index == kNoNode ? nullptr : NodeAt(dd, anchor.Group, anchor.Index);
}

NodeRef RefOf(const HeapNode* node) { return {node->SelfGroup, node->SelfIndex}; }

// A node has one place in bus memory, so one host address: comparing addresses keeps the ring
// walks free of extra loads.
bool Same(const HeapNode* a, const HeapNode* b) { return a == b; }

NodeGroup* GroupOf(DriverData* dd, const HeapNode* node) { return GetGroupPointer(&dd->FirstGroup, node->SelfGroup); }

// A node out of the spare pool, detached; a new group is fetched when the pool is empty.
HeapNode* TakeSpareNode(DriverData* dd)
{
    if (dd->SpareSet.Index == kNoNode && !AddNodeGroup(dd))
        return nullptr;
    HeapNode* node = AnchorNode(dd, dd->SpareSet);
    RemoveNodeFromSet(dd, node);
    return node;
}

void ReturnToSparePool(DriverData* dd, HeapNode* node)
{
    node->State = kNodeSpare;
    node->BlockStart = node->BlockEnd = 0;
    node->AllocFlags = node->AllocAddress = node->RefCount = 0;
    AddNodeToSetAfter(dd, AnchorNode(dd, dd->SpareSet), node);
}

// How far `value` lies past a multiple of `alignment` counted from `base`; alignments are
// nearly always powers of two, which need no division.
inline uint32_t Misalignment(uint32_t value, uint32_t alignment, uint32_t base)
{
    return (alignment & (alignment - 1)) == 0 ? (value - base) & (alignment - 1) : (value - base) % alignment;
}

// Highest address at or below `value` that is a multiple of `alignment` counted from `base`.
uint32_t AlignedDown(uint32_t value, uint32_t alignment, uint32_t base)
{
    return value - Misalignment(value, alignment, base);
}

// The free and used rings mirrored in host memory, each as its blocks in ring order from the
// anchor (ascending addresses), so the searches read a packed array instead of following links
// node by node. The rings in DriverData stay the heap; the mirror answers only while the anchors
// and bounds are the ones it was last left with, and is read again from the rings otherwise (the
// display driver's set-up, another record, a torn-down heap). Allocation and freeing keep it in
// step with every change they make to the two rings.
struct Block {
    uint32_t start, end;
    HeapNode* node;
};

struct RingMirror {
    const DriverData* dd = nullptr;
    NodeRef freeAnchor{0, kNoNode}, usedAnchor{0, kNoNode};
    uint32_t heapStart = 0, heapEnd = 0;
    std::vector<Block> free, used;
};

RingMirror& Mirror()
{
    static RingMirror mirror;
    return mirror;
}

bool SameRef(const NodeRef& a, const NodeRef& b) { return a.Group == b.Group && a.Index == b.Index; }

void ReadRing(DriverData* dd, const NodeRef& anchor, std::vector<Block>& blocks)
{
    blocks.clear();
    HeapNode* first = AnchorNode(dd, anchor);
    if (!first)
        return;
    HeapNode* n = first;
    do {
        blocks.push_back({n->BlockStart, n->BlockEnd, n});
        n = NODE_NextNode(dd, n);
    } while (!Same(n, first));
}

// Records the anchors the mirror answers for, once an operation has brought it in step.
void SealMirror(RingMirror& m, const DriverData* dd)
{
    m.freeAnchor = dd->FreeSet;
    m.usedAnchor = dd->UsedSet;
    m.heapStart = dd->HeapStart;
    m.heapEnd = dd->HeapEnd;
}

// The mirror of `dd`'s rings, read again when it does not answer for them.
RingMirror& MirrorOf(DriverData* dd)
{
    RingMirror& m = Mirror();
    if (m.dd != dd || !SameRef(m.freeAnchor, dd->FreeSet) || !SameRef(m.usedAnchor, dd->UsedSet) ||
        m.heapStart != dd->HeapStart || m.heapEnd != dd->HeapEnd) {
        m.free.reserve(kNodesPerGroup);
        m.used.reserve(kNodesPerGroup);
        ReadRing(dd, dd->FreeSet, m.free);
        ReadRing(dd, dd->UsedSet, m.used);
        m.dd = dd;
        SealMirror(m, dd);
    }
    return m;
}

void ForgetMirror() { Mirror().dd = nullptr; }

// Where a block starting at `start` goes: the count of blocks starting at or below it. A binary
// search that halves a window of fixed length, so each step is a conditional move rather than a
// guessed branch: the frees land on random blocks.
size_t PlaceOf(const std::vector<Block>& blocks, uint32_t start)
{
    size_t length = blocks.size();
    if (length == 0)
        return 0;
    const Block* low = blocks.data();
    while (length > 1) {
        const size_t half = length / 2;
        low = low[half].start <= start ? low + half : low;
        length -= half;
    }
    return size_t(low - blocks.data()) + (low->start <= start);
}

// The node FindNodeInsertAfter names for a block going to `place`: the one before it, or the
// highest when it goes first (the ring wraps); none when the ring is empty.
HeapNode* NodeBefore(const std::vector<Block>& blocks, size_t place)
{
    return place > 0 ? blocks[place - 1].node : blocks.empty() ? nullptr : blocks.back().node;
}


// Bytes of a free block usable from its first place aligned to `alignment` counted from `base`.
inline int64_t Usable(const Block& block, uint32_t alignment, uint32_t base)
{
    const uint32_t over = Misalignment(block.start, alignment, base);
    return int64_t(block.end) - (over ? block.start + (alignment - over) : block.start) + 1;
}

// The free block leaving the least over `bytes`, ties going to the first met in the scan
// (lowest address bottom-up, highest top-down); blocks.size() when none holds it. The scan runs
// over every allocation, so each block becomes one key, what it leaves above its place in the
// order, and the smallest key wins: no guessed branch and no chain from block to block, which
// lets the loop run several blocks at a time.
ARVN_AVX2_CLONES size_t BestFitPowerOfTwo(const Block* blocks, size_t count, uint32_t bytes, uint32_t alignment,
                                          uint32_t base, bool bottomUp)
{
    const uint64_t mask = alignment - 1, flip = bottomUp ? 0 : 0xFFFFFFFFu;
    uint64_t best = UINT64_MAX;
    for (size_t k = 0; k < count; ++k) {
        const uint64_t start = blocks[k].start, end = blocks[k].end;
        const uint64_t place = start + ((base - start) & mask);
        const uint64_t reach = place + bytes; // one past the allocation
        const uint64_t misses = uint64_t(0) - uint64_t(reach > end + 1); // all ones when it does not fit
        const uint64_t key = (((end + 1 - reach) << 32) | (k ^ flip)) | misses;
        best = key < best ? key : best;
    }
    return best == UINT64_MAX ? count : size_t((best & 0xFFFFFFFFu) ^ flip);
}

size_t BestFit(const std::vector<Block>& blocks, uint32_t bytes, uint32_t alignment, uint32_t base, bool bottomUp)
{
    const size_t count = blocks.size();
    if ((alignment & (alignment - 1)) == 0)
        return BestFitPowerOfTwo(blocks.data(), count, bytes, alignment, base, bottomUp);
    size_t best = count;
    int64_t bestLeft = INT64_MAX;
    for (size_t k = 0; k < count; ++k) {
        const int64_t left = Usable(blocks[k], alignment, base) - int64_t(bytes);
        const bool better = left >= 0 && (bottomUp ? left < bestLeft : left <= bestLeft);
        best = better ? k : best;
        bestLeft = better ? left : bestLeft;
    }
    return best;
}

// The first free block that holds `bytes` in scan order; blocks.size() when none does.
size_t FirstFit(const std::vector<Block>& blocks, uint32_t bytes, uint32_t alignment, uint32_t base, bool bottomUp)
{
    const size_t count = blocks.size();
    for (size_t k = 0; k < count; ++k) {
        const size_t place = bottomUp ? k : count - 1 - k;
        if (Usable(blocks[place], alignment, base) >= int64_t(bytes))
            return place;
    }
    return count;
}
} // namespace

uint32_t ALIGNED(uint32_t value, uint32_t alignment, uint32_t base)
{
    uint32_t over = Misalignment(value, alignment, base);
    return over ? value + (alignment - over) : value;
}

NodeGroup* GetGroupPointer(NodeGroup* firstGroup, uint32_t id)
{
    NodeGroup* g = firstGroup;
    do {
        if (g->Header.GroupId == id)
            return g;
        g = &TheBus().Record<NodeGroup>(g->Header.NextGroupAddress);
    } while (g != firstGroup);
    return firstGroup;
}

HeapNode* NodeAt(DriverData* dd, uint32_t group, uint32_t index)
{
    return &GetGroupPointer(&dd->FirstGroup, group)->Nodes[index];
}

HeapNode* NODE_NextNode(DriverData* dd, HeapNode* node)
{
    if (node->NextGroup == node->SelfGroup)
        return node + (int32_t(node->NextIndex) - int32_t(node->SelfIndex));
    return NodeAt(dd, node->NextGroup, node->NextIndex);
}

HeapNode* NODE_LastNode(DriverData* dd, HeapNode* node)
{
    if (node->PrevGroup == node->SelfGroup)
        return node + (int32_t(node->PrevIndex) - int32_t(node->SelfIndex));
    return NodeAt(dd, node->PrevGroup, node->PrevIndex);
}

void InitialiseNodesInGroup(NodeGroup* group)
{
    const uint32_t id = group->Header.GroupId;
    group->Header.SpareCount = kNodesPerGroup;
    for (uint32_t i = 0; i < kNodesPerGroup; ++i) {
        HeapNode& n = group->Nodes[i];
        n = HeapNode{};
        n.State = kNodeSpare;
        n.SelfIndex = i;
        n.SelfGroup = id;
        n.PrevGroup = n.NextGroup = id;
        n.PrevIndex = (i + kNodesPerGroup - 1) % kNodesPerGroup;
        n.NextIndex = (i + 1) % kNodesPerGroup;
    }
}

uint32_t InitialiseHeapManager(DriverData* dd)
{
    ForgetMirror();
    dd->SpareSet = {0, kNoNode};
    dd->FreeSet = {0, kNoNode};
    dd->UsedSet = {0, kNoNode};
    NodeGroup& g = dd->FirstGroup;
    uint32_t self = AddressOf(&g);
    g.Header = NodeGroupHeader{};
    g.Header.NextGroupAddress = g.Header.PrevGroupAddress = g.Header.OwnAddress = self;
    g.Header.GroupId = 0;
    dd->NextGroupId = 1;
    InitialiseNodesInGroup(&g);
    dd->SpareSet = {0, 0};
    HeapNode* node = TakeSpareNode(dd);
    node->BlockStart = dd->HeapStart;
    node->BlockEnd = dd->HeapEnd;
    node->State = kNodeFree;
    AddNodeToSetAfter(dd, nullptr, node);
    return 1;
}

// The group ring holds addresses, which differ between processes: after a mode change the
// embedded group is made a ring of one again, at its address in this process.
void RepairHeapGroupRing(DriverData* dd)
{
    ForgetMirror();
    uint32_t self = AddressOf(&dd->FirstGroup);
    dd->FirstGroup.Header.NextGroupAddress = self;
    dd->FirstGroup.Header.PrevGroupAddress = self;
    dd->FirstGroup.Header.OwnAddress = self;
}

uint32_t AllocMem(uint32_t bytes, uint32_t* handle)
{
    MemoryServiceBlock request{sizeof(MemoryServiceBlock), kMemoryAllocate, bytes, 0, 0}, answer{};
    uint32_t returned = 0;
    if (!DoIOCTL(kCodeMemoryService, &request, sizeof request, &answer, sizeof answer, &returned))
        return 0;
    *handle = answer.Handle;
    return answer.Address;
}

void FreeMem(uint32_t handle, uint32_t address)
{
    MemoryServiceBlock request{sizeof(MemoryServiceBlock), kMemoryFree, 0, handle, address}, answer{};
    uint32_t returned = 0;
    DoIOCTL(kCodeMemoryService, &request, sizeof request, &answer, sizeof answer, &returned);
}

NodeGroup* AddNodeGroup(DriverData* dd)
{
    uint32_t handle = 0;
    uint32_t address = AllocMem(sizeof(NodeGroup), &handle);
    if (!address)
        return nullptr;
    NodeGroup* first = &dd->FirstGroup;
    NodeGroup* last = &TheBus().Record<NodeGroup>(first->Header.PrevGroupAddress);
    NodeGroup* group = &TheBus().Record<NodeGroup>(address);
    group->Header.OwnHandle = handle;
    group->Header.OwnAddress = address;
    group->Header.GroupId = dd->NextGroupId++;
    group->Header.PrevGroupHandle = last->Header.OwnHandle;
    group->Header.PrevGroupAddress = last->Header.OwnAddress;
    group->Header.NextGroupHandle = first->Header.OwnHandle;
    group->Header.NextGroupAddress = first->Header.OwnAddress;
    last->Header.NextGroupHandle = handle;
    last->Header.NextGroupAddress = address;
    first->Header.PrevGroupHandle = handle;
    first->Header.PrevGroupAddress = address;
    InitialiseNodesInGroup(group);
    // The new nodes are the spare pool: a group is fetched only when the pool ran dry.
    dd->SpareSet = {group->Header.GroupId, 0};
    return group;
}

void DeleteNodeGroup(DriverData* dd, NodeGroup* group)
{
    const uint32_t id = group->Header.GroupId;
    // The group's nodes are all spare: unlink them, moving the pool's anchor off the group.
    for (HeapNode& n : group->Nodes) {
        HeapNode* prev = NODE_LastNode(dd, &n);
        HeapNode* next = NODE_NextNode(dd, &n);
        prev->NextGroup = n.NextGroup;
        prev->NextIndex = n.NextIndex;
        next->PrevGroup = n.PrevGroup;
        next->PrevIndex = n.PrevIndex;
        if (dd->SpareSet.Group == id && dd->SpareSet.Index == n.SelfIndex)
            dd->SpareSet = Same(next, &n) ? NodeRef{0, kNoNode} : RefOf(next);
        n.State = kNodeDetached;
    }
    NodeGroup* prev = &TheBus().Record<NodeGroup>(group->Header.PrevGroupAddress);
    NodeGroup* next = &TheBus().Record<NodeGroup>(group->Header.NextGroupAddress);
    prev->Header.NextGroupHandle = group->Header.NextGroupHandle;
    prev->Header.NextGroupAddress = group->Header.NextGroupAddress;
    next->Header.PrevGroupHandle = group->Header.PrevGroupHandle;
    next->Header.PrevGroupAddress = group->Header.PrevGroupAddress;
    FreeMem(group->Header.OwnHandle, group->Header.OwnAddress);
}

void RemoveNodeFromSet(DriverData* dd, HeapNode* node)
{
    HeapNode* prev = NODE_LastNode(dd, node);
    HeapNode* next = NODE_NextNode(dd, node);
    const bool alone = Same(next, node);
    prev->NextGroup = node->NextGroup;
    prev->NextIndex = node->NextIndex;
    next->PrevGroup = node->PrevGroup;
    next->PrevIndex = node->PrevIndex;

    NodeRef& anchor = AnchorFor(dd, node->State);
    const bool wasAnchor = anchor.Index != kNoNode && anchor.Group == node->SelfGroup && anchor.Index == node->SelfIndex;
    if (node->State == kNodeSpare) {
        if (node->SelfGroup != 0)
            GroupOf(dd, node)->Header.SpareCount--;
        if (wasAnchor) {
            if (alone) {
                anchor = {0, kNoNode};
                AddNodeGroup(dd);
            } else {
                anchor = RefOf(next);
            }
        }
    } else if (wasAnchor) {
        anchor = alone ? NodeRef{0, kNoNode} : RefOf(next);
    }
    node->State = kNodeDetached;
}

void AddNodeToSetAfter(DriverData* dd, HeapNode* after, HeapNode* node)
{
    NodeRef& anchor = AnchorFor(dd, node->State);
    if (!after || Same(after, node)) {
        node->PrevGroup = node->NextGroup = node->SelfGroup;
        node->PrevIndex = node->NextIndex = node->SelfIndex;
        anchor = RefOf(node);
    } else {
        HeapNode* next = NODE_NextNode(dd, after);
        node->PrevGroup = after->SelfGroup;
        node->PrevIndex = after->SelfIndex;
        node->NextGroup = next->SelfGroup;
        node->NextIndex = next->SelfIndex;
        after->NextGroup = node->SelfGroup;
        after->NextIndex = node->SelfIndex;
        next->PrevGroup = node->SelfGroup;
        next->PrevIndex = node->SelfIndex;
        // Keeps the anchor on the lowest block.
        if (node->State != kNodeSpare && next->SelfGroup == anchor.Group && next->SelfIndex == anchor.Index &&
            node->BlockStart < after->BlockStart)
            anchor = RefOf(node);
    }
    if (node->State == kNodeSpare && node->SelfGroup != 0) {
        NodeGroup* group = GroupOf(dd, node);
        if (++group->Header.SpareCount == kNodesPerGroup)
            DeleteNodeGroup(dd, group);
    }
}

HeapNode* FindNodeInsertAfter(DriverData* dd, HeapNode* anchor, HeapNode* node)
{
    if (anchor->BlockStart > node->BlockStart)
        return NODE_LastNode(dd, anchor);
    HeapNode* p = anchor;
    for (;;) {
        HeapNode* next = NODE_NextNode(dd, p);
        if (Same(next, anchor) || next->BlockStart > node->BlockStart)
            return p;
        p = next;
    }
}

HeapNode* FindSharedMemory(DriverData* dd, uint32_t flags)
{
    HeapNode* anchor = AnchorNode(dd, dd->UsedSet);
    if (!anchor)
        return nullptr;
    HeapNode* n = anchor;
    do {
        if (n->AllocFlags == flags)
            return n;
        n = NODE_NextNode(dd, n);
    } while (!Same(n, anchor));
    return nullptr;
}

uint32_t AllocateVideoMemory(DriverData* dd, HeapRequest* request)
{
    if (!dd || !request || request->Size != sizeof(HeapRequest))
        return kAllocBadRequest;
    if (request->Flags & kAllocShared) {
        if (HeapNode* shared = FindSharedMemory(dd, request->Flags)) {
            request->Address = shared->AllocAddress;
            shared->RefCount++;
            return kAllocOk;
        }
    }
    if (dd->FreeSet.Index == kNoNode) {
        request->Address = 0;
        return kAllocNoRoom;
    }
    uint32_t bytes = (request->Bytes + 3) & ~3u;
    if (bytes == 0)
        return kAllocBadRequest;
    uint32_t alignment = request->Alignment < 4 ? 4 : (request->Alignment + 3) & ~3u;
    request->Alignment = alignment;
    const uint32_t stride = dd->ScreenWidth << dd->PixelSize;
    if (request->Flags & kAllocLineAligned)
        bytes = (bytes + stride + 3) & ~3u;

    // Best fit (or first fit) over the free ring: bottom-up from the lowest block, else
    // top-down from the highest; ties go to the first block met.
    const bool bottomUp = request->Flags & kAllocBottomUp;
    RingMirror& mirror = MirrorOf(dd);
    std::vector<Block>& freeBlocks = mirror.free;
    const size_t count = freeBlocks.size();
    const uint32_t base = dd->FrameBufferBase;
    const size_t bestPlace = (request->Flags & kAllocFirstFit) ? FirstFit(freeBlocks, bytes, alignment, base, bottomUp)
                                                              : BestFit(freeBlocks, bytes, alignment, base, bottomUp);
    if (bestPlace == count) {
        request->Address = 0;
        return kAllocNoRoom;
    }
    HeapNode* best = freeBlocks[bestPlace].node;
    const int64_t bestLeft = Usable(freeBlocks[bestPlace], alignment, base) - bytes;

    // Carve. Bottom-up keeps the low end; top-down takes the highest aligned place that holds
    // the request, so the allocation never runs past the block.
    uint32_t usedStart = best->BlockStart, usedEnd = best->BlockEnd;
    if (bestLeft > 0) {
        if (bottomUp) {
            usedEnd = best->BlockEnd - uint32_t(bestLeft);
        } else {
            usedStart = AlignedDown(best->BlockEnd - bytes + 1, alignment, dd->FrameBufferBase);
        }
    }
    const bool split = usedStart != best->BlockStart || usedEnd != best->BlockEnd;
    HeapNode* rest = nullptr;
    if (split && !(rest = TakeSpareNode(dd))) {
        request->Address = 0;
        return kAllocNoRoom; // no node for the leftover: the heap stays as it was
    }
    const uint32_t oldStart = best->BlockStart, oldEnd = best->BlockEnd;
    RemoveNodeFromSet(dd, best);
    best->BlockStart = usedStart;
    best->BlockEnd = usedEnd;
    best->State = kNodeUsed;
    const size_t usedPlace = PlaceOf(mirror.used, usedStart);
    AddNodeToSetAfter(dd, NodeBefore(mirror.used, usedPlace), best);
    mirror.used.insert(mirror.used.begin() + ptrdiff_t(usedPlace), {usedStart, usedEnd, best});
    if (rest) {
        // The leftover lies between the chosen block's neighbours: it takes the block's place.
        rest->State = kNodeFree;
        rest->BlockStart = usedStart == oldStart ? usedEnd + 1 : oldStart;
        rest->BlockEnd = usedStart == oldStart ? oldEnd : usedStart - 1;
        HeapNode* after = bestPlace > 0 ? freeBlocks[bestPlace - 1].node : count > 1 ? freeBlocks[count - 1].node : nullptr;
        AddNodeToSetAfter(dd, after, rest);
        freeBlocks[bestPlace] = {rest->BlockStart, rest->BlockEnd, rest};
    } else {
        freeBlocks.erase(freeBlocks.begin() + ptrdiff_t(bestPlace));
    }
    SealMirror(mirror, dd);

    uint32_t address = ALIGNED(best->BlockStart, alignment, dd->FrameBufferBase);
    if (request->Flags & kAllocLineAligned) {
        uint32_t line = (best->BlockStart - dd->FrameBufferBase) / stride;
        address = ALIGNED(dd->FrameBufferBase + (line + 1) * stride, alignment, dd->FrameBufferBase);
    }
    best->AllocAddress = address;
    best->AllocFlags = request->Flags;
    best->RefCount = 1;
    request->Address = address;
    return kAllocOk;
}

uint32_t FreeVideoMemory(DriverData* dd, uint32_t address)
{
    if (dd->UsedSet.Index == kNoNode)
        return kFreeNotFound;
    RingMirror& mirror = MirrorOf(dd);
    // Allocated blocks do not overlap: the one starting last at or below the address is the
    // only one that can hold it.
    const size_t after = PlaceOf(mirror.used, address);
    if (after == 0 || mirror.used[after - 1].end < address)
        return kFreeNotFound;
    const size_t usedPlace = after - 1;
    HeapNode* node = mirror.used[usedPlace].node;
    if (int32_t(--node->RefCount) > 0)
        return kFreeStillHeld;

    RemoveNodeFromSet(dd, node);
    mirror.used.erase(mirror.used.begin() + ptrdiff_t(usedPlace));
    std::vector<Block>& freeBlocks = mirror.free;
    if (freeBlocks.empty()) {
        node->State = kNodeFree;
        AddNodeToSetAfter(dd, nullptr, node);
        freeBlocks.push_back({node->BlockStart, node->BlockEnd, node});
        SealMirror(mirror, dd);
        return kFreeOk;
    }
    // p and n: the free blocks the node falls between, as FindNodeInsertAfter and the ring
    // order name them.
    const size_t place = PlaceOf(freeBlocks, node->BlockStart);
    const size_t pPlace = place > 0 ? place - 1 : freeBlocks.size() - 1, nPlace = place < freeBlocks.size() ? place : 0;
    HeapNode* p = freeBlocks[pPlace].node;
    HeapNode* n = freeBlocks[nPlace].node;
    const bool joinsPrev = node->BlockStart - p->BlockEnd == 1;
    const bool joinsNext = n->BlockStart - node->BlockEnd == 1;
    if (joinsPrev) {
        p->BlockEnd = node->BlockEnd;
        if (joinsNext) {
            p->BlockEnd = n->BlockEnd;
            RemoveNodeFromSet(dd, n);
            ReturnToSparePool(dd, n);
        }
        ReturnToSparePool(dd, node);
        freeBlocks[pPlace].end = p->BlockEnd;
        if (joinsNext)
            freeBlocks.erase(freeBlocks.begin() + ptrdiff_t(nPlace));
    } else if (joinsNext) {
        n->BlockStart = node->BlockStart;
        ReturnToSparePool(dd, node);
        freeBlocks[nPlace].start = n->BlockStart;
    } else {
        node->State = kNodeFree;
        AddNodeToSetAfter(dd, p, node);
        freeBlocks.insert(freeBlocks.begin() + ptrdiff_t(place), {node->BlockStart, node->BlockEnd, node});
    }
    SealMirror(mirror, dd);
    return kFreeOk;
}

void FreeAllVideoMemory(DriverData* dd)
{
    while (HeapNode* anchor = AnchorNode(dd, dd->UsedSet)) {
        uint32_t start = anchor->BlockStart;
        while (FreeVideoMemory(dd, start) == kFreeStillHeld) {
        }
    }
}

void UnInitialiseHeapManager(DriverData* dd)
{
    if (HeapNode* anchor = AnchorNode(dd, dd->UsedSet)) {
        HeapNode* n = anchor;
        do {
            if (n->AllocFlags & kAllocMustBeFreed)
                dd->DeviceLost = 1;
            n = NODE_NextNode(dd, n);
        } while (!Same(n, anchor));
    }
    FreeAllVideoMemory(dd);
    if (HeapNode* whole = AnchorNode(dd, dd->FreeSet)) {
        RemoveNodeFromSet(dd, whole);
        ReturnToSparePool(dd, whole);
    }
}

uint32_t GetFreeMemInHeap(DriverData* dd)
{
    HeapNode* anchor = AnchorNode(dd, dd->FreeSet);
    if (!anchor)
        return 0;
    uint32_t total = 0;
    HeapNode* n = anchor;
    do {
        total += n->BlockEnd - n->BlockStart + 1;
        n = NODE_NextNode(dd, n);
    } while (!Same(n, anchor));
    return total;
}
