// What the Direct3D runtime was handed: the device description, decoded to names, and the
// texture formats, as text lines to follow a profile's summary.
#pragma once

#include <string>

#include "platform/board/chip.h"
#include "platform/board/ddraw_runtime.h"
#include "platform/board/profiles.h"

std::string Direct3DReport(const board::DirectDrawRuntime& ddraw);
// A Direct3D context on `target` with a Z buffer of its size: its stream mode, sub-buffers,
// hardware context and flush threshold, then a fixed batch of render states and the renderers it
// chose; `verbose` adds the initial state as the chip decoded it, the batch record by record and
// the register writes it caused. The context and the Z buffer are gone again afterwards.
std::string Direct3DContextReport(board::DirectDrawRuntime& ddraw, board::Chip& chip, board::DDSurface* target,
                                  bool verbose);

// The triangle frame of a board whose triangles the host sets up: interpenetrating Gouraud
// triangles with depth over flat ones, a fogged and a stippled-alpha one, drawn through the
// runtime's Direct3D side at 32 bits and on a 1:5:5:5 screen, side by side in one picture at
// `path`. `summary` counts triangles sent and drawn; false when a step failed or the chip
// reported errors.
bool Direct3DTrianglesFrame(const board::BoardProfile& profile, const std::string& path, std::string* summary);
// Whether a profile's triangles are set up by the host (no Delta, no set-up unit).
bool HostSetsUpTriangles(const board::BoardProfile& profile);
// The textured frame: four receding floors in perspective, wrapped, with a texture downloaded
// patched, a linear one, a 4-bit palettised one and a colour-keyed one over a shaded wall, at 32
// bits in one picture at `path` (shaded floors on a board without texturing). `summary` adds the
// stream words a triangle took. A VOVEZOZI 2 draws it at 16 (1:5:5:5), 24 and 32 bits side by
// side, its palettised texture 8-bit, every texture in AGP memory on the AGP board.
bool Direct3DTexturedFrame(const board::BoardProfile& profile, const std::string& path, std::string* summary);
// Whether a profile draws the textured frame: a VOVEZOZI whose triangles the host sets up, every
// board with a Delta and the VOVEZOZI 2.
bool DrawsTexturedFrame(const board::BoardProfile& profile);
