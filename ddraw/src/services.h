// The service exports for the OpenGL driver and the diagnostic request: the driver lock, DMA
// buffers and transfers, video memory, a screen copy, chip information and diagnostic reads.
// Records the caller hands over are named by bus addresses and reached through checked views;
// one that does not lie wholly in memory is refused before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "ddraw/src/driver.h"
#include "platform/ddk/d3dhal.h"
#include "platform/win32/kernel32.h"

// Information record of ARVN_GetInfo (the caller sets Size).
struct ARVNINFO {
    uint32_t Size;
    uint32_t RegisterBase;
    uint32_t FrameBufferBase;
    uint32_t LocalBufferBase;
    uint16_t Reserved10;
    uint16_t Flags;           // +0x12: low half of SharedInfo.Flags
    uint32_t MemoryBytes;     // +0x14
    uint32_t FrameBufferBytes;
    uint32_t DepthWordBits;   // +0x1c
    uint32_t MiniportByte;    // +0x20
    uint32_t DeviceId;
    uint32_t SecondaryId;
    uint32_t MiniportWords[4]; // +0x2c
    uint32_t MiniportExtra;   // +0x3c: only for a size above 60
    char RegistryName[board::kRegistryNameBytes]; // +0x40: only for a size above 64
};
static_assert(offsetof(ARVNINFO, Flags) == 0x12 && offsetof(ARVNINFO, MiniportWords) == 0x2c &&
              offsetof(ARVNINFO, MiniportExtra) == 0x3c && offsetof(ARVNINFO, RegistryName) == 0x40);

// The request record of ARVN_DebugHelp.
struct DEBUGHELPREQUEST {
    uint32_t Unused;
    uint32_t Command;   // 1 read registers, 3 read memory
    uint32_t Parameter; // command 1: hardware context; command 3: source selector
    uint32_t Buffer;    // bus address of the output
    uint32_t Count;
    uint32_t Status;
};

enum ServiceCode : uint32_t {
    CoreRegisterRead = 0,
    VMIRegisterRead = 3,
    GetContextNum = 4,
    GetContexts = 5,
    GetD3DContextNum = 6,
    GetD3DContexts = 7,
    GetD3DContextState = 8,
};

enum ContextKind : uint32_t { kKindDirectDraw = 0, kKindDirect3D = 1, kKindDisplay = 3, kKindOther = 4 };

// One node of the list of live Direct3D contexts kept with "Direct3DHAL.AdvancedDebug".
struct D3DCONTEXTNODE {
    uint32_t Handle;
    D3DCONTEXTNODE* Next;
};
extern D3DCONTEXTNODE* lpD3DContextList;
// The KERNEL32 module handle, once found.
extern uint32_t hKernel32;

// Host view of `words` 32-bit words of caller memory at `address`; nothing when they do not all
// lie in one memory region or the address is not word aligned. No words: an empty view.
std::optional<std::span<uint32_t>> CallerWords(uint32_t address, uint64_t words);

// Address of a KERNEL32 export by ordinal, walking the module's image; 0 when there is none.
uint32_t GetK32ProcAddress(uint32_t ordinal);

// The Win16 lock reached through KERNEL32's exports.
struct Win16LockExports {
    win32::GetWin16LockRoutine getLock;
    win32::SysLevelRoutine enter;
    win32::SysLevelRoutine leave;
};
// Locates all three exports and fetches the lock's address; false when an export is missing or
// the address is 0.
bool FindWin16Lock(Win16LockExports* exports, uint32_t* lockAddress);

// Runs `work` with the Win16 lock held; -1, without running it, when the lock cannot be found.
int32_t UnderWin16Lock(const std::function<int32_t()>& work);

// Whether `id` names a live hardware context.
bool HardwareContextLive(SharedInfo* si, uint32_t id);

// Direct3D context callbacks that also keep the list of live contexts.
uint32_t AddDirect3DContext(D3DHAL_CONTEXTCREATEDATA* data);
uint32_t RemoveDirect3DContext(D3DHAL_CONTEXTDESTROYDATA* data);

// Exports. `driverData` 0 means the process's own record; with none at all they answer -1.
int32_t ARVN_Initialize(uint32_t driverData);
void ARVN_GetInfo(uint32_t driverData, uint32_t info);
int32_t ARVN_GetDriverLock(uint32_t driverData, uint32_t dciSurface, uint32_t useDci, uint32_t rect);
int32_t ARVN_FreeDriverLock(uint32_t driverData, uint32_t dciSurface);
int32_t ARVN_DriverIsLocked(uint32_t driverData);
int32_t ARVN_StopSoftwareCursor(uint32_t driverData);
int32_t ARVN_StartSoftwareCursor(uint32_t driverData);
int32_t ARVN_GetDMABuffer(uint32_t driverData, uint32_t info);
int32_t ARVN_FreeDMABuffer(uint32_t driverData, uint32_t index);
int32_t ARVN_StartDMA(uint32_t driverData, uint32_t hwContext, uint32_t words, uint32_t physical, uint32_t start,
                      uint32_t reserved);
int32_t ARVN_WaitForDMA(uint32_t driverData);
int32_t ARVN_AllocateVideoMemory(uint32_t driverData, uint32_t request);
int32_t ARVN_FreeVideoMemory(uint32_t driverData, uint32_t address);
void ARVN_CopyBlt(uint32_t driverData, uint32_t rect, uint32_t destOffset, uint32_t sourceOffset);
int32_t ARVN_Service(uint32_t code, uint32_t input, uint32_t output);
int32_t ARVN_DebugHelp(uint32_t request);
