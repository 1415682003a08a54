// Flips, locks and the vertical blank: the callbacks that change the displayed buffer, hand out
// surface memory, and tell DirectDraw whether a flip or blit has finished.
#pragma once

#include <cstdint>

#include "ddraw/src/driver.h"
#include "platform/ddk/ddrawi.h"

HRESULT updateFlipStatus(DriverData* dd, uint32_t surfaceAddress);
void getDisplayDuration(DriverData* dd);
bool InVerticalBlank(DriverData* dd);

uint32_t Flip32(DDHAL_FLIPDATA* data);
uint32_t WaitForVerticalBlank32(DDHAL_WAITFORVERTICALBLANKDATA* data);
uint32_t Lock32(DDHAL_LOCKDATA* data);
uint32_t GetScanLine32(DDHAL_GETSCANLINEDATA* data);
uint32_t GetBltStatus32(DDHAL_GETBLTSTATUSDATA* data);
uint32_t GetFlipStatus32(DDHAL_GETFLIPSTATUSDATA* data);
