// ARVN32's per-process globals, together, so that the end of a process forgets them all.
#include "ddraw/src/ddreg.h"
#include "ddraw/src/driver.h"

DXGLOBALS DXGlobals;
FLIPRECORD flipRecord;
CHIPRENDER CHIPRender;
uint32_t bHALInitialisedOnce;
DriverData* pDriverData;
uint32_t bChipNotAnswering;
uint32_t fakeInVerticalBlank;

void ResetProcessGlobals()
{
    CloseRegistryKey();
    DXGlobals = {};
    flipRecord = {};
    CHIPRender = {};
    bHALInitialisedOnce = 0;
    pDriverData = nullptr;
    bChipNotAnswering = 0;
    fakeInVerticalBlank = 0;
}
