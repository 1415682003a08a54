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

void ChangeContext(DriverData* dd, SharedInfo* si, uint32_t id);
void SetEndIndex(SharedInfo* si, uint32_t id, uint32_t endIndex);
void ReadRegisters(DriverData* dd, uint32_t list, uint32_t saveArea);
void WriteRegisters(DriverData* dd, uint32_t list, uint32_t saveArea);
