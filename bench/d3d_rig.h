// A board with ARVN32 loaded and one Direct3D context on a target with a Z buffer (64x64 unless
// told otherwise), for the bench programs that time a context's work.
#pragma once

#include <memory>
#include <vector>

#include "ddraw/src/d3dcontext.h"
#include "platform/board/board.h"
#include "platform/board/d3d_runtime.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"

struct D3DRig {
    // `fifo`: the context writes the FIFO window ("Direct3DHAL.NoDMA"); `discard`: the chip model
    // takes DMA transfers without decoding them.
    D3DRig(const char* profile, bool fifo, bool discard, uint32_t width = 64, uint32_t height = 64,
           const board::DisplayMode& mode = {640, 480, board::kPixel16})
        : board(*board::FindBoardProfile(profile), clock)
    {
        win32::TheRegistry().Clear();
        win32::HKEY key{};
        win32::RegCreateKey(win32::HKEY_LOCAL_MACHINE, "SOFTWARE\\3Rozed\\DirectX", &key);
        if (fifo)
            win32::RegSetValueEx(key, "Direct3DHAL.NoDMA", 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>("1"), 2);
        win32::RegCloseKey(key);
        board.Boot(mode);
        board.GetChip().SetDiscardTransfers(discard);
        RegisterArvn32Module();
        ddraw = std::make_unique<board::DirectDrawRuntime>(board);
        if (ddraw->Open() != DD_OK)
            return;
        std::vector<board::DDSurface*> target, z;
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
        desc.dwWidth = width;
        desc.dwHeight = height;
        ddraw->CreateSurface(desc, target);
        desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
        desc.dwFlags = DDSD_ZBUFFERBITDEPTH;
        desc.dwZBufferBitDepth = 16;
        ddraw->CreateSurface(desc, z);
        d3d = std::make_unique<board::Direct3DRuntime>(*ddraw);
        if (!target.empty() && !z.empty() && d3d->CreateDevice(target[0], z[0], &handle) == DD_OK)
            ctx = ContextOfHandle(handle);
        if (ctx)
            this->target = target[0], this->zBuffer = z[0];
    }
    ~D3DRig()
    {
        d3d.reset();
        ddraw.reset();
        win32::EndProcess();
    }
    D3DRig(const D3DRig&) = delete;
    D3DRig& operator=(const D3DRig&) = delete;

    win32::Clock clock;
    board::Board board;
    std::unique_ptr<board::DirectDrawRuntime> ddraw;
    std::unique_ptr<board::Direct3DRuntime> d3d;
    uint32_t handle = 0;
    RenderContext* ctx = nullptr; // null when the context could not be made
    board::DDSurface* target = nullptr;
    board::DDSurface* zBuffer = nullptr;
};
