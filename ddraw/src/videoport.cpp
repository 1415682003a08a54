// Video-port status and the kernel-mode callbacks. No video port ever runs through this driver.
#include "ddraw/src/blt.h"

// Whether a video port is delivering into the surfaces of a blit: it never is.
uint32_t CheckVideoPortStatus(DriverData* dd, uint32_t) { return dd->VideoPortRunning; }

uint32_t SyncSurfaceData32(DDHAL_SYNCSURFACEDATA* data)
{
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t SyncVideoPortData32(DDHAL_SYNCVIDEOPORTDATA* data)
{
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
