// Textured triangles of about 50 and about 1000 pixels on a 640 x 480 1:5:5:5 screen: a 64 x 64
// A8R8G8B8 texture, bilinear, repeating, modulated by Gouraud colour, vertex fog toward a fog
// colour and source-alpha blending over the screen, drawn in the same run by
//   - the chip model, fed by DMA the host set-up's register groups prepared before timing;
//   - OSMesa, single-threaded, with the same texture, filter, fog and blend.
// Then set-ups per second: the same small triangles through the setup unit's banks and
// DrawTriangle, beside the host set-up transcription computing its register groups each pass.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/osmesa_target.h"
#include "bench/ratio.h"
#include "platform/board/board.h"
#include "platform/board/tests/host_setup.h"

using namespace board;
using drawing::Vertex;

namespace {

// The screen every benchmark here draws on; MakeTriangles keeps its triangles within it.
constexpr int kWidth = 640, kHeight = 480;
// Triangles per pass; Rates multiplies each timed iteration by this count for triangles/s and
// setups/s.
constexpr uint32_t kTriangles = 200;
constexpr uint32_t kCodes = 5 | (3 << 3); // 512 + 128 pixels
// TexelBase is sent this offset divided by 4, 0x80000, while the constructor copies the texels to
// this byte offset from the frame buffer's start.
constexpr uint32_t kTexelByte = 0x200000; // the texture at 2 MB
// Side of the square texture: 64 x 64 texels of 4 bytes, 16384 bytes in both the chip's copy and
// OSMesa's.
constexpr int kTexSize = 64;

struct Triangle {
    Vertex v[3];
};

// Builds kTriangles equilateral triangles of about `area` pixels, each with its vertices one
// circumradius from a random centre at a random rotation. The seed depends only on `area`, so the
// chip and OSMesa get the same triangles for the same argument.
std::vector<Triangle> MakeTriangles(int area)
{
    std::mt19937 rng{uint32_t(area) + 7};
    std::uniform_real_distribution<float> unit(0, 1);
    // Centres stay at least `size` from every edge. For area 50 size is 10 and the radius about
    // 6.2; for 1000 size is about 44.7 and the radius about 27.8. Every vertex therefore lands on
    // screen.
    const float size = std::sqrt(2.0f * float(area));
    std::vector<Triangle> out;
    while (out.size() < kTriangles) {
        const float cx = size + unit(rng) * (kWidth - 2 * size), cy = size + unit(rng) * (kHeight - 2 * size);
        const float angle = unit(rng) * 6.2831853f;
        // The side of an equilateral triangle of area A is sqrt(4A / sqrt 3), and its circumradius
        // is side / sqrt 3.
        const float radius = std::sqrt(4.0f * float(area) / std::sqrt(3.0f)) / std::sqrt(3.0f);
        // s0 and t0 are in texels, so each triangle starts at a random place in the texture.
        const float s0 = unit(rng) * kTexSize, t0 = unit(rng) * kTexSize;
        Triangle t;
        for (int i = 0; i < 3; ++i) {
            const float a = angle + float(i) * 2.0943951f;
            const float x = cx + radius * std::cos(a), y = cy + radius * std::sin(a);
            // Colour channels run 0 to 255, alpha 64 to 255 and fog 0.3 to 1. Texture coordinates
            // move 0.8 texel per pixel from the centre's s0, t0.
            t.v[i] = {x, y, 0, unit(rng) * 255, unit(rng) * 255, unit(rng) * 255, 64 + unit(rng) * 191, 0.3f + 0.7f * unit(rng),
                      s0 + (x - cx) * 0.8f, t0 + (y - cy) * 0.8f};
        }
        out.push_back(t);
    }
    return out;
}

// Packs an opaque A8R8G8B8 texel: red s*4, green t*4, blue (s xor t)*4. Example: s 3, t 5 gives
// 0xff0c1418. With s and t below 64 no channel exceeds 252.
uint32_t Texel(int s, int t) { return uint32_t(0xff000000u | (s * 4) << 16 | (t * 4) << 8 | ((s ^ t) * 4 & 255)); }

// The pixel count is measured once per benchmark, outside timing, and scaled by the iteration
// count like the triangles.
void Rates(benchmark::State& state, uint64_t pixels)
{
    state.counters["triangles/s"] = benchmark::Counter(double(state.iterations()) * kTriangles, benchmark::Counter::kIsRate);
    state.counters["Mpixels/s"] = benchmark::Counter(double(state.iterations()) * double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

// A booted board with the fixed drawing context and the texture already in video memory, shared by
// every chip-side benchmark. `ok` is false when Boot fails, and then nothing else is set up.
struct Machine {
    win32::Clock clock;
    Board board{*FindBoardProfile("vovezozi2-pci"), clock};
    bool ok = false;

    Machine()
    {
        ok = board.Boot({kWidth, kHeight, kPixel16, true});
        if (!ok)
            return;
        // FogColourValue holds the same three bytes as fogColour in BM_OSMesa, so both renderers
        // fog toward one colour.
        const std::pair<uint32_t, uint32_t> context[] = {
            {DestWriteControl, 1}, {PixelWriteMask, 0xffffffff}, {TargetPixelOffset, 0}, {DestWindowBase, 0},
            {TargetPixelSize, 1}, {SourceReadControl, kCodes}, {ScissorControl, 2},
            {TargetExtent, uint32_t(kHeight) << 16 | kWidth}, {DitherControl, 0x405}, {LogicOpControl, 0},
            {ShadingControl, 3}, {WindowControl, 0}, {DepthTestControl, 0}, {DepthWriteControl, 0},
            {FogControl, 1}, {FogColourValue, 0x00806040}, {BlendControl, 1 | 4 << 1 | 5 << 5 | 1 << 8},
            {TextureAddressControl, 1}, {TexelBase, kTexelByte / 4}, {TexelLayout, 2u << 19 | 2u},
            {TexelFormat, 0}, {TexelReadControl, 1 | 1 << 1 | 1 << 3 | 6 << 9 | 6 << 13 | 1 << 17},
            {TexelBlendControl, 1}, {TexelLutEnable, 0}};
        Send(context);
        // The texture is written straight into the frame buffer through the bus, not through the
        // FIFO, row by row with t as the row.
        std::span<uint8_t> tex = board.GetBus().Span(MemoryMap::kFrameBuffer + kTexelByte, kTexSize * kTexSize * 4);
        for (int t = 0; t < kTexSize; ++t)
            for (int s = 0; s < kTexSize; ++s) {
                const uint32_t v = Texel(s, t);
                std::memcpy(&tex[size_t(t * kTexSize + s) * 4], &v, 4);
            }
    }
    // Each pair becomes two FIFO writes, tag first and value second. The order matters, since the
    // chip reads them as tag, value.
    template <typename Pairs> void Send(const Pairs& pairs)
    {
        for (auto [tag, value] : pairs) {
            board.GetBus().Write32(MemoryMap::kRegisters + FifoPort, tag);
            board.GetBus().Write32(MemoryMap::kRegisters + FifoPort, value);
        }
    }
    // One DMA transfer of the words at the start of DMA buffer 0.
    void Run(const std::vector<uint32_t>& stream)
    {
        const SharedInfo& si = board.Info();
        Bus& bus = board.GetBus();
        // The count is in words, not bytes, and is written after the address.
        bus.Write32(MemoryMap::kRegisters + DmaAddress, si.DmaBufferPhysical[0]);
        bus.Write32(MemoryMap::kRegisters + DmaCount, uint32_t(stream.size()));
    }
    // Copies the stream into DMA buffer 0 through its linear address, which Run then hands the
    // chip through its physical address. A stream of more than DmaBufferSize bytes is refused, for
    // example 1000 words needing 4000 bytes.
    bool Load(const std::vector<uint32_t>& stream)
    {
        const SharedInfo& si = board.Info();
        if (stream.size() * 4 > si.DmaBufferSize)
            return false;
        std::memcpy(board.GetBus().Span(si.DmaBufferLinear[0], uint32_t(stream.size() * 4)).data(), stream.data(), stream.size() * 4);
        return true;
    }
};

// The host set-up's register groups for every triangle, concatenated. Fog, alpha and texturing are
// on and depth is off, matching the context Machine sends.
std::vector<uint32_t> HostWords(const std::vector<Triangle>& triangles)
{
    drawing::SetupFlags flags;
    flags.fog = true;
    flags.alpha = true;
    flags.textured = true;
    std::vector<uint32_t> stream;
    for (const Triangle& t : triangles) {
        const auto words = drawing::TriangleWords(t.v[0], t.v[1], t.v[2], flags);
        stream.insert(stream.end(), words.begin(), words.end());
    }
    return stream;
}

// The stream is built and loaded before timing, so each timed pass is only the DMA transfer and
// the chip's drawing.
void BM_ChipModel(benchmark::State& state)
{
    const auto triangles = MakeTriangles(int(state.range(0)));
    Machine m;
    const std::vector<uint32_t> stream = HostWords(triangles);
    if (!m.ok || !m.Load(stream)) {
        state.SkipWithError("no board, or the stream does not fit one DMA buffer");
        return;
    }
    Chip& chip = m.board.GetChip();
    const uint64_t before = chip.PixelsWritten();
    // One untimed pass counts the pixels drawn and surfaces chip errors before the timed loop.
    m.Run(stream);
    const uint64_t pixels = chip.PixelsWritten() - before;
    if (!chip.Errors().empty())
        state.SkipWithError(chip.Errors().front().c_str());
    if (pixels == 0)
        state.SkipWithError("the chip drew nothing");
    for (auto _ : state)
        m.Run(stream);
    Rates(state, pixels);
}
BENCHMARK(BM_ChipModel)->Arg(50)->Arg(1000);

// OSMesa draws the same triangles, texture, filtering, fog and blend as the chip, but its pixel
// count comes from the chip.
void BM_OSMesa(benchmark::State& state)
{
    const auto triangles = MakeTriangles(int(state.range(0)));
    const bench::OsMesaTarget gl(kWidth, kHeight, 0);
    if (!gl.context) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    std::vector<uint32_t> texels(kTexSize * kTexSize);
    for (int t = 0; t < kTexSize; ++t)
        for (int s = 0; s < kTexSize; ++s) {
            const uint32_t v = Texel(s, t); // A8R8G8B8 to RGBA bytes
            // Swaps red and blue. On a little-endian host the word's bytes then lie in memory as
            // R, G, B, A for GL_RGBA with GL_UNSIGNED_BYTE. Example: 0xff0c1418 becomes
            // 0xff18140c.
            texels[size_t(t * kTexSize + s)] = (v >> 16 & 255) | (v & 0xff00) | (v & 255) << 16 | (v & 0xff000000u);
        }
    GLuint name;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTexSize, kTexSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Linear fog from coordinate 0 (none) to 1 (all fog colour): coordinate = 1 - f.
    const float fogColour[4] = {0x40 / 255.0f, 0x60 / 255.0f, 0x80 / 255.0f, 1};
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0);
    glFogf(GL_FOG_END, 1);
    glFogfv(GL_FOG_COLOR, fogColour);
    // Fog takes the per-vertex coordinates from the fog array instead of the fragment depth.
    glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
    std::vector<float> xyz, rgba, st, fog;
    for (const Triangle& t : triangles)
        for (const Vertex& v : t.v) {
            xyz.insert(xyz.end(), {v.x, v.y, 0});
            rgba.insert(rgba.end(), {v.r / 255, v.g / 255, v.b / 255, v.a / 255});
            // The vertices hold texel units; GL wants 1.0 per texture width, so s 96 becomes 1.5
            // and repeats.
            st.insert(st.end(), {v.s / kTexSize, v.t / kTexSize});
            // With linear fog from 0 to 1 the factor is 1 minus the coordinate, which equals
            // v.fog. Example: v.fog 0.3 gives coordinate 0.7, so the pixel is 30% its colour and
            // 70% fog colour.
            fog.push_back(1 - v.fog);
        }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_FOG_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, xyz.data());
    glColorPointer(4, GL_FLOAT, 0, rgba.data());
    glTexCoordPointer(2, GL_FLOAT, 0, st.data());
    glFogCoordPointer(GL_FLOAT, 0, fog.data());
    // The chip's count of covered pixels, for the pixel rate.
    Machine m;
    const std::vector<uint32_t> stream = HostWords(triangles);
    // Stays 0 when the board cannot boot or the stream does not fit, and Mpixels/s then reads 0.
    uint64_t pixels = 0;
    if (m.ok && m.Load(stream)) {
        const uint64_t before = m.board.GetChip().PixelsWritten();
        m.Run(stream);
        pixels = m.board.GetChip().PixelsWritten() - before;
    }
    for (auto _ : state) {
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(3 * triangles.size()));
        // Waits until the drawing is done, so each iteration times the whole pass rather than
        // queued commands.
        glFinish();
    }
    Rates(state, pixels);
    glDeleteTextures(1, &name);
}
BENCHMARK(BM_OSMesa)->Arg(50)->Arg(1000);

