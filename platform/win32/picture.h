// Pictures of what the programs drew: a window with its children, or the whole screen, either
// as drawn or as the monitor shows it. The monitor passes every colour through the display's
// current gamma ramp, moves the picture by the view position (black where nothing is shown)
// and shows the cursor at the pointer: the board's own cursor (its size, margin and body
// colours, untouched by the ramp) under the product's driver, otherwise Windows' cursor drawn
// into the frame and so passed through the ramp: the one a program set, when it was loaded from
// a module's resources, else the normal arrow (a program's cursor put in its place shows that
// picture, in the board's colours under the product's driver). A blanked or powered-down screen
// is black.
#pragma once

#include <string>

#include "platform/picture/png.h"
#include "platform/win32/window.h"

namespace win32 {

enum class PictureMode { AsDrawn, AsMonitorShows };

// Empty (no pixels) for a dead window. As the monitor shows it, a window is the part of the
// screen's picture at the window's rectangle.
picture::RgbImage WindowPicture(HWND window, PictureMode mode = PictureMode::AsDrawn);
picture::RgbImage ScreenPicture(PictureMode mode = PictureMode::AsDrawn);

// The arrow's pixels at a size (32 or 64), the tip at the top left: 0 clear, 1 margin, 2 body.
int CursorPixel(int size, int x, int y);

} // namespace win32
