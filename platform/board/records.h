// Records that the driver shares with the 16-bit display driver and the miniport. They live in
// bus memory with fixed layouts; every documented offset is checked at compile time. Fields
// holding addresses hold bus addresses; fields holding routines hold entry tokens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ddk/ddrawi.h"

namespace board {

// --- Video-memory heap bookkeeping (kept inside DriverData and in extra node groups) ---------

constexpr uint32_t kNoNode = 0xFFFFFFFF;   // node index of an empty set
constexpr uint32_t kNodesPerGroup = 100;

struct HeapNode {
    uint32_t State;      // 0 spare, 1 allocated, 2 free, 3 detached
    uint32_t PrevGroup;
    uint32_t PrevIndex;
    uint32_t NextGroup;
    uint32_t NextIndex;
    uint32_t SelfIndex;
    uint32_t SelfGroup;
    uint32_t BlockStart;
    uint32_t BlockEnd;   // inclusive
    uint32_t AllocFlags;
    uint32_t AllocAddress;
    uint32_t RefCount;
};
static_assert(sizeof(HeapNode) == 48);

struct NodeGroupHeader {
    uint32_t NextGroupHandle;
    uint32_t NextGroupAddress;
    uint32_t PrevGroupHandle;
    uint32_t PrevGroupAddress;
    uint32_t OwnHandle;
    uint32_t OwnAddress;
    uint32_t GroupId;
    uint32_t SpareCount;
};
static_assert(sizeof(NodeGroupHeader) == 32);

struct NodeGroup {
    NodeGroupHeader Header;
    HeapNode Nodes[kNodesPerGroup];
};
static_assert(sizeof(NodeGroup) == 4832);

struct NodeRef {
    uint32_t Group;
    uint32_t Index; // kNoNode: the set is empty
};

// --- DriverData -----------------------------------------------------------------------------

enum PixelSizeCode : uint32_t { kPixel8 = 0, kPixel16 = 1, kPixel32 = 2, kPixel24 = 4 };

struct SubBuffer {
    uint32_t Physical;
    uint32_t Start; // bus address of the first byte
    uint32_t End;   // a batch may not start beyond this address
};

constexpr uint32_t kDriverDataSubBuffers = 20; // entries that fit before SendBuffer
constexpr uint32_t kTextureFormatSlots = 15;    // Direct3D texture-format list

struct DriverData {
    uint32_t RegisterBaseIn;          // +0x000
    uint32_t Reserved004[2];
    uint32_t FrameBufferBase;         // +0x00c
    uint32_t LocalBufferBase;         // +0x010
    uint32_t ScreenWidth;             // +0x014
    uint32_t ScreenHeight;            // +0x018
    uint32_t ScreenExtentX;           // +0x01c
    uint32_t ScreenExtentY;           // +0x020
    uint32_t Reserved024[2];
    uint32_t PixelSize;               // +0x02c
    uint32_t PackShift;               // +0x030
    uint32_t PackMask;                // +0x034
    uint32_t ModeKey;                 // +0x038
    uint32_t ModeChangePending;       // +0x03c
    uint32_t RectAlloc;               // +0x040
    uint32_t Reserved044[2];
    uint32_t FlipLimit;               // +0x04c
    uint32_t BuffersReady;            // +0x050
    uint32_t FlipSurfaceCount;        // +0x054
    uint32_t Reserved058;
    uint32_t ScreenPPCode;            // +0x05c
    uint32_t WriteModeWord;           // +0x060
    uint32_t CurrentDepth;            // +0x064
    uint32_t ChipTouched;             // +0x068
    uint32_t ModeChangeCount;         // +0x06c
    uint32_t DepthTable[5][2];        // +0x070: {pitch code, MemoryControl word} per pixel size
    uint32_t FillRenderBits;          // +0x098
    uint32_t CopyRenderBits;          // +0x09c
    uint32_t ClearRenderBits;         // +0x0a0
    uint32_t SpareRenderBits;         // +0x0a4
    uint32_t DepthShift;              // +0x0a8
    DDPIXELFORMAT ScreenPixelFormat;  // +0x0ac
    uint32_t SharedInfo;              // +0x0cc
    uint32_t RegisterBase;            // +0x0d0
    uint32_t BoardFlags;              // +0x0d4
    SubBuffer SubBuffers[kDriverDataSubBuffers]; // +0x0d8
    uint32_t SendBuffer;              // +0x1c8
    uint32_t CurrentSubBuffer;        // +0x1cc
    uint32_t SubBufferCount;          // +0x1d0
    uint32_t TransferMode;            // +0x1d4: 1 DMA, 2 FIFO window
    uint32_t StreamReserved;          // +0x1d8
    uint32_t WritePointer;            // +0x1dc
    uint32_t ModuleHandle;            // +0x1e0
    DDHAL_DDCALLBACKS DDCallbacks;    // +0x1e4
    DDHAL_DDSURFACECALLBACKS SurfaceCallbacks; // +0x214
    uint32_t D3DDriverData;           // +0x254
    uint32_t D3DCallbacks;            // +0x258
    uint32_t D3DExeBufCallbacks;      // +0x25c
    DDSURFACEDESC D3DTextureFormats[kTextureFormatSlots]; // +0x260
    uint32_t OwnHeapInUse;            // +0x8b4
    // The Direct3D driver's two memory-service blocks, (handle, address) each; all 0 when no
    // Direct3D driver was created.
    uint32_t D3DDriverDataHandle;     // +0x8b8
    uint32_t D3DDriverDataBlock;      // +0x8bc
    uint32_t D3DCallbacksHandle;      // +0x8c0
    uint32_t D3DCallbacksBlock;       // +0x8c4
    uint32_t Win16LockAddress;        // +0x8c8
    uint32_t LockKind;                // +0x8cc
    uint32_t DeviceLost;              // +0x8d0
    uint32_t NextGroupId;             // +0x8d4
    NodeGroup FirstGroup;             // +0x8d8
    NodeRef SpareSet;                 // +0x1bb8
    NodeRef FreeSet;                  // +0x1bc0
    NodeRef UsedSet;                  // +0x1bc8
    uint32_t HeapStart;               // +0x1bd0
    uint32_t HeapEnd;                 // +0x1bd4 (inclusive)
    uint32_t AgpHeapLinear;           // +0x1bd8
    uint32_t AgpHeapDevice;           // +0x1bdc
    uint32_t VideoPortReserved[13];   // +0x1be0
    uint32_t VideoPortSurface;        // +0x1c14: never set; keeps its initial value
    uint32_t VideoPortRunning;        // +0x1c18: cleared at start-up, never set
    uint32_t VideoPortReserved2[24];
    DDHALINFO HalInfo;                // +0x1c7c
};

#define ARVN_CHECK(record, field, offset) static_assert(offsetof(record, field) == (offset), #record "." #field)
ARVN_CHECK(DriverData, RegisterBaseIn, 0x000);
ARVN_CHECK(DriverData, FrameBufferBase, 0x00c);
ARVN_CHECK(DriverData, LocalBufferBase, 0x010);
ARVN_CHECK(DriverData, ScreenWidth, 0x014);
ARVN_CHECK(DriverData, ScreenHeight, 0x018);
ARVN_CHECK(DriverData, ScreenExtentX, 0x01c);
ARVN_CHECK(DriverData, ScreenExtentY, 0x020);
ARVN_CHECK(DriverData, PixelSize, 0x02c);
ARVN_CHECK(DriverData, PackShift, 0x030);
ARVN_CHECK(DriverData, PackMask, 0x034);
ARVN_CHECK(DriverData, ModeKey, 0x038);
ARVN_CHECK(DriverData, ModeChangePending, 0x03c);
ARVN_CHECK(DriverData, RectAlloc, 0x040);
ARVN_CHECK(DriverData, FlipLimit, 0x04c);
ARVN_CHECK(DriverData, BuffersReady, 0x050);
ARVN_CHECK(DriverData, FlipSurfaceCount, 0x054);
ARVN_CHECK(DriverData, ScreenPPCode, 0x05c);
ARVN_CHECK(DriverData, WriteModeWord, 0x060);
ARVN_CHECK(DriverData, CurrentDepth, 0x064);
ARVN_CHECK(DriverData, ChipTouched, 0x068);
ARVN_CHECK(DriverData, ModeChangeCount, 0x06c);
ARVN_CHECK(DriverData, DepthTable, 0x070);
ARVN_CHECK(DriverData, FillRenderBits, 0x098);
ARVN_CHECK(DriverData, CopyRenderBits, 0x09c);
ARVN_CHECK(DriverData, ClearRenderBits, 0x0a0);
ARVN_CHECK(DriverData, SpareRenderBits, 0x0a4);
ARVN_CHECK(DriverData, DepthShift, 0x0a8);
ARVN_CHECK(DriverData, ScreenPixelFormat, 0x0ac);
ARVN_CHECK(DriverData, ScreenPixelFormat.dwRGBBitCount, 0x0b8);
ARVN_CHECK(DriverData, SharedInfo, 0x0cc);
ARVN_CHECK(DriverData, RegisterBase, 0x0d0);
ARVN_CHECK(DriverData, BoardFlags, 0x0d4);
ARVN_CHECK(DriverData, SubBuffers, 0x0d8);
ARVN_CHECK(DriverData, SendBuffer, 0x1c8);
ARVN_CHECK(DriverData, CurrentSubBuffer, 0x1cc);
ARVN_CHECK(DriverData, SubBufferCount, 0x1d0);
ARVN_CHECK(DriverData, TransferMode, 0x1d4);
ARVN_CHECK(DriverData, StreamReserved, 0x1d8);
ARVN_CHECK(DriverData, WritePointer, 0x1dc);
ARVN_CHECK(DriverData, ModuleHandle, 0x1e0);
ARVN_CHECK(DriverData, DDCallbacks, 0x1e4);
ARVN_CHECK(DriverData, SurfaceCallbacks, 0x214);
ARVN_CHECK(DriverData, D3DDriverData, 0x254);
ARVN_CHECK(DriverData, D3DCallbacks, 0x258);
ARVN_CHECK(DriverData, D3DExeBufCallbacks, 0x25c);
ARVN_CHECK(DriverData, D3DTextureFormats, 0x260);
ARVN_CHECK(DriverData, D3DTextureFormats[1], 0x260 + 108);
ARVN_CHECK(DriverData, OwnHeapInUse, 0x8b4);
ARVN_CHECK(DriverData, D3DDriverDataHandle, 0x8b8);
ARVN_CHECK(DriverData, D3DDriverDataBlock, 0x8bc);
ARVN_CHECK(DriverData, D3DCallbacksHandle, 0x8c0);
ARVN_CHECK(DriverData, D3DCallbacksBlock, 0x8c4);
ARVN_CHECK(DriverData, Win16LockAddress, 0x8c8);
ARVN_CHECK(DriverData, LockKind, 0x8cc);
ARVN_CHECK(DriverData, DeviceLost, 0x8d0);
ARVN_CHECK(DriverData, NextGroupId, 0x8d4);
ARVN_CHECK(DriverData, FirstGroup, 0x8d8);
ARVN_CHECK(DriverData, FirstGroup.Nodes, 0x8f8);
ARVN_CHECK(DriverData, SpareSet, 0x1bb8);
ARVN_CHECK(DriverData, FreeSet, 0x1bc0);
ARVN_CHECK(DriverData, UsedSet, 0x1bc8);
ARVN_CHECK(DriverData, HeapStart, 0x1bd0);
ARVN_CHECK(DriverData, HeapEnd, 0x1bd4);
ARVN_CHECK(DriverData, AgpHeapLinear, 0x1bd8);
ARVN_CHECK(DriverData, AgpHeapDevice, 0x1bdc);
ARVN_CHECK(DriverData, VideoPortSurface, 0x1c14);
ARVN_CHECK(DriverData, VideoPortRunning, 0x1c18);
ARVN_CHECK(DriverData, HalInfo, 0x1c7c);
static_assert(sizeof(DriverData) == 0x1c7c + 460);

// --- SharedInfo (the miniport's record) -----------------------------------------------------

enum SharedFlag : uint32_t {
    kSharedTwoSubBuffers = 0x4,
    kSharedCursorHoldOff = 0x10,   // the 16-bit driver must not draw its software cursor
    kSharedDeltaPresent = 0x100,
    kSharedFlipDone = 0x10000,     // VOVEZOZI flip handshake
    kSharedFlipHandshake = 0x20000,
};

enum DmaFlag : uint32_t { kDmaIdle = 0x2, kDmaQueueMode = 0x8 };

enum ChipFamily : uint32_t { kFamilyRuziz = 1, kFamilyVovezozi = 4 };

constexpr uint32_t kDmaPoolSize = 10;
constexpr uint32_t kQueueEntries = 34;
constexpr uint32_t kNoContext = 65535;
constexpr uint32_t kDirectDrawContext = 5;
constexpr uint32_t kNoSecondaryId = 0x10000;
constexpr uint32_t kRegistryNameBytes = 64;

struct SharedInfo {
    uint32_t Reserved000[9];
    uint32_t Flags;                           // +0x024
    uint32_t Reserved028;
    uint32_t FrameBufferBytes;                // +0x02c
    uint32_t LocalBufferBytes;                // +0x030
    uint32_t Reserved034[10];
    uint8_t Reserved05c[2];
    uint16_t RefreshRate;                     // +0x05e (Hz)
    uint32_t DmaEnabled;                      // +0x060
    uint32_t Reserved064[10];
    uint32_t DeviceId;                        // +0x08c
    uint32_t SecondaryId;                     // +0x090
    uint32_t Family;                          // +0x094
    uint32_t Reserved098[4];
    uint32_t DmaFlags;                        // +0x0a8
    uint32_t Reserved0ac[4];
    uint32_t DmaBufferSize;                   // +0x0bc
    uint32_t DmaBufferLinear[kDmaPoolSize];   // +0x0c0
    uint32_t DmaBufferPhysical[kDmaPoolSize]; // +0x0e8
    uint16_t DmaBufferCount;                  // +0x110
    uint16_t DmaBufferInUse;                  // +0x112
    uint32_t Reserved114;
    uint32_t QueueWrite;                      // +0x118
    uint32_t QueueRead;                       // +0x11c
    uint32_t QueueEnd;                        // +0x120
    uint32_t Reserved124[35];
    uint32_t QueueAddress[kQueueEntries];     // +0x1b0
    uint32_t QueueCount[kQueueEntries];       // +0x238
    uint32_t Reserved2c0[2];
    uint32_t QueueRunning;                    // +0x2c8
    uint32_t Reserved2cc[2];
    uint32_t ContextList;                     // +0x2d4
    uint32_t Reserved2d8;
    uint32_t CurrentContext;                  // +0x2dc
    uint32_t Reserved2e0[5];
    uint32_t NoDCI;                           // +0x2f4
    uint32_t Reserved2f8;
    char RegistryName[kRegistryNameBytes];    // +0x2fc
};

ARVN_CHECK(SharedInfo, Flags, 0x024);
ARVN_CHECK(SharedInfo, FrameBufferBytes, 0x02c);
ARVN_CHECK(SharedInfo, LocalBufferBytes, 0x030);
ARVN_CHECK(SharedInfo, RefreshRate, 0x05e);
ARVN_CHECK(SharedInfo, DmaEnabled, 0x060);
ARVN_CHECK(SharedInfo, DeviceId, 0x08c);
ARVN_CHECK(SharedInfo, SecondaryId, 0x090);
ARVN_CHECK(SharedInfo, Family, 0x094);
ARVN_CHECK(SharedInfo, DmaFlags, 0x0a8);
ARVN_CHECK(SharedInfo, DmaBufferSize, 0x0bc);
ARVN_CHECK(SharedInfo, DmaBufferLinear, 0x0c0);
ARVN_CHECK(SharedInfo, DmaBufferPhysical, 0x0e8);
ARVN_CHECK(SharedInfo, DmaBufferCount, 0x110);
ARVN_CHECK(SharedInfo, DmaBufferInUse, 0x112);
ARVN_CHECK(SharedInfo, QueueWrite, 0x118);
ARVN_CHECK(SharedInfo, QueueRead, 0x11c);
ARVN_CHECK(SharedInfo, QueueEnd, 0x120);
ARVN_CHECK(SharedInfo, QueueAddress, 0x1b0);
ARVN_CHECK(SharedInfo, QueueCount, 0x238);
ARVN_CHECK(SharedInfo, QueueRunning, 0x2c8);
ARVN_CHECK(SharedInfo, ContextList, 0x2d4);
ARVN_CHECK(SharedInfo, CurrentContext, 0x2dc);
ARVN_CHECK(SharedInfo, NoDCI, 0x2f4);
ARVN_CHECK(SharedInfo, RegistryName, 0x2fc);

// --- Hardware-context page (shared with the miniport) ---------------------------------------

constexpr uint32_t kContextSlots = 32;
constexpr uint32_t kContextPageBytes = 4096;

struct ContextPage {
    uint32_t OwnerTag[kContextSlots];     // +0x000
    uint32_t OwnerContext[kContextSlots]; // +0x080
    uint32_t NextPage;                    // +0x100
    uint16_t Reserved104;
    uint16_t SlotsUsed;                   // +0x106
    uint16_t SlotsLive;                   // +0x108
    uint16_t NextFreeOffset;              // +0x10a
    uint16_t BytesFree;                   // +0x10c
    uint16_t SlotOffset[kContextSlots];   // +0x10e
    int16_t SlotSize[kContextSlots];      // +0x14e (negated while the slot is free)
    uint16_t SlotTemplate[kContextSlots]; // +0x18e
    uint16_t SlotEndIndex[kContextSlots]; // +0x1ce
    uint16_t Reserved20e;
    uint8_t Data[kContextPageBytes - 0x210];
};

ARVN_CHECK(ContextPage, OwnerTag, 0x000);
ARVN_CHECK(ContextPage, OwnerContext, 0x080);
ARVN_CHECK(ContextPage, NextPage, 0x100);
ARVN_CHECK(ContextPage, SlotsUsed, 0x106);
ARVN_CHECK(ContextPage, SlotsLive, 0x108);
ARVN_CHECK(ContextPage, NextFreeOffset, 0x10a);
ARVN_CHECK(ContextPage, BytesFree, 0x10c);
ARVN_CHECK(ContextPage, SlotOffset, 0x10e);
ARVN_CHECK(ContextPage, SlotSize, 0x14e);
ARVN_CHECK(ContextPage, SlotTemplate, 0x18e);
ARVN_CHECK(ContextPage, SlotEndIndex, 0x1ce);
ARVN_CHECK(ContextPage, Data, 0x210);
static_assert(sizeof(ContextPage) == kContextPageBytes);
#undef ARVN_CHECK

// The miniport's memory-service request and answer (control code 3).
struct MemoryServiceBlock {
    uint32_t Size; // 20
    uint32_t Operation; // 1 allocate, 2 free
    uint32_t Bytes;
    uint32_t Handle;
    uint32_t Address;
};
static_assert(sizeof(MemoryServiceBlock) == 20);

} // namespace board
