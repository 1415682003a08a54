// The video-memory heap kept inside DriverData.
#include <cstddef>

#include "ddraw/src/driver.h"

// The group ring holds addresses, which differ between processes: after a mode change the
// embedded group is made a ring of one again, at its address in this process.
void RepairHeapGroupRing(DriverData* dd)
{
    uint32_t self = AddressOf(&dd->FirstGroup);
    dd->FirstGroup.Header.NextGroupAddress = self;
    dd->FirstGroup.Header.PrevGroupAddress = self;
    dd->FirstGroup.Header.OwnAddress = self;
}
