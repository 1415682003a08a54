// The video-memory heap: one linear range of addresses kept as free and allocated blocks, with
// all its bookkeeping inside DriverData (and extra node groups from the miniport), so every
// process and the display driver see one heap. Nodes name each other by (group id, index).
#pragma once

#include <cstdint>

#include "ddraw/src/driver.h"

enum NodeState : uint32_t { kNodeSpare = 0, kNodeUsed = 1, kNodeFree = 2, kNodeDetached = 3 };

enum AllocFlag : uint32_t {
    kAllocBottomUp = 0x1,
    kAllocFirstFit = 0x8,
    kAllocShared = 0x100,
    kAllocLineAligned = 0x200,
    kAllocFrameBufferBase = 0x400,
    kAllocMustBeFreed = 0x800,
};

enum AllocResult : uint32_t { kAllocOk = 0, kAllocNoRoom = 1, kAllocBadRequest = 2 };
enum FreeResult : uint32_t { kFreeOk = 0, kFreeNotFound = 1, kFreeStillHeld = 3 };

struct HeapRequest {
    uint32_t Size; // 20
    uint32_t Flags;
    uint32_t Alignment; // in: wanted; out: used
    uint32_t Bytes;
    uint32_t Address; // out
};
static_assert(sizeof(HeapRequest) == 20);

uint32_t InitialiseHeapManager(DriverData* dd);
void UnInitialiseHeapManager(DriverData* dd);
uint32_t AllocateVideoMemory(DriverData* dd, HeapRequest* request);
uint32_t FreeVideoMemory(DriverData* dd, uint32_t address);
void FreeAllVideoMemory(DriverData* dd);
uint32_t GetFreeMemInHeap(DriverData* dd);
board::HeapNode* FindSharedMemory(DriverData* dd, uint32_t flags);
uint32_t ALIGNED(uint32_t value, uint32_t alignment, uint32_t base);

// The pieces the heap is made of.
board::NodeGroup* GetGroupPointer(board::NodeGroup* firstGroup, uint32_t id);
board::HeapNode* NodeAt(DriverData* dd, uint32_t group, uint32_t index);
board::HeapNode* NODE_NextNode(DriverData* dd, board::HeapNode* node);
board::HeapNode* NODE_LastNode(DriverData* dd, board::HeapNode* node);
board::NodeGroup* AddNodeGroup(DriverData* dd);
void DeleteNodeGroup(DriverData* dd, board::NodeGroup* group);
void InitialiseNodesInGroup(board::NodeGroup* group);
void RemoveNodeFromSet(DriverData* dd, board::HeapNode* node);
void AddNodeToSetAfter(DriverData* dd, board::HeapNode* after, board::HeapNode* node);
board::HeapNode* FindNodeInsertAfter(DriverData* dd, board::HeapNode* anchor, board::HeapNode* node);
// The miniport's memory service: a block every process can address, 0 on failure.
uint32_t AllocMem(uint32_t bytes, uint32_t* handle);
void FreeMem(uint32_t handle, uint32_t address);
