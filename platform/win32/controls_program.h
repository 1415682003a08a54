// "CONTROLS.EXE": a dialog holding every kind of control the dialogs of the product use, a
// control of a class it registers itself among them (a swatch of red, green, blue and white
// quarters), for scripts and pictures. It records each notification its dialog gets ("command ID CODE",
// "hscroll CODE POS", "vscroll CODE POS"), checks its number field (0 to 10) when "Check" is
// pressed, and ends with the id of the button that closed it as exit code. Its texts are
// Japanese on a Japanese root.
#pragma once

#include "platform/win32/module.h"

namespace win32 {

const ModuleImage& ControlsProgramImage();

} // namespace win32
