// Blit requests as applications make them, through the DirectDraw stand-in with the board's
// memory holding noise: whatever the request, no byte outside the destination surface may
// change, nor, on a linear surface, outside the clipped rectangle. The board and desktop depth
// come from ARVN_FUZZ_BOARD ("vovezozi:16" by default; scripts/fuzz.sh runs several), since
// booting a board costs more than a run of blits.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ddraw/src/entries.h"
#include "platform/board/board.h"
#include "platform/board/ddraw_runtime.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"

using namespace board;

namespace {


DDPIXELFORMAT Rgb(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0)
{
    return {sizeof(DDPIXELFORMAT), DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0u), 0, bits, r, g, b, a};
}

// The surfaces every board is given: kinds and formats a blit can meet.
struct SurfaceSpec {
    uint32_t caps;
    uint32_t width, height;
    uint32_t bits; // 0: the desktop's format
    DDPIXELFORMAT format;
    bool linear; // rows of width × bytes at the pitch; otherwise any byte of the block may change
};
const SurfaceSpec kSurfaces[] = {
    {DDSCAPS_OFFSCREENPLAIN, 64, 32, 0, {}, true},
    {DDSCAPS_OFFSCREENPLAIN, 37, 19, 0, {}, true},
    {DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN, 64, 32, 0, {}, true},
    {DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN, 23, 41, 0, {}, true},
    {DDSCAPS_TEXTURE, 32, 32, 16, Rgb(16, 0xf800, 0x7e0, 0x1f), false},
    {DDSCAPS_TEXTURE, 33, 17, 16, Rgb(16, 0x7c00, 0x3e0, 0x1f, 0x8000), false},
    {DDSCAPS_TEXTURE, 16, 16, 32, Rgb(32, 0xff0000, 0xff00, 0xff, 0xff000000), false},
    {DDSCAPS_TEXTURE, 33, 33, 8, Rgb(8, 0xe0, 0x1c, 0x03), false},
    {DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, 32, 32, 16, Rgb(16, 0xf800, 0x7e0, 0x1f), true},
    {DDSCAPS_ZBUFFER, 64, 32, 16, {}, false},
};

constexpr uint32_t kNoiseBytes = 2u << 20;
// Sixteen stretches of a whole 640x480 screen, each pixel sampled by the texture unit at about
// a microsecond under coverage and both sanitizers, run far past a second: an input's drawing
// is cut at this many positions, a screen and a half (the blits' answers and every byte
// outside their destinations are still checked).
constexpr uint64_t kDrawingLimit = 1 << 19;

struct Surface {
    DDSurface* s = nullptr;
    uint32_t bytes = 0;
    bool linear = false;
};

[[noreturn]] void Fault(const std::string& what)
{
    std::fprintf(stderr, "blt_fuzz: %s\n", what.c_str());
    std::abort();
}

