// Scene steps of the 2D blits that read or write surfaces unlike the screen: a mirrored and a
// colour-keyed stretch, and fills of a texture at another depth than the screen's.
#pragma once

#include "platform/board/board.h"
#include "platform/board/ddraw_runtime.h"

// Draws into `back` (at the screen's depth) from `image` (64 x 64, `key` marking its disc) in
// the band x 584-792, y 12-204, where the chip offers each. Returns the first failure, or DD_OK;
// `failed` names the step.
HRESULT PlayStretchesAndTextureFills(board::Board& board, board::DirectDrawRuntime& ddraw, board::DDSurface* back,
                                     board::DDSurface* image, uint32_t key, const char** failed);
