// ARVN32's routines that travel in 32-bit fields (callback tables, SendBuffer) travel as entry
// tokens; this table resolves them, and the module image registers ARVN32 with the loader.
#pragma once

#include <cstdint>

#include "ddraw/src/driver.h"
#include "platform/win32/module.h"

enum ArvnEntryToken : uint32_t {
    kTokenGetDriverInfo32 = 0xa3320001,
    kTokenSyncSurfaceData32,
    kTokenSyncVideoPortData32,
    kTokenStartDMA,
    kTokenCanCreateSurface32,
    kTokenRuzizCreateSurface32,
    kTokenVovezoziCreateSurface32,
    kTokenDestroySurface32,
    kTokenWaitForVerticalBlank32,
    kTokenGetScanLine32,
    kTokenFlip32,
    kTokenLock32,
    kTokenGetBltStatus32,
    kTokenGetFlipStatus32,
    kTokenGetHeapAlignment32,
    kTokenGetAvailDriverMemory32,
    kTokenUpdateNonLocalHeap32,
    kTokenRuzizBlt32,
    kTokenVovezoziBlt32,
    kTokenCreateDirect3DContext,
    kTokenDeleteDirect3DContext,
    kTokenDeleteBadProcess,
    kTokenSceneCapture,
    kTokenRenderState32,
    kTokenRenderPrimitive,
    kTokenAddDirect3DContext,
    kTokenRemoveDirect3DContext,
    kTokenTextureCreate,
    kTokenTextureDestroy,
    kTokenTextureSwap,
    kTokenTextureGetSurf,
};

using SendBufferRoutine = int32_t (*)(DriverData*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
SendBufferRoutine ResolveSendBuffer(uint32_t token);

// Puts "ARVN32.DLL" where LoadLibrary finds it.
void RegisterArvn32Module();
win32::FARPROC ResolveArvnEntry(uint32_t token);
