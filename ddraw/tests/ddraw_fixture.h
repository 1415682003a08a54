// A machine with ARVN32 opened by the DirectDraw runtime stand-in, as applications see it.
#pragma once

#include "ddraw/src/surface.h"
#include "ddraw/tests/driver_fixture.h"
#include "platform/board/ddraw_runtime.h"

struct DDrawMachine {
    explicit DDrawMachine(const char* profile, board::DisplayMode mode = {640, 480, board::kPixel16})
        : m(profile, mode), runtime(std::make_unique<board::DirectDrawRuntime>(m.Board()))
    {
    }
    // Options are read when the driver starts, so set them before Open.
    HRESULT Open() { return runtime->Open(); }
    ~DDrawMachine() { runtime.reset(); }

    board::DDSurface* Create(const DDSURFACEDESC& desc, HRESULT* result = nullptr)
    {
        std::vector<board::DDSurface*> out;
        HRESULT r = runtime->CreateSurface(desc, out);
        if (result)
            *result = r;
        return out.empty() ? nullptr : out.front();
    }
    static DDSURFACEDESC Desc(uint32_t caps, uint32_t width, uint32_t height)
    {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.ddsCaps.dwCaps = caps;
        d.dwWidth = width;
        d.dwHeight = height;
        return d;
    }
    static DDSURFACEDESC Desc(uint32_t caps, uint32_t width, uint32_t height, const DDPIXELFORMAT& pf)
    {
        DDSURFACEDESC d = Desc(caps, width, height);
        d.dwFlags = 0x1000;
        d.ddpfPixelFormat = pf;
        return d;
    }
    static DDSURFACEDESC ZBuffer(uint32_t width, uint32_t height, uint32_t depth)
    {
        DDSURFACEDESC d = Desc(DDSCAPS_ZBUFFER, width, height);
        d.dwFlags = 0x40;
        d.dwZBufferBitDepth = depth;
        return d;
    }
    static DDPIXELFORMAT Rgb(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0)
    {
        return {sizeof(DDPIXELFORMAT), DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0u), 0, bits, r, g, b, a};
    }
    static DDPIXELFORMAT FourCC(uint32_t code) { return {sizeof(DDPIXELFORMAT), DDPF_FOURCC, code, 0, 0, 0, 0, 0}; }

    DriverMachine m;
    std::unique_ptr<board::DirectDrawRuntime> runtime;
};
