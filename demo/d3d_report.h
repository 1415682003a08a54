// What the Direct3D runtime was handed: the device description, decoded to names, and the
// texture formats, as text lines to follow a profile's summary.
#pragma once

#include <string>

#include "platform/board/ddraw_runtime.h"

std::string Direct3DReport(const board::DirectDrawRuntime& ddraw);
