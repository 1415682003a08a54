// Hardware contexts: saved copies of a chosen list of chip registers, kept in the context pages
// the miniport shares. The loaded context's registers live in the chip; the others in their
// save areas.
#pragma once

#include <cstdint>

#include "ddraw/src/driver.h"

// The page holding context `id` (id = 32 x page number + slot), or nullptr.
board::ContextPage* ContextPageOf(SharedInfo* si, uint32_t id);
// Bus address of the register list (a template slot's data) used by context `id`.
uint32_t ContextRegisterList(SharedInfo* si, uint32_t id);
uint32_t ContextSaveArea(SharedInfo* si, uint32_t id);

int32_t CreateContext(DriverData* dd, SharedInfo* si, uint32_t templateId, uint32_t ownerTag, uint32_t ownerContext);
void DeleteContext(DriverData* dd, SharedInfo* si, uint32_t id);
void ChangeContext(DriverData* dd, SharedInfo* si, uint32_t id);
void SetEndIndex(SharedInfo* si, uint32_t id, uint32_t endIndex);
void ReadRegisters(DriverData* dd, uint32_t list, uint32_t saveArea);
void WriteRegisters(DriverData* dd, uint32_t list, uint32_t saveArea);
// Asks the miniport for one more context page; false when it has none.
bool AddContextMemory(SharedInfo* si);
// One device request to the miniport: open, control, close. Non-zero on success.
uint32_t DoIOCTL(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize, uint32_t* bytesReturned);

// Services for the OpenGL driver; `driverData` 0 means the process's own record.
int32_t ARVN_CreateContext(uint32_t driverData, uint32_t subBufferCount);
int32_t ARVN_SwitchContext(uint32_t driverData, uint32_t id);
int32_t ARVN_DeleteContext(uint32_t driverData, uint32_t id);
