// ARVN32's per-process globals, together, so that the end of a process forgets them all.
#include <algorithm>
#include <iterator>

#include "ddraw/src/ddreg.h"
#include "ddraw/src/direct3d.h"
#include "ddraw/src/driver.h"
#include "ddraw/src/services.h"

DXGLOBALS DXGlobals;
FLIPRECORD flipRecord;
CHIPRENDER CHIPRender;
uint32_t bHALInitialisedOnce;
DriverData* pDriverData;
uint32_t bChipNotAnswering;
uint32_t StaleSyncMarkers;
uint32_t fakeInVerticalBlank;
uint32_t D3DInitialised;
RenderContext* ContextSlots[kContextSlotCount];
D3DCONTEXTNODE* lpD3DContextList;
uint32_t hKernel32;
D3DDEVICEDESC SXCaps = kInitialSXCaps;
D3DDEVICEDESC TXCaps = kInitialTXCaps;
D3DDEVICEDESC VovezoziCaps = kInitialVovezoziCaps;

void ResetProcessGlobals()
{
    CloseRegistryKey();
    DXGlobals = {};
    flipRecord = {};
    CHIPRender = {};
    bHALInitialisedOnce = 0;
    pDriverData = nullptr;
    bChipNotAnswering = 0;
    StaleSyncMarkers = 0;
    fakeInVerticalBlank = 0;
    D3DInitialised = 0;
    std::fill(std::begin(ContextSlots), std::end(ContextSlots), nullptr);
    lpD3DContextList = nullptr;
    hKernel32 = 0;
    // The device descriptions go back to their unpatched contents, not to zeros.
    SXCaps = kInitialSXCaps;
    TXCaps = kInitialTXCaps;
    VovezoziCaps = kInitialVovezoziCaps;
}
