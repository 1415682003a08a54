/*
 * Maps ARVN32's entry tokens back to its routines and registers the ARVN32 module image with the
 * loader. kEntries pairs each token with a name and a function pointer, and kExports lists the
 * routines exported by name. ResolveArvnEntry searches kEntries, ResolveSendBuffer accepts only
 * the StartDMA token, and RegisterArvn32Module hands kImage, which ties both tables to the module
 * name, DllMain and ResetProcessGlobals, to the loader.
 */
#include "ddraw/src/entries.h"

#include "ddraw/src/blt.h"
#include "ddraw/src/context.h"
#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/fifo.h"
#include "ddraw/src/flip.h"
#include "ddraw/src/renderstate.h"
#include "ddraw/src/services.h"
#include "ddraw/src/surface.h"
#include "ddraw/src/textures.h"

namespace {

// Casts any function pointer to FARPROC so routines with different signatures fit one table; a
// caller must cast the pointer back to the routine's real signature before calling it.
template <typename F> win32::FARPROC Proc(F f) { return reinterpret_cast<win32::FARPROC>(f); }

// Lookup compares tokens one by one, so the order here need not follow the enum; a token left out
// of this table resolves to null.
const win32::ModuleEntry kEntries[] = {
    {kTokenGetDriverInfo32, "GetDriverInfo32", Proc(&GetDriverInfo32)},
    {kTokenSyncSurfaceData32, "SyncSurfaceData32", Proc(&SyncSurfaceData32)},
    {kTokenSyncVideoPortData32, "SyncVideoPortData32", Proc(&SyncVideoPortData32)},
    {kTokenStartDMA, "StartDMA", Proc(&StartDMA)},
    {kTokenCanCreateSurface32, "CanCreateSurface32", Proc(&CanCreateSurface32)},
    {kTokenRuzizCreateSurface32, "RuzizCreateSurface32", Proc(&RuzizCreateSurface32)},
    {kTokenVovezoziCreateSurface32, "VovezoziCreateSurface32", Proc(&VovezoziCreateSurface32)},
    {kTokenDestroySurface32, "DestroySurface32", Proc(&DestroySurface32)},
    {kTokenWaitForVerticalBlank32, "WaitForVerticalBlank32", Proc(&WaitForVerticalBlank32)},
    {kTokenGetScanLine32, "GetScanLine32", Proc(&GetScanLine32)},
    {kTokenFlip32, "Flip32", Proc(&Flip32)},
    {kTokenLock32, "Lock32", Proc(&Lock32)},
    {kTokenGetBltStatus32, "GetBltStatus32", Proc(&GetBltStatus32)},
    {kTokenGetFlipStatus32, "GetFlipStatus32", Proc(&GetFlipStatus32)},
    {kTokenGetHeapAlignment32, "GetHeapAlignment32", Proc(&GetHeapAlignment32)},
    {kTokenGetAvailDriverMemory32, "GetAvailDriverMemory32", Proc(&GetAvailDriverMemory32)},
    {kTokenUpdateNonLocalHeap32, "UpdateNonLocalHeap32", Proc(&UpdateNonLocalHeap32)},
    {kTokenRuzizBlt32, "RuzizBlt32", Proc(&RuzizBlt32)},
    {kTokenVovezoziBlt32, "VovezoziBlt32", Proc(&VovezoziBlt32)},
    {kTokenCreateDirect3DContext, "CreateDirect3DContext", Proc(&CreateDirect3DContext)},
    {kTokenDeleteDirect3DContext, "DeleteDirect3DContext", Proc(&DeleteDirect3DContext)},
    {kTokenDeleteBadProcess, "DeleteBadProcess", Proc(&DeleteBadProcess)},
    {kTokenSceneCapture, "SceneCapture", Proc(&SceneCapture)},
    {kTokenRenderState32, "RenderState32", Proc(&RenderState32)},
    {kTokenRenderPrimitive, "RenderPrimitive", Proc(&RenderPrimitive)},
    {kTokenAddDirect3DContext, "AddDirect3DContext", Proc(&AddDirect3DContext)},
    {kTokenRemoveDirect3DContext, "RemoveDirect3DContext", Proc(&RemoveDirect3DContext)},
    {kTokenTextureCreate, "TextureCreate", Proc(&TextureCreate)},
    {kTokenTextureDestroy, "TextureDestroy", Proc(&TextureDestroy)},
    {kTokenTextureSwap, "TextureSwap", Proc(&TextureSwap)},
    {kTokenTextureGetSurf, "TextureGetSurf", Proc(&TextureGetSurf)},
};

// These routines carry no token and are found by name only.
const win32::ModuleExport kExports[] = {
    {"DriverInit", Proc(&DriverInit)},
    {"ARVN_CreateContext", Proc(&ARVN_CreateContext)},
    {"ARVN_SwitchContext", Proc(&ARVN_SwitchContext)},
    {"ARVN_DeleteContext", Proc(&ARVN_DeleteContext)},
    {"ARVN_Initialize", Proc(&ARVN_Initialize)},
    {"ARVN_GetInfo", Proc(&ARVN_GetInfo)},
    {"ARVN_GetDriverLock", Proc(&ARVN_GetDriverLock)},
    {"ARVN_FreeDriverLock", Proc(&ARVN_FreeDriverLock)},
    {"ARVN_DriverIsLocked", Proc(&ARVN_DriverIsLocked)},
    {"ARVN_StopSoftwareCursor", Proc(&ARVN_StopSoftwareCursor)},
    {"ARVN_StartSoftwareCursor", Proc(&ARVN_StartSoftwareCursor)},
    {"ARVN_GetDMABuffer", Proc(&ARVN_GetDMABuffer)},
    {"ARVN_FreeDMABuffer", Proc(&ARVN_FreeDMABuffer)},
    {"ARVN_StartDMA", Proc(&ARVN_StartDMA)},
    {"ARVN_WaitForDMA", Proc(&ARVN_WaitForDMA)},
    {"ARVN_AllocateVideoMemory", Proc(&ARVN_AllocateVideoMemory)},
    {"ARVN_FreeVideoMemory", Proc(&ARVN_FreeVideoMemory)},
    {"ARVN_CopyBlt", Proc(&ARVN_CopyBlt)},
    {"ARVN_Service", Proc(&ARVN_Service)},
    {"ARVN_DebugHelp", Proc(&ARVN_DebugHelp)},
};

const win32::ModuleImage kImage = {"ARVN32.DLL", &DllMain, &ResetProcessGlobals, kExports, kEntries};

} // namespace

// Linear search returning the first entry whose token matches.
win32::FARPROC ResolveArvnEntry(uint32_t token)
{
    for (const win32::ModuleEntry& e : kEntries)
        if (e.token == token)
            return e.proc;
    // Any value outside the table, such as a zeroed callback field (tokens start at
    // kTokenGetDriverInfo32), gives null.
    return nullptr;
}

SendBufferRoutine ResolveSendBuffer(uint32_t token)
{
    // Only StartDMA has the SendBufferRoutine signature, so every other token, even a valid entry
    // token, gives null; ReserveStream then skips the send but still moves on to the next
    // sub-buffer.
    return token == kTokenStartDMA ? &StartDMA : nullptr;
}

// Must run before anything loads ARVN32.DLL by name.
void RegisterArvn32Module() { win32::RegisterModuleImage(kImage); }