// --- set-ups: the setup unit beside the host transcription -------------------------------------

uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }

// Bank writes and DrawTriangle for every triangle: grouped writes of S, T, Q, fog, X, Y, Z and the
// packed colour, as the VOVEZOZI 2 members send them.
std::vector<uint32_t> BankWords(const std::vector<Triangle>& triangles)
{
    std::vector<uint32_t> stream;
    for (const Triangle& t : triangles) {
        for (uint32_t k = 0; k < 3; ++k) {
            const Vertex& v = t.v[k];
            // Channels are truncated from float to integer and packed alpha, red, green, blue from
            // the top byte down.
            const uint32_t colour = uint32_t(v.a) << 24 | uint32_t(v.r) << 16 | uint32_t(v.g) << 8 | uint32_t(v.b);
            // The three vertices' banks lie 16 registers apart; Q is always 1.
            drawing::Group(stream, FloatVertexBank0 + 16 * k, 0x5e07,
                           {F(v.s / 2048.0f), F(v.t / 2048.0f), F(1.0f), F(v.fog), F(v.x), F(v.y), F(v.z), colour});
        }
        // One DrawTriangle follows each triangle's three bank groups.
        stream.insert(stream.end(), {DrawTriangle, 0x16040});
    }
    return stream;
}

// Only the chip's setup unit does per-triangle work: the bank stream is built once, run untimed to
// check errors, then replayed.
void BM_SetupUnit(benchmark::State& state)
{
    const auto triangles = MakeTriangles(int(state.range(0)));
    Machine m;
    const std::vector<uint32_t> stream = BankWords(triangles);
    if (!m.ok || !m.Load(stream)) {
        state.SkipWithError("no board, or the stream does not fit one DMA buffer");
        return;
    }
    m.Run(stream);
    if (!m.board.GetChip().Errors().empty())
        state.SkipWithError(m.board.GetChip().Errors().front().c_str());
    for (auto _ : state)
        m.Run(stream);
    state.counters["setups/s"] = benchmark::Counter(double(state.iterations()) * kTriangles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SetupUnit)->Arg(50);

// The host transcription sets every triangle up on each pass, then the chip draws its groups.
void BM_HostSetUp(benchmark::State& state)
{
    const auto triangles = MakeTriangles(int(state.range(0)));
    Machine m;
    if (!m.ok) {
        state.SkipWithError("no board");
        return;
    }
    for (auto _ : state) {
        // The register groups are recomputed inside the timed loop, so each pass includes the host
        // set-up, the copy into the DMA buffer and the chip's drawing.
        const std::vector<uint32_t> stream = HostWords(triangles);
        if (!m.Load(stream)) {
            state.SkipWithError("the stream does not fit one DMA buffer");
            return;
        }
        m.Run(stream);
    }
    state.counters["setups/s"] = benchmark::Counter(double(state.iterations()) * kTriangles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HostSetUp)->Arg(50);

} // namespace

int main(int argc, char** argv)
{
    // Each entry names a ratio, the benchmark over it, the benchmark under it and the counter
    // compared between the two.
    return bench::RunWithRatios(argc, argv,
                                {{"textured-50-vs-osmesa", "BM_ChipModel/50", "BM_OSMesa/50", "triangles/s", 1.0},
                                 {"textured-1000-vs-osmesa", "BM_ChipModel/1000", "BM_OSMesa/1000", "triangles/s", 1.0},
                                 {"drawtriangle-vs-host-setup", "BM_SetupUnit/50", "BM_HostSetUp/50", "setups/s", 0}});
}
