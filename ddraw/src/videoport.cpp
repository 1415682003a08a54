// Video-port status and the kernel-mode callbacks. No video port ever runs through this driver.
#include "ddraw/src/driver.h"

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
