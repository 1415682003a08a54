// What the Direct3D runtime was handed: the device description, decoded to names, and the
// texture formats, as text lines to follow a profile's summary.
#pragma once

#include <string>

#include "platform/board/chip.h"
#include "platform/board/ddraw_runtime.h"

std::string Direct3DReport(const board::DirectDrawRuntime& ddraw);
// A Direct3D context on `target` with a Z buffer of its size: its stream mode, sub-buffers,
// hardware context and flush threshold; `verbose` adds the initial state as the chip decoded it.
// The context and the Z buffer are gone again afterwards.
std::string Direct3DContextReport(board::DirectDrawRuntime& ddraw, board::Chip& chip, board::DDSurface* target,
                                  bool verbose);