// One booted board with the driver open, its surfaces made, and its memory filled with noise.
struct World {
    World(const std::string& profileKey, uint32_t bits) : profile(profileKey)
    {
        win32::TheRegistry().Clear();
        win32::HKEY key{};
        win32::RegCreateKey(win32::HKEY_LOCAL_MACHINE, "SOFTWARE\\3Rozed\\DirectX", &key);
        win32::RegCloseKey(key);
        win32::ResetSimulatedMachine();
        win32::TheClock().Reset(0);
        const BoardProfile* found = FindBoardProfile(profile);
        if (!found || (bits != 8 && bits != 16 && bits != 32))
            Fault("ARVN_FUZZ_BOARD names no board and depth: " + profile + ":" + std::to_string(bits));
        board = std::make_unique<Board>(*found);
        if (!board->Boot({640, 480, bits == 8 ? kPixel8 : bits == 16 ? kPixel16 : kPixel32}))
            Fault("boot failed on " + profile);
        win32::TheClock().AdvanceMillis(30);
        module = win32::LoadLibrary("ARVN32.DLL");
        runtime = std::make_unique<DirectDrawRuntime>(*board);
        if (runtime->Open() != DD_OK)
            Fault("the driver did not open");
        const uint32_t desktopBytes = bits / 8;
        std::vector<DDSurface*> chain;
        DDSURFACEDESC flip{};
        flip.dwSize = sizeof flip;
        flip.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        flip.dwBackBufferCount = 1;
        if (runtime->CreateSurface(flip, chain) == DD_OK)
            for (DDSurface* s : chain)
                surfaces.push_back({s, desktopBytes, true});
        for (const SurfaceSpec& spec : kSurfaces) {
            DDSURFACEDESC d{};
            d.dwSize = sizeof d;
            d.ddsCaps.dwCaps = spec.caps;
            d.dwWidth = spec.width;
            d.dwHeight = spec.height;
            if (spec.caps & DDSCAPS_ZBUFFER) {
                d.dwFlags = 0x40;
                d.dwZBufferBitDepth = spec.bits;
            } else if (spec.bits) {
                d.dwFlags = 0x1000;
                d.ddpfPixelFormat = spec.format;
            }
            std::vector<DDSurface*> out;
            if (runtime->CreateSurface(d, out) == DD_OK && !out.empty())
                surfaces.push_back({out.front(), spec.bits ? spec.bits / 8 : desktopBytes, spec.linear});
        }
        // Noise where the surfaces are (the start of each of the board's memories) and in the
        // system-memory surfaces; the driver's own records and command buffers in shared memory
        // keep their contents. Changes are looked for everywhere.
        uint64_t x = 0x9e3779b97f4a7c15ull;
        auto noise = [&x](std::span<uint8_t> bytes) {
            for (size_t i = 0; i < bytes.size(); i += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                std::memcpy(bytes.data() + i, &x, std::min<size_t>(8, bytes.size() - i));
            }
        };
        Bus& bus = board->GetBus();
        for (const Region& r : bus.Regions()) {
            if (r.alias || (r.kind != RegionKind::FrameBuffer && r.kind != RegionKind::LocalBuffer && r.kind != RegionKind::AgpMemory))
                continue;
            noise({r.Bytes(), std::min(r.size, kNoiseBytes)});
            kept.push_back({r.base, {r.Bytes(), r.Bytes() + r.size}});
        }
        for (const Surface& s : surfaces)
            if (s.s->memory == SurfaceMemory::System) {
                auto bytes = bus.Span(s.s->gbl.fpVidMem, uint32_t(s.s->gbl.lPitch) * s.s->gbl.wHeight);
                noise(bytes);
                kept.push_back({s.s->gbl.fpVidMem, {bytes.begin(), bytes.end()}});
            }
    }

    // Every byte that changed must lie in `allowed` (rows of the destination); the kept copy
    // then takes the new bytes.
    void Check(const Surface& dest, RECTL clip, const std::string& what)
    {
        const BusAddr base = dest.s->gbl.fpVidMem;
        const uint32_t pitch = uint32_t(dest.s->gbl.lPitch);
        const uint32_t rows = dest.s->gbl.wHeight, rowBytes = dest.s->gbl.wWidth * dest.bytes;
        auto allowed = [&](BusAddr a) {
            if (a < base)
                return false;
            const uint64_t offset = a - base;
            if (!dest.linear)
                return offset < uint64_t(pitch) * rows;
            const uint64_t y = offset / pitch, column = offset % pitch;
            return y < rows && int64_t(y) >= clip.top && int64_t(y) < clip.bottom &&
                   column >= uint64_t(clip.left) * dest.bytes && column < uint64_t(clip.right) * dest.bytes && column < rowBytes;
        };
        for (auto& [start, bytes] : kept) {
            const uint8_t* now = board->GetBus().Span(start, uint32_t(bytes.size())).data();
            if (std::memcmp(now, bytes.data(), bytes.size()) == 0)
                continue;
            for (uint32_t i = 0; i < bytes.size(); ++i) {
                // Whole equal blocks are passed over at memcmp speed.
                if (i % 4096 == 0 && bytes.size() - i >= 4096 && std::memcmp(now + i, bytes.data() + i, 4096) == 0) {
                    i += 4095;
                    continue;
                }
                if (now[i] == bytes[i])
                    continue;
                if (!allowed(start + i)) {
                    char where[160];
                    std::snprintf(where, sizeof where, "%s: byte at 0x%llx changed; destination at 0x%llx, pitch %u, %ux%u",
                                  profile.c_str(), static_cast<unsigned long long>(start + i),
                                  static_cast<unsigned long long>(base), pitch, dest.s->gbl.wWidth, rows);
                    Fault(std::string(where) + " after " + what);
                }
                bytes[i] = now[i];
            }
        }
    }

