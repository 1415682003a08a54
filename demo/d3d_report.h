// What the Direct3D runtime was handed: the device description, decoded to names, and the
// texture formats, as text lines to follow a profile's summary.
#pragma once

#include <string>

#include "platform/board/chip.h"
#include "platform/board/ddraw_runtime.h"

std::string Direct3DReport(const board::DirectDrawRuntime& ddraw);
// A Direct3D context on `target` with a Z buffer of its size: its stream mode, sub-buffers,
// hardware context and flush threshold, then a fixed batch of render states and the renderers it
// chose; `verbose` adds the initial state as the chip decoded it, the batch record by record and
// the register writes it caused. The context and the Z buffer are gone again afterwards.
std::string Direct3DContextReport(board::DirectDrawRuntime& ddraw, board::Chip& chip, board::DDSurface* target,
                                  bool verbose);
