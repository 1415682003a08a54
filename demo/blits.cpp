/*
 * Runs the blit steps of a demo scene that the board's DirectDraw caps allow. These are a mirrored
 * 1.5x stretch and a colour-keyed stretch over a grey square. On the VOVEZOZI family only, it also
 * makes a 32-bit texture, fills it by colour-fill blits and has the processor copy it into the
 * 16-bit back buffer. Every result passes through one lambda that keeps only the first failure and
 * its name. Later calls in a section therefore still run after a failure, and the function returns
 * at the next check of r.
 */
#include "demo/blits.h"

#include <vector>

#include "platform/ddk/ddcaps.h"
#include "platform/ddk/ddrawi.h"

using namespace board;

HRESULT PlayStretchesAndTextureFills(Board& board, DirectDrawRuntime& ddraw, DDSurface* back, DDSurface* image, uint32_t key,
                                     const char** failed)
{
    const DDCORECAPS& caps = board.Data().HalInfo.ddCaps;
    DDBLTFX fx{};
    HRESULT r = DD_OK;
    // Only the first failing step sets r and *failed, so *failed is written at most once and later
    // failures are dropped.
    auto step = [&](const char* name, HRESULT result) {
        if (r == DD_OK && result != DD_OK) {
            r = result;
            *failed = name;
        }
    };
    RECTL whole{0, 0, 64, 64};
    // Each section runs only when both caps bits it needs are set; a board without them skips the
    // section and r stays as it was.
    if ((caps.dwCaps & DDCAPS_BLTSTRETCH) && (caps.dwFXCaps & DDFXCAPS_BLTMIRRORLEFTRIGHT)) {
        // The image enlarged by half and mirrored left to right.
        fx.dwROP = SRCCOPY;
        fx.dwDDFX = DDBLTFX_MIRRORLEFTRIGHT;
        RECTL rt{584, 16, 680, 112};
        step("mirrored stretch", ddraw.Blt(back, &rt, image, &whole, DDBLT_ROP | DDBLT_DDFX | DDBLT_WAIT, &fx));
    }
    if ((caps.dwCaps & DDCAPS_BLTSTRETCH) && (caps.dwCaps & DDCAPS_COLORKEY)) {
        // The image enlarged over a plain square: the keyed disc lets the square show.
        fx = DDBLTFX{};
        fx.dwFillColor = 0x7bef; // grey at 16 bpp
        // The background is 104 x 104, 4 pixels wider on every side than the 96 x 96 keyed stretch
        // drawn over it.
        RECTL background{688, 12, 792, 116};
        step("keyed stretch background", ddraw.Blt(back, &background, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx));
        fx = DDBLTFX{};
        fx.dwROP = SRCCOPY;
        // Low and high keys are the same value, so exactly that one colour is transparent.
        fx.ddckSrcColorkey = {key, key};
        RECTL rt{692, 16, 788, 112};
        step("keyed stretch", ddraw.Blt(back, &rt, image, &whole, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE | DDBLT_WAIT, &fx));
    }
    // Boards of other families, or any earlier failure, end here.
    if (board.Profile().family != kFamilyVovezozi || r != DD_OK)
        return r;
    // A 32-bit texture (the screen is at 16 bpp) filled with rectangles by the chip, then shown
    // by the processor, converted to the screen's 5-6-5.
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = 0x1000;
    desc.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000};
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    desc.dwWidth = desc.dwHeight = 64;
    std::vector<DDSurface*> texture;
    step("32-bit texture", ddraw.CreateSurface(desc, texture));
    if (r != DD_OK)
        return r;
    const struct {
        RECTL rect;
        uint32_t argb;
    } fills[] = {{{0, 0, 64, 64}, 0xff203050}, {{5, 2, 43, 30}, 0xffe0c020}, {{21, 17, 61, 59}, 0xff30c0e0}, {{9, 41, 15, 62}, 0xffe03060}};
    for (const auto& f : fills) {
        fx = DDBLTFX{};
        fx.dwFillColor = f.argb;
        RECTL rect = f.rect;
        // Fills are applied in array order, so later rectangles cover earlier ones; the first
        // covers the whole 64 x 64 texture.
        step("texture fill", ddraw.Blt(texture[0], &rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx));
    }
    uint32_t from = 0, to = 0;
    // Lock stores each surface's address in from and to, which the copy below uses as bus
    // addresses.
    step("texture lock", ddraw.Lock(texture[0], nullptr, DDLOCK_WAIT, &from));
    step("back buffer lock", ddraw.Lock(back, nullptr, DDLOCK_WAIT, &to));
    if (r != DD_OK)
        return r;
    Bus& bus = board.GetBus();
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t argb = bus.Read32(from + y * uint32_t(texture[0]->gbl.lPitch) + x * 4);
            // Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha: 0xffe0c020
            // becomes 0xe000 | 0x600 | 0x4 = 0xe604.
            const uint32_t rgb = ((argb >> 8) & 0xf800) | ((argb >> 5) & 0x7e0) | ((argb >> 3) & 0x1f);
            // The copy lands at x 648-711, y 128-191 of the back buffer, at 2 bytes a pixel.
            bus.Write16(to + (128 + y) * uint32_t(back->gbl.lPitch) + (648 + x) * 2, uint16_t(rgb));
        }
    return r;
}