    std::string profile;
    std::unique_ptr<Board> board;
    win32::HMODULE module = 0;
    std::unique_ptr<DirectDrawRuntime> runtime;
    std::vector<Surface> surfaces;
    std::vector<std::pair<BusAddr, std::vector<uint8_t>>> kept; // memory as it should be now
};

// Kept for the whole run and never destroyed: at exit the loader's globals may already be gone.
World* world = nullptr;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() { return uint32_t(Byte()) | uint32_t(Byte()) << 8 | uint32_t(Byte()) << 16 | uint32_t(Byte()) << 24; }
    // Mostly small coordinates near the surfaces, sometimes anything at all.
    int32_t Coordinate()
    {
        const uint8_t b = Byte();
        return b < 0xf0 ? int32_t(b) - 40 : int32_t(Word());
    }
};

const uint32_t kFlagChoices[] = {DDBLT_COLORFILL, DDBLT_ROP, DDBLT_ROP | DDBLT_DDFX, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE,
                                 DDBLT_DEPTHFILL, DDBLT_ROP | DDBLT_DDFX | DDBLT_KEYSRCOVERRIDE};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterArvn32Module();
    const char* chosen = std::getenv("ARVN_FUZZ_BOARD");
    const std::string board = chosen ? chosen : "vovezozi:16";
    const size_t colon = board.find(':');
    world = new World(board.substr(0, colon), colon == std::string::npos ? 16u : uint32_t(std::atoi(board.c_str() + colon + 1)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    World& w = *world;
    if (w.surfaces.empty())
        return 0;
    Chip& chip = w.board->GetChip();
    chip.ClearErrors();
    chip.LimitDrawing(kDrawingLimit);
    for (int blits = 0; in.More() && blits < 16; ++blits) {
        const Surface& dest = w.surfaces[in.Byte() % w.surfaces.size()];
        const Surface& source = w.surfaces[in.Byte() % w.surfaces.size()];
        const uint8_t shape = in.Byte();
        uint32_t flags = kFlagChoices[shape % std::size(kFlagChoices)] | DDBLT_WAIT;
        if (shape & 0x80)
            flags ^= in.Word();
        RECTL rd{}, rs{};
        const bool wholeDest = shape & 0x10, wholeSource = shape & 0x20;
        if (!wholeDest)
            rd = {in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate()};
        if (!wholeSource)
            rs = {in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate()};
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwROP = (shape & 0x40) ? in.Word() : SRCCOPY;
        fx.dwDDFX = in.Byte() & 7;
        fx.dwFillColor = in.Word();
        fx.ddckSrcColorkey = {fx.dwFillColor, fx.dwFillColor};
        const bool fill = flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL);
        const HRESULT r = w.runtime->Blt(dest.s, wholeDest ? nullptr : &rd, fill ? nullptr : source.s,
                                         wholeSource || fill ? nullptr : &rs, flags, &fx);
        // Queued work (DMA buffers waiting for the chip) lands before memory is looked at: a
        // lock waits for every blit into its surface, and any surface will do for the chip.
        uint32_t address = 0;
        w.runtime->Lock(w.surfaces.front().s, nullptr, DDLOCK_WAIT, &address);
        RECTL clip{0, 0, int32_t(dest.s->gbl.wWidth), int32_t(dest.s->gbl.wHeight)};
        if (!wholeDest) {
            clip.left = std::max(clip.left, rd.left);
            clip.top = std::max(clip.top, rd.top);
            clip.right = std::min(clip.right, rd.right);
            clip.bottom = std::min(clip.bottom, rd.bottom);
        }
        char what[160];
        std::snprintf(what, sizeof what, "blit %d (flags 0x%x, answer 0x%x, rect %d,%d,%d,%d)", blits, flags, uint32_t(r), rd.left,
                      rd.top, rd.right, rd.bottom);
        w.Check(dest, clip, what);
    }
    return 0;
}
