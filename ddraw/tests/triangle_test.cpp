// Direct3D triangles drawn through RenderState32 and RenderPrimitive on the boards without a setup
// unit, checked pixel by pixel against what the vertices describe under the chip's documented walk:
// row Y shows the triangle's cross-section at y = Y + 1 (the walk starts on the line above the
// bottom vertex), from round(left) up to round(right), with colour and depth from the planes
// through the vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ddraw/src/renderstate.h"
#include "ddraw/src/ruziz_tri.h"
#include "ddraw/tests/d3d_fixture.h"

namespace {

using namespace board;

// A display mode the tests run under, with the bytes one pixel takes in it; `bytes` sets the
// stride for every pixel read and fill, and picks the 5-bit or 8-bit channel path in Stored and
// Narrow.
struct Screen {
    const char* name;
    board::DisplayMode mode;
    uint32_t bytes; // a pixel
};
const Screen k1555{"16 bpp 1:5:5:5", {640, 480, board::kPixel16, true}, 2};
const Screen k8888{"32 bpp", {640, 480, board::kPixel32}, 4};
const Screen kScreens[] = {k1555, k8888};

// One board of each family whose triangles the host sets up; the routines' own test runs on all.
const char* const kHostProfiles[] = {"vovezozi", "ruziz500tx"};
// Every host profile; only the eight-routine test loops over this list, while the other tests keep
// to kHostProfiles.
const char* const kAllHostProfiles[] = {"vovezozi", "ruziz300sx", "ruziz500tx", "ruzizmx"};
// Where the target moving is checked: the host boards and their twins with a Delta.
const char* const kTargetProfiles[] = {"vovezozi", "ruziz500tx", "vovezozi-delta", "ruziz500tx-delta"};

// A vertex: position, depth 0..1, colour and specular 0xAARRGGBB (the specular's top byte is fog).
struct Vtx {
    // x and y are screen positions before snapping; z is scaled by 65535 wherever a test compares
    // depth words.
    float x, y, z;
    uint32_t color, specular;
};

using States = std::vector<D3DSTATE>;

// 64x64 target and Z buffer on `screen`, a context in DMA or FIFO mode, buffers for instructions.
struct TriangleMachine : D3DMachine {
    // `fifo` adds the NoDMA option, so each test can run the same draw once through the DMA path
    // and once through the FIFO path.
    TriangleMachine(const char* profile, const Screen& screen, bool fifo)
        : D3DMachine(profile, fifo ? Options{{"Direct3DHAL.NoDMA", "1"}} : Options{}, screen.mode),
          bytes(screen.bytes)
    {
        // The handle from Create is the default context for Set, Draw and FlushAndClearTrace; Draw
        // sends to another handle only when it is given a non-zero one.
        handle = Create();
        exeBuf = d3d->CreateExecuteBuffer(kExeBytes);
        tlBuf = d3d->CreateExecuteBuffer(kVertices * sizeof(D3DTLVERTEX));
        EXPECT_TRUE(exeBuf && tlBuf);
        // A black target lets Drawn and ExpectTriangle treat any non-zero pixel as drawn.
        FillTarget(0);
        // 0xFFFF is the farthest depth, so LESSEQUAL and LESS pass on the first triangle drawn.
        FillDepth(0xFFFF);
        // Culling off, dithering off, specular off unless a test says otherwise.
        Set({{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},
             {D3DRENDERSTATE_DITHERENABLE, 0},
             {D3DRENDERSTATE_SPECULARENABLE, 0}});
        // Writes and FormatTrace read this trace; without it every register-count check would see
        // zero.
        TheChip().SetTraceEnabled(true);
    }
    // The TL buffer holds 64 vertices (indices 0..63), so an index of 64 lies one past its end;
    // the refused-instruction test uses exactly that.
    static constexpr uint32_t kExeBytes = 4096, kVertices = 64;
    // ASSERT needs a void function, so a refused state block stops the calling test here.
    void Set(const States& states) { ASSERT_EQ(d3d->RenderState(handle, states), DD_OK); }
    RenderContext* Ctx() { return ContextOfHandle(handle); }

    // One triangle instruction over `v` with records `tris` (three indices each) at `offset` in
    // the execute buffer, in a scene.
    HRESULT Draw(const std::vector<Vtx>& v, const std::vector<uint16_t>& tris, uint8_t opcode = D3DOP_TRIANGLE,
                 uint32_t offset = 0, uint32_t contextHandle = 0)
    {
        // Each Vtx becomes a D3DTLVERTEX with rhw 1 and texture coordinates 0.
        std::vector<D3DTLVERTEX> tl;
        for (const Vtx& x : v)
            tl.push_back({x.x, x.y, x.z, 1.0f, x.color, x.specular, 0, 0});
        std::memcpy(d.runtime->SurfaceBytes(*tlBuf).data(), tl.data(), tl.size() * sizeof tl[0]);
        std::vector<uint16_t> records;
        // Indices are taken three at a time and a trailing one or two are dropped; each record is
        // four 16-bit words: the three indices and a zero.
        for (size_t i = 0; i + 2 < tris.size(); i += 3)
            records.insert(records.end(), {tris[i], tris[i + 1], tris[i + 2], 0});
        const std::span<uint8_t> exe = d.runtime->SurfaceBytes(*exeBuf);
        // The copy is cut at the buffer's end. With offset kExeBytes - 8 and two records (16
        // bytes), only the first 8 bytes (one record) land, while the instruction still claims
        // two.
        std::memcpy(exe.data() + offset, records.data(), std::min<size_t>(records.size() * 2, exe.size() - offset));
        EXPECT_EQ(d3d->BeginScene(handle), DD_OK);
        // A contextHandle of 0 means this machine's own handle; the scene is always opened and
        // closed on the own handle, whichever handle RenderPrimitive gets.
        const HRESULT r = d3d->RenderPrimitive(contextHandle ? contextHandle : handle,
                                               {opcode, sizeof(D3DTRIANGLE), uint16_t(tris.size() / 3)}, exeBuf,
                                               offset, tlBuf, 0);
        EXPECT_EQ(d3d->EndScene(handle), DD_OK);
        return r;
    }
    // Sends what the context holds (DMA: state writes wait in the sub-buffer for a scene's end),
    // then forgets the trace.
    void FlushAndClearTrace()
    {
        // An empty scene is enough to push out pending state. Tests call this before counting
        // writes, so the counts cover only the draw that follows.
        EXPECT_EQ(d3d->BeginScene(handle), DD_OK);
        EXPECT_EQ(d3d->EndScene(handle), DD_OK);
        TheChip().ClearTrace();
    }
    D3DTLVERTEX Vertex(uint32_t i)
    {
        D3DTLVERTEX v;
        // Vertices are read back from the TL buffer itself, so a test sees any y the driver
        // rewrote there while drawing.
        std::memcpy(&v, d.runtime->SurfaceBytes(*tlBuf).data() + i * sizeof v, sizeof v);
        return v;
    }

    uint8_t* PixelAddress(int x, int y)
    {
        // Rows are lPitch bytes apart, not 64 x bytes.
        return d.runtime->SurfaceBytes(*target).data() + y * target->gbl.lPitch + x * bytes;
    }
    uint32_t Raw(int x, int y)
    {
        uint32_t v = 0;
        // Only `bytes` bytes are copied into a zeroed word, so a 16-bit pixel comes back in the
        // low half with the top half 0.
        std::memcpy(&v, PixelAddress(x, y), bytes);
        return v;
    }
    void FillTarget(uint32_t raw)
    {
        // Only the 64 x 64 corner the tests draw into is filled.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                std::memcpy(PixelAddress(x, y), &raw, bytes);
    }
    // Depth words: 16 bits in the frame buffer (VOVEZOZI), the top half of a local-buffer word
    // whose bottom half repeats it (RUZIZ).
    bool LocalBufferDepth() const { return zBuffer->gbl.lPitch == 256; }
    uint8_t* DepthAddress(int x, int y)
    {
        // 4 bytes a depth entry in the local buffer, 2 in the frame buffer; LocalBufferDepth
        // decides both the stride here and the width read in Depth.
        return d.runtime->SurfaceBytes(*zBuffer).data() + y * zBuffer->gbl.lPitch + x * (LocalBufferDepth() ? 4 : 2);
    }
    uint32_t Depth(int x, int y)
    {
        uint32_t v = 0;
        std::memcpy(&v, DepthAddress(x, y), LocalBufferDepth() ? 4 : 2);
        // The local-buffer word keeps depth in its top half, so it is shifted down; both layouts
        // return a 16-bit value.
        return LocalBufferDepth() ? v >> 16 : v;
    }
    void FillDepth(const std::function<uint32_t(int x)>& z)
    {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // In the local buffer the value is written into both halves, so Depth reads the
                // same number back whichever layout the board uses.
                const uint32_t v = LocalBufferDepth() ? z(x) << 16 | z(x) : z(x);
                std::memcpy(DepthAddress(x, y), &v, LocalBufferDepth() ? 4 : 2);
            }
    }
    void FillDepth(uint32_t z)
    {
        // A constant fill is the per-column fill with a lambda that ignores x.
        FillDepth([z](int) { return z; });
    }
    // Register writes of `tag` the chip received since the trace was cleared.
    uint32_t Writes(uint32_t tag)
    {
        uint32_t n = 0;
        for (const board::TraceEntry& e : TheChip().Trace())
            n += e.tag == tag;
        return n;
    }
    uint32_t Drawn()
    {
        uint32_t n = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                n += Raw(x, y) != 0;
        return n;
    }

    uint32_t bytes;
    uint32_t handle = 0;
    DDSurface* exeBuf = nullptr;
    DDSurface* tlBuf = nullptr;
};

// --- what the vertices describe ------------------------------------------------------------------

enum class Cover { Out, In, Edge };

// Under the default rounding mode 9.5 and 10.5 both go to 10 and 10.4 to 10; the snapping test
// relies on this.
double Snap(float y) { return std::nearbyint(double(y)); } // ties to even

// The triangle with its y on whole lines: coverage by the walk's rule and planes through the
// vertices, independent of the driver and the model.
struct Expected {
    // x stays fractional and y is snapped, so spans are exact in x but lie on whole lines.
    double x[3], y[3];

    explicit Expected(const Vtx (&v)[3])
    {
        for (int i = 0; i < 3; ++i)
            x[i] = v[i].x, y[i] = Snap(v[i].y);
    }
    // Pixel (X, Y): inside, outside, or within a hair of an edge where rounding decides.
    Cover At(int X, int Y) const
    {
        // Row Y is compared against line Y + 1, where the walk starts one line above the bottom
        // vertex.
        const double yy = Y + 1.0;
        // top is the smallest snapped y and bottom the largest; y grows downwards on the screen.
        const double top = std::min({y[0], y[1], y[2]}), bottom = std::max({y[0], y[1], y[2]});
        // Rows run from top to bottom - 1. For kGeneral, y snaps to 52, 30 and 6, so rows 6..51
        // are covered; row 5 meets yy = 6 = top and is out.
        if (yy <= top || yy > bottom)
            return Cover::Out;
        // lo and hi start past any screen x so the first edge crossing sets both.
        double lo = 1e30, hi = -1e30;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            // A horizontal edge adds its two end x only when it lies on the line itself; on any
            // other line it adds nothing.
            if (y[i] == y[j]) {
                if (yy == y[i])
                    lo = std::min({lo, x[i], x[j]}), hi = std::max({hi, x[i], x[j]});
            } else if (yy >= std::min(y[i], y[j]) && yy <= std::max(y[i], y[j])) {
                // Each edge reaching line yy adds its x there, so lo and hi end up as the left and
                // right ends of the cross-section.
                const double xe = x[i] + (x[j] - x[i]) * (yy - y[i]) / (y[j] - y[i]);
                lo = std::min(lo, xe), hi = std::max(hi, xe);
            }
        }
        // A pixel is judged by its centre X + 0.5. Centres within 0.01 of either end count as
        // Edge, where the chip's rounding may go either way.
        const double c = X + 0.5, eps = 0.01;
        if (std::fabs(c - lo) < eps || std::fabs(c - hi) < eps)
            return Cover::Edge;
        // The half-open test keeps centres right of lo up to hi. With lo 10.2 and hi 20.3, centres
        // 10.5..19.5 are in, so X runs 10..19.
        return lo < c && c <= hi ? Cover::In : Cover::Out;
    }
    // Gradients of the plane through (x, y, c) at the three vertices.
    void Gradient(const double (&c)[3], double* gx, double* gy) const
    {
        // det is twice the signed area; the two gradients below solve the plane c = c0 + gx(x -
        // x0) + gy(y - y0) through all three vertices by Cramer's rule.
        const double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        *gx = ((c[1] - c[0]) * (y[2] - y[0]) - (c[2] - c[0]) * (y[1] - y[0])) / det;
        *gy = ((x[1] - x[0]) * (c[2] - c[0]) - (x[2] - x[0]) * (c[1] - c[0])) / det;
    }
    // Whether line yy is walked right to left: the main edge, from the bottom vertex to the top
    // one, lies right of the other. Bottom and top as the set-up's three conditional swaps order
    // them, which decides between two vertices on one line.
    bool Leftwards(double yy) const
    {
        // These are the three conditional swaps the comment above describes: after them o[0] has
        // the largest y (bottom), o[2] the smallest (top) and o[1] the middle one.
        int o[3] = {0, 1, 2};
        if (y[o[1]] > y[o[0]])
            std::swap(o[0], o[1]);
        if (y[o[2]] > y[o[0]])
            std::swap(o[0], o[2]);
        if (y[o[1]] < y[o[2]])
            std::swap(o[1], o[2]);
        const int b = o[0], m = o[1], t = o[2];
        // x of the main edge (bottom to top) on line yy.
        const double main = x[b] + (x[t] - x[b]) * (yy - y[b]) / (y[t] - y[b]);
        // Below the middle vertex the other side is the bottom-to-middle edge; above it, the
        // middle-to-top edge, or x[m] itself when middle and top share a line.
        const double other = yy > y[m]     ? x[b] + (x[m] - x[b]) * (yy - y[b]) / (y[m] - y[b])
                             : y[m] == y[t] ? x[m]
                                            : x[m] + (x[t] - x[m]) * (yy - y[m]) / (y[t] - y[m]);
        return main > other;
    }
    // The range the chip's integer value of c may take at pixel (X, Y): the plane at (X, Y + 1),
    // give or take half a pixel's step (spans start at the rounded main edge) and truncated. A
    // span walked right to left starts its steps at its last pixel, one left of the main edge, so
    // its pixels take the values one pixel to their right.
    std::pair<int, int> Range(const double (&c)[3], int X, int Y, int top = 255) const
    {
        // The plane is rebuilt on every call, once a pixel and channel.
        double gx = 0, gy = 0;
        Gradient(c, &gx, &gy);
        // When the span is walked right to left, the value is taken one pixel to the right, as the
        // comment above describes.
        const double at = Leftwards(Y + 1.0) ? X + 1.0 : X;
        const double v = c[0] + gx * (at - x[0]) + gy * (Y + 1.0 - y[0]);
        // Tolerance: half a pixel's step in x, plus 0.05, plus 1e-4 of the value for depth-sized
        // numbers. With gx = 4 and v = 100.3 it is 2.06, so floor gives 98..102.
        const double tol = 0.5 * std::fabs(gx) + 0.05 + 1e-4 * std::fabs(v);
        // floor matches the chip's truncation; the clamp keeps colour within 0..top, where top is
        // 255 for colour, 256 for fog and 65535 for depth.
        auto clamp = [top](double t) { return int(std::clamp(std::floor(t), 0.0, double(top))); };
        return {clamp(v - tol), clamp(v + tol)};
    }
};

// Channel `shift` (16 red, 8 green, 0 blue) of a 0xAARRGGBB word.
int Byte(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// A pixel's red, green and blue as the target holds them: 5 bits at 16 bpp (1:5:5:5), 8 at 32.
int Stored(uint32_t raw, uint32_t bytes, int shift)
{
    // At 32 bpp the pixel is 0x00RRGGBB, so the channel is just its byte.
    if (bytes == 4)
        return Byte(raw, shift);
    // At 1:5:5:5, red sits at bit 10, green at bit 5 and blue at bit 0, five bits each.
    return int((raw >> (shift == 16 ? 10 : shift == 8 ? 5 : 0)) & 0x1F);
}
// An 8-bit channel as the target keeps it.
int Narrow(int c, uint32_t bytes) { return bytes == 4 ? c : c >> 3; }

// min(254, (d & 0xFE) + (s & 0xFE)) in each of red, green and blue.
uint32_t SpecularSum(uint32_t d, uint32_t s)
{
    // The colour's alpha passes through unchanged.
    uint32_t out = d & 0xFF000000;
    for (int shift : {16, 8, 0})
        out |= uint32_t(std::min(254, (Byte(d, shift) & 0xFE) + (Byte(s, shift) & 0xFE))) << shift;
    return out;
}

// Every 8-bit channel range of the pixels that one test expects: for each covered pixel, the
// inclusive range of each of red, green and blue before narrowing.
using ChannelRange = std::function<void(int X, int Y, int shift, int* lo, int* hi)>;

// Checks every pixel away from the edges: covered ones within their ranges, others untouched
// (`background`). Returns how many covered pixels were checked.
int ExpectTriangle(TriangleMachine& m, const Expected& e, const ChannelRange& range, uint32_t background = 0)
{
    // Every failure is counted, but only the first 8 are reported, so a wholly wrong triangle does
    // not flood the log.
    int checked = 0, failures = 0;
    for (int Y = 0; Y < 64; ++Y)
        for (int X = 0; X < 64; ++X) {
            const Cover c = e.At(X, Y);
            // Edge pixels are skipped completely: neither checked nor counted.
            if (c == Cover::Edge)
                continue;
            const uint32_t raw = m.Raw(X, Y);
            if (c == Cover::Out) {
                // An uncovered pixel must still hold `background`, which catches spans that run
                // long or rows drawn outside the triangle.
                if (raw != background && failures++ < 8)
                    ADD_FAILURE() << "pixel (" << X << ", " << Y << ") outside is 0x" << std::hex << raw;
                continue;
            }
            ++checked;
            for (int shift : {16, 8, 0}) {
                int lo = 0, hi = 0;
                range(X, Y, shift, &lo, &hi);
                const int got = Stored(raw, m.bytes, shift);
                // Both ends of the range are narrowed the same way as the stored pixel, so at 16
                // bpp 240..247 accepts the single value 30.
                if ((got < Narrow(lo, m.bytes) || got > Narrow(hi, m.bytes)) && failures++ < 8)
                    ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << shift << " is " << got
                                  << ", expected " << Narrow(lo, m.bytes) << " to " << Narrow(hi, m.bytes);
            }
        }
    return checked;
}

// The depth buffer under the covered pixels: the plane of z x 65535 through the vertices.
void ExpectDepth(TriangleMachine& m, const Expected& e, const Vtx (&v)[3])
{
    // z is multiplied in float before widening, so the plane goes through the same numbers the
    // depth test at draw time would use.
    const double z[3] = {double(v[0].z * 65535.0f), double(v[1].z * 65535.0f), double(v[2].z * 65535.0f)};
    int failures = 0;
    for (int Y = 0; Y < 64; ++Y)
        for (int X = 0; X < 64; ++X) {
            if (e.At(X, Y) != Cover::In)
                continue;
            // Range is called with top 65535, so the clamp covers the full 16-bit depth range.
            const auto [lo, hi] = e.Range(z, X, Y, 65535);
            const int got = int(m.Depth(X, Y));
            // One extra unit either way is allowed on top of Range's tolerance.
            if ((got < lo - 1 || got > hi + 1) && failures++ < 8)
                ADD_FAILURE() << "depth at (" << X << ", " << Y << ") is " << got << ", expected " << lo << " to " << hi;
        }
}

// (f x c + (256 - f) x fog + 128) >> 8 over the corners of the ranges of c and f.
void FogRange(std::pair<int, int> c, std::pair<int, int> f, int fog, int* lo, int* hi)
{
    *lo = 255, *hi = 0;
    // The blend is linear in f for fixed c and linear in c for fixed f, so its extremes over the
    // box lie at the four corners.
    for (int cc : {c.first, c.second})
        for (int ff : {f.first, f.second}) {
            // With f = 256 the output is the colour itself; with f = 0 it is the fog colour. For c
            // = 200, f = 128 and fog 0x40 = 64: (25600 + 8192 + 128) >> 8 = 132.
            const int out = (ff * cc + (256 - ff) * fog + 128) >> 8;
            *lo = std::min(*lo, out), *hi = std::max(*hi, out);
        }
}

std::string Describe(const char* profile, const Screen& s, bool fifo)
{
    // The profile, screen and transfer mode for SCOPED_TRACE, so a failure names the combination
    // that failed.
    return std::string(profile) + ", " + s.name + (fifo ? ", FIFO" : ", DMA");
}

// --- the untextured routines -----------------------------------------------------------------------

// A general triangle (y 52, 30, 6): its bottom vertex saturates red with the specular colour.
const Vtx kGeneral[3] = {{8.3f, 52.2f, 0.25f, 0xFFF01040, 0x40301020},
                         {57.6f, 30.0f, 0.75f, 0x8020E060, 0xC0100808},
                         {30.1f, 5.8f, 0.5f, 0x20605090, 0xFF080810}};

// One of the eight untextured routines and the state that should select it: depth on or off,
// Gouraud or flat shading, fog on or off.
struct Member {
    const char* routine;
    bool depth, gouraud, fog;
};
const Member kMembers[] = {
    {"Ruziz_Tri_XY_FLAT", false, false, false},  {"Ruziz_Tri_XY_FLAT_F", false, false, true},
    {"Ruziz_Tri_XY_RGB", false, true, false},    {"Ruziz_Tri_XY_RGBF", false, true, true},
    {"Ruziz_Tri_XYZ_FLAT", true, false, false},  {"Ruziz_Tri_XYZ_FLAT_F", true, false, true},
    {"Ruziz_Tri_XYZ_RGB", true, true, false},    {"Ruziz_Tri_XYZ_RGBF", true, true, true},
};

TEST(HostTriangles, TheEightUntexturedRoutinesDrawWhatTheVerticesDescribe)
{
    // The fog colour's bytes are 0x20, 0x40 and 0x80; FogRange blends towards these.
    const uint32_t fogColour = 0x00204080;
    for (const char* profile : kAllHostProfiles)
        for (const Screen& screen : kScreens)
            for (bool fifo : {false, true})
                for (const Member& member : kMembers) {
                    // Four profiles, two screens, two transfer modes and eight routines give 128
                    // fresh machines, so no state carries from one case to the next.
                    SCOPED_TRACE(Describe(profile, screen, fifo) + ", " + member.routine);
                    TriangleMachine m(profile, screen, fifo);
                    // Specular is always on here, so every vertex colour is SpecularSum of colour
                    // and specular, as computed below.
                    m.Set({{D3DRENDERSTATE_SHADEMODE, member.gouraud ? D3DSHADE_GOURAUD : D3DSHADE_FLAT},
                           {D3DRENDERSTATE_ZENABLE, member.depth},
                           {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
                           {D3DRENDERSTATE_ZWRITEENABLE, 1},
                           {D3DRENDERSTATE_FOGENABLE, member.fog},
                           {D3DRENDERSTATE_FOGCOLOR, fogColour},
                           {D3DRENDERSTATE_SPECULARENABLE, 1}});
                    ASSERT_EQ(m.Draw({kGeneral[0], kGeneral[1], kGeneral[2]}, {0, 1, 2}), DD_OK);
                    // Checks that the states chose the routine; the pixel checks below then test
                    // that routine.
                    EXPECT_STREQ(RoutineName(m.Ctx()->TriangleRoutine), member.routine);

                    const Expected e(kGeneral);
                    uint32_t colour[3];
                    // SpecularSum stands in for the colour the vertices carry once specular is
                    // added.
                    for (int i = 0; i < 3; ++i)
                        colour[i] = SpecularSum(kGeneral[i].color, kGeneral[i].specular);
                    // Block fills (XY FLAT) take no fog.
                    const bool fogged = member.fog && (member.depth || member.gouraud);
                    // The fog factors come from the specular's top byte: 0x40, 0xC0 and 0xFF at
                    // the three vertices.
                    const double fog[3] = {double(kGeneral[0].specular >> 24), double(kGeneral[1].specular >> 24),
                                           double(kGeneral[2].specular >> 24)};
                    const int checked = ExpectTriangle(m, e, [&](int X, int Y, int shift, int* lo, int* hi) {
                        std::pair<int, int> c;
                        if (member.gouraud) {
                            const double v[3] = {double(Byte(colour[0], shift)), double(Byte(colour[1], shift)),
                                                 double(Byte(colour[2], shift))};
                            // Gouraud: each channel follows the plane through the three summed
                            // colours, within Range's tolerance.
                            c = e.Range(v, X, Y);
                        } else {
                            c = {Byte(colour[0], shift), Byte(colour[0], shift)}; // the leading vertex's
                        }
                        if (!fogged) {
                            *lo = c.first, *hi = c.second;
                            return;
                        }
                        // Fog is interpolated on its own plane, clamped to 0..256, and blended
                        // with the fog colour over the corners of both ranges.
                        FogRange(c, e.Range(fog, X, Y, 256), Byte(fogColour, shift), lo, hi);
                    });
                    // More than 500 inside pixels shows the triangle was really drawn, not just
                    // left untouched outside.
                    EXPECT_GT(checked, 500);
                    if (member.depth)
                        ExpectDepth(m, e, kGeneral);
                    // The simulated chip records errors such as bad register traffic; each case
                    // must leave none.
                    EXPECT_TRUE(m.TheChip().Errors().empty()) << m.TheChip().Errors().front();
                }
}

// --- culling, snapping, shapes ---------------------------------------------------------------------

TEST(HostTriangles, CullingKeepsTheWindingsItsModeKeeps)
{
    // Area (xa - xc)(yb - yc) - (xb - xc)(ya - yc): positive for a, b, c below, negative reversed.
    const std::vector<Vtx> v = {{10, 10, 0.5f, 0xFF808040, 0}, {50, 10, 0.5f, 0xFF808040, 0},
                                {30, 40, 0.5f, 0xFF808040, 0}, {20, 20, 0.5f, 0xFF808040, 0},
                                {30, 30, 0.5f, 0xFF808040, 0}, {40, 40, 0.5f, 0xFF808040, 0}};
    // One culling mode, one winding of three indices, and whether the triangle should reach the
    // chip as a render command.
    struct Case {
        uint32_t cull;
        std::vector<uint16_t> tri;
        bool sent;
    } cases[] = {
        {D3DCULL_NONE, {0, 1, 2}, true},  {D3DCULL_NONE, {0, 2, 1}, true},  {D3DCULL_NONE, {3, 4, 5}, true},
        {D3DCULL_CW, {0, 1, 2}, false},   {D3DCULL_CW, {0, 2, 1}, true},    {D3DCULL_CW, {3, 4, 5}, false},
        {D3DCULL_CCW, {0, 1, 2}, true},   {D3DCULL_CCW, {0, 2, 1}, false},  {D3DCULL_CCW, {3, 4, 5}, false},
    };
    // Each case uses a new FIFO machine at 1:5:5:5.
    for (const char* profile : kHostProfiles)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(profile) + " cull " + std::to_string(c.cull) + " " + std::to_string(c.tri[1]) +
                         std::to_string(c.tri[2]));
            TriangleMachine m(profile, k1555, true);
            m.Set({{D3DRENDERSTATE_CULLMODE, c.cull}, {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}});
            // Flushing first leaves only the draw's RenderCommand in the trace.
            m.FlushAndClearTrace();
            ASSERT_EQ(m.Draw(v, c.tri), DD_OK);
            // One RenderCommand per triangle sent. Under NONE even the zero-area triangle (3, 4,
            // 5) is sent; CW and CCW both cull it.
            EXPECT_EQ(m.Writes(RenderCommand), c.sent ? 1u : 0u);
            // Vertices 3, 4 and 5 lie on one line, so a triangle starting at 3 has no area.
            const bool flat = c.tri[0] == 3;
            EXPECT_EQ(m.Drawn() > 0, c.sent && !flat) << "a zero-area triangle covers nothing";
            EXPECT_TRUE(m.TheChip().Errors().empty());
        }
}

// The index count of 3 means only vertices 0..2 form the triangle; vertex 3 is in the buffer but
// unused.
TEST(HostTriangles, ATriangleWhoseLinesRoundAlikeIsSkippedAndTheVerticesKeepTheRoundedY)
{
    TriangleMachine m("vovezozi", k1555, false);
    m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}});
    m.FlushAndClearTrace();
    ASSERT_EQ(m.Draw({{10, 10.4f, 0.5f, 0xFFFFFFFF, 0}, {40, 9.5f, 0.5f, 0xFFFFFFFF, 0}, {20, 10.5f, 0.5f, 0xFFFFFFFF, 0},
                      {5, 11.5f, 0.5f, 0xFFFFFFFF, 0}},
                     {0, 1, 2}),
              DD_OK);
    EXPECT_EQ(m.Writes(RenderCommand), 0u);
    EXPECT_EQ(m.Drawn(), 0u);
    // Ties go to the even line; a vertex no triangle uses keeps its y.
    EXPECT_EQ(m.Vertex(0).sy, 10.0f);
    // 9.5 rounds to 10 and 10.5 rounds to 10, both ties going to the even line.
    EXPECT_EQ(m.Vertex(1).sy, 10.0f);
    EXPECT_EQ(m.Vertex(2).sy, 10.0f);
    // The unused vertex 3 keeps its 11.5, which shows the rewrite touches only vertices a triangle
    // uses.
    EXPECT_EQ(m.Vertex(3).sy, 11.5f);
}

TEST(HostTriangles, FlatBottomFlatTopAndGeneralShapes)
{
    // firstCount is the SpanCount value after the draw, and continued is the ContinueSideEdge
    // value when the triangle bends.
    struct Case {
        const char* what;
        Vtx v[3];
        uint32_t firstCount;
        int continued; // -1: no ContinueSideEdge
    } cases[] = {
        {"flat bottom", {{10, 10, 0.5f, 0xFF2080F0, 0}, {40, 10, 0.5f, 0xFF20F080, 0}, {25, 4, 0.5f, 0xFFF08020, 0}}, 6, -1},
        {"flat top", {{25, 10, 0.5f, 0xFF2080F0, 0}, {40, 4, 0.5f, 0xFF20F080, 0}, {10, 4, 0.5f, 0xFFF08020, 0}}, 6, -1},
        {"general", {{10, 10, 0.5f, 0xFF2080F0, 0}, {40, 7, 0.5f, 0xFF20F080, 0}, {25, 4, 0.5f, 0xFFF08020, 0}}, 3, 3},
        {"general, side on the left", {{40, 10, 0.5f, 0xFF2080F0, 0}, {5, 7, 0.5f, 0xFF20F080, 0}, {25, 4, 0.5f, 0xFFF08020, 0}}, 3, 3},
    };
    // Each shape is tried on both host profiles at 32 bpp in FIFO mode.
    for (const char* profile : kHostProfiles)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(profile) + ", " + c.what);
            TriangleMachine m(profile, k8888, true);
            m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}});
            m.FlushAndClearTrace();
            ASSERT_EQ(m.Draw({c.v[0], c.v[1], c.v[2]}, {0, 1, 2}), DD_OK);
            // SpanCount is written once whatever the shape; a triangle with a middle vertex
            // continues through ContinueSideEdge.
            EXPECT_EQ(m.Writes(SpanCount), 1u);
            // Flat bottom (y 10, 10, 4) and flat top (10, 4, 4) walk 6 lines in one go; general
            // (10, 7, 4) walks 10 - 7 = 3, then 7 - 4 = 3 more.
            EXPECT_EQ(m.TheChip().Register(SpanCount), c.firstCount) << m.TheChip().FormatTrace();
            EXPECT_EQ(m.Writes(ContinueSideEdge), c.continued < 0 ? 0u : 1u);
            if (c.continued >= 0) {
                EXPECT_EQ(m.TheChip().Register(ContinueSideEdge), uint32_t(c.continued));
            }
            const Expected e(c.v);
            // These triangles are small, so only more than 40 checked pixels are required.
            EXPECT_GT(ExpectTriangle(m, e,
                                     [&](int X, int Y, int shift, int* lo, int* hi) {
                                         const double v[3] = {double(Byte(c.v[0].color, shift)),
                                                              double(Byte(c.v[1].color, shift)),
                                                              double(Byte(c.v[2].color, shift))};
                                         std::tie(*lo, *hi) = e.Range(v, X, Y);
                                     }),
                      40);
        }
}

// --- depth ---------------------------------------------------------------------------------------

TEST(HostTriangles, EachDepthFunctionWithWritesOnAndOff)
{
    // One large triangle over most of the 64 x 64 area, with one colour and depth 0.5 at every
    // vertex.
    const Vtx v[3] = {{2, 60, 0.5f, 0xFF3060C0, 0}, {62, 60, 0.5f, 0xFF3060C0, 0}, {32, 2, 0.5f, 0xFF3060C0, 0}};
    // uint32_t(0.5f x 65535) is 32767; the depth plane is flat, so every pixel compares this
    // value.
    const uint32_t z = uint32_t(0.5f * 65535.0f); // the triangle's depth, integer part
    // Three bands of stored depth: 20000 left of x 24, the triangle's own 32767 for x 24..39,
    // 50000 from x 40. Each function then passes in a different set of bands.
    auto stored = [z](int x) { return x < 24 ? 20000u : x < 40 ? z : 50000u; };
    struct Func {
        uint32_t func;
        // The reference comparison of the triangle's depth (`fresh`) with the stored one (`old`).
        bool (*pass)(uint32_t fresh, uint32_t old);
    } funcs[] = {
        {D3DCMP_NEVER, [](uint32_t, uint32_t) { return false; }},
        {D3DCMP_LESS, [](uint32_t a, uint32_t b) { return a < b; }},
        {D3DCMP_EQUAL, [](uint32_t a, uint32_t b) { return a == b; }},
        {D3DCMP_LESSEQUAL, [](uint32_t a, uint32_t b) { return a <= b; }},
        {D3DCMP_GREATER, [](uint32_t a, uint32_t b) { return a > b; }},
        {D3DCMP_NOTEQUAL, [](uint32_t a, uint32_t b) { return a != b; }},
        {D3DCMP_GREATEREQUAL, [](uint32_t a, uint32_t b) { return a >= b; }},
        {D3DCMP_ALWAYS, [](uint32_t, uint32_t) { return true; }},
    };
    // 2 profiles x 8 functions x writes off and on give 32 fresh DMA machines.
    for (const char* profile : kHostProfiles)
        for (const Func& f : funcs)
            for (bool write : {false, true}) {
                SCOPED_TRACE(std::string(profile) + " ZFUNC " + std::to_string(f.func) + (write ? " write" : ""));
                TriangleMachine m(profile, k8888, false);
                // The bands are filled before any state is set, so the first draw meets them
                // directly.
                m.FillDepth(stored);
                m.Set({{D3DRENDERSTATE_ZENABLE, 1},
                       {D3DRENDERSTATE_ZFUNC, f.func},
                       {D3DRENDERSTATE_ZWRITEENABLE, write},
                       {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}});
                ASSERT_EQ(m.Draw({v[0], v[1], v[2]}, {0, 1, 2}), DD_OK);
                const Expected e(v);
                int failures = 0;
                for (int Y = 0; Y < 64; ++Y)
                    for (int X = 0; X < 64; ++X) {
                        const Cover c = e.At(X, Y);
                        if (c == Cover::Edge)
                            continue;
                        // Outside pixels never pass, so both the colour and the stored depth there
                        // must stay as filled.
                        const bool pass = c == Cover::In && f.pass(z, stored(X));
                        const uint32_t wantPixel = pass ? 0x3060C0u : 0u;
                        // Depth changes only where the test passed and writes are on; otherwise
                        // the band value must remain. For LESS at x 50: 32767 < 50000, so the
                        // pixel is drawn and, with writes on, 32767 is stored.
                        const uint32_t wantDepth = pass && write ? z : stored(X);
                        if (((m.Raw(X, Y) & 0xFFFFFF) != wantPixel || m.Depth(X, Y) != wantDepth) && failures++ < 5)
                            ADD_FAILURE() << "(" << X << ", " << Y << "): pixel 0x" << std::hex << m.Raw(X, Y)
                                          << " depth 0x" << m.Depth(X, Y);
                    }
                EXPECT_TRUE(m.TheChip().Errors().empty());
            }
}

// --- blending ---------------------------------------------------------------------------------------

// The blend factor of D3DBLEND `b` for one channel, 0..255.
int Factor(uint32_t b, int s, int d, int as)
{
    // The factors D3DBLEND defines for these eight modes on the 0..255 scale: ONE is 255, SRCALPHA
    // is the source alpha `as`, and so on.
    switch (b) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 255;
    case D3DBLEND_SRCCOLOR: return s;
    case D3DBLEND_INVSRCCOLOR: return 255 - s;
    case D3DBLEND_SRCALPHA: return as;
    case D3DBLEND_INVSRCALPHA: return 255 - as;
    case D3DBLEND_DESTCOLOR: return d;
    case D3DBLEND_INVDESTCOLOR: return 255 - d;
    // -1 is returned for any other mode; none of the pairs below use one.
    default: return -1;
    }
}
int Blend(uint32_t src, uint32_t dst, int s, int d, int as)
{
    // The rounded product over 255, capped at 255. SRCALPHA/INVSRCALPHA with red 0xC0, alpha 0x80
    // and destination 64: (192 x 128 + 64 x 127 + 127) / 255 = 32831 / 255 = 128.
    return std::min(255, (s * Factor(src, s, d, as) + d * Factor(dst, s, d, as) + 127) / 255);
}

// The destination all pixels start with: red 64, green 96, blue 128 in either format.
uint32_t Background(const Screen& s) { return s.bytes == 4 ? 0x00406080u : (8u << 10 | 12u << 5 | 16u); }

TEST(HostTriangles, BlendPairsMixSourceAndDestination)
{
    // A D3D source and destination blend pair; `vovezozi` marks the pairs also checked on that
    // profile.
    struct Pair {
        uint32_t src, dst;
        bool vovezozi; // the first VOVEZOZI blends it too
    } pairs[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true}, {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, true},
        {D3DBLEND_ONE, D3DBLEND_ONE, true},              {D3DBLEND_ONE, D3DBLEND_ZERO, true},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, false},      {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, false},
        {D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE, false},    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, false},
        {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, false},
    };
    // Alpha 0x80, red 0xC0, green 0x40, blue 0x20, the same at every vertex, so every covered
    // pixel expects one blended value.
    const uint32_t colour = 0x80C04020;
    const Vtx v[3] = {{4, 58, 0.5f, colour, 0}, {60, 50, 0.5f, colour, 0}, {30, 4, 0.5f, colour, 0}};
    // The destination channels, which must match Background.
    const int d[3] = {64, 96, 128};
    for (const char* profile : kHostProfiles)
        for (const Screen& screen : kScreens)
            for (const Pair& p : pairs) {
                // Pairs not marked for the vovezozi profile are skipped there and only tested on
                // the other profile.
                if (std::string(profile) == "vovezozi" && !p.vovezozi)
                    continue;
                SCOPED_TRACE(std::string(profile) + ", " + screen.name + ", blend " + std::to_string(p.src) + ", " +
                             std::to_string(p.dst));
                TriangleMachine m(profile, screen, false);
                m.FillTarget(Background(screen));
                m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
                       {D3DRENDERSTATE_ALPHABLENDENABLE, 1},
                       {D3DRENDERSTATE_SRCBLEND, p.src},
                       {D3DRENDERSTATE_DESTBLEND, p.dst}});
                ASSERT_EQ(m.Draw({v[0], v[1], v[2]}, {0, 1, 2}), DD_OK);
                const Expected e(v);
                EXPECT_GT(ExpectTriangle(
                              m, e,
                              [&](int, int, int shift, int* lo, int* hi) {
                                  // ch picks the destination channel, in d's red, green, blue
                                  // order, for the channel being checked.
                                  const int ch = shift == 16 ? 0 : shift == 8 ? 1 : 2;
                                  *lo = *hi = Blend(p.src, p.dst, Byte(colour, shift), d[ch], Byte(colour, 24));
                              },
                              Background(screen)),
                          500);
                EXPECT_TRUE(m.TheChip().Errors().empty());
            }
}

TEST(HostTriangles, TheAlphaPlaneStepsDownTheTriangleOnItsOwn)
{
    // Alpha 0x20 at the bottom, 0xE0 at the top, one colour: only alpha changes along y.
    const Vtx v[3] = {{4, 60, 0.5f, 0x20C04020, 0}, {60, 60, 0.5f, 0x20C04020, 0}, {32, 4, 0.5f, 0xE0C04020, 0}};
    const int d[3] = {64, 96, 128};
    for (const char* profile : kHostProfiles)
        for (const Screen& screen : kScreens) {
            SCOPED_TRACE(std::string(profile) + ", " + screen.name);
            TriangleMachine m(profile, screen, true);
            m.FillTarget(Background(screen));
            m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
                   {D3DRENDERSTATE_ALPHABLENDENABLE, 1},
                   {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
                   {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA}});
            ASSERT_EQ(m.Draw({v[0], v[1], v[2]}, {0, 1, 2}), DD_OK);
            // A non-zero alpha step down the triangle must be sent; a constant alpha would leave
            // the check below wrong away from the bottom edge.
            EXPECT_NE(m.Writes(AlphaStepY), 0u);
            const Expected e(v);
            const double alpha[3] = {0x20, 0x20, 0xE0};
            EXPECT_GT(ExpectTriangle(
                          m, e,
                          [&](int X, int Y, int shift, int* lo, int* hi) {
                              const int ch = shift == 16 ? 0 : shift == 8 ? 1 : 2;
                              // The interpolated alpha range at this pixel.
                              const auto [a0, a1] = e.Range(alpha, X, Y);
                              // The blend rises or falls steadily with alpha, so blending at both
                              // ends of the alpha range bounds every value inside it.
                              const int b0 = Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, Byte(v[0].color, shift), d[ch], a0);
                              const int b1 = Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, Byte(v[0].color, shift), d[ch], a1);
                              *lo = std::min(b0, b1), *hi = std::max(b0, b1);
                          },
                          Background(screen)),
                      500);
        }
}

TEST(HostTriangles, ABlendedGreyTriangleTakesItsOwnAlpha)
{
    // A red triangle with alpha 0x20 on the left, then a grey one with alpha 0xC0 on the right.
    const Vtx red[3] = {{2, 60, 0.5f, 0x20FF0000, 0}, {28, 60, 0.5f, 0x20C00000, 0}, {14, 4, 0.5f, 0x20800000, 0}};
    const Vtx grey[3] = {{34, 60, 0.5f, 0xC0808080, 0}, {62, 60, 0.5f, 0xC0808080, 0}, {48, 4, 0.5f, 0xC0808080, 0}};
    const int d[3] = {64, 96, 128};
    for (const char* profile : kHostProfiles)
        for (bool fifo : {false, true}) {
            SCOPED_TRACE(std::string(profile) + (fifo ? " FIFO" : " DMA"));
            TriangleMachine m(profile, k1555, fifo);
            m.FillTarget(Background(k1555));
            m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
                   {D3DRENDERSTATE_ALPHABLENDENABLE, 1},
                   {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
                   {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA}});
            // Both triangles go in one instruction of six indices.
            ASSERT_EQ(m.Draw({red[0], red[1], red[2], grey[0], grey[1], grey[2]}, {0, 1, 2, 3, 4, 5}), DD_OK);
            const Expected e(grey);
            int checked = 0;
            for (int Y = 0; Y < 64; ++Y)
                for (int X = 32; X < 64; ++X) {
                    if (e.At(X, Y) != Cover::In)
                        continue;
                    ++checked;
                    for (int shift : {16, 8, 0}) {
                        const int ch = shift == 16 ? 0 : shift == 8 ? 1 : 2;
                        // With alpha 0xC0 = 192 and red destination 64: (128 x 192 + 64 x 63 +
                        // 127) / 255 = 28735 / 255 = 112, which is 14 at 5 bits. Alpha 0x20 would
                        // give a different value.
                        const int want = Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80, d[ch], 0xC0);
                        // ASSERT stops this case at the first wrong pixel, since one leaked alpha
                        // affects the whole triangle.
                        ASSERT_EQ(Stored(m.Raw(X, Y), 2, shift), Narrow(want, 2)) << X << ", " << Y;
                    }
                }
            EXPECT_GT(checked, 500);
        }
}

// --- stipple, plane mask, dithering -------------------------------------------------------------------

// Patterns 5 and 9 of the stippled-alpha dither, as the rows of the table read.
const uint8_t kPattern5[8] = {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11};
const uint8_t kPattern9[8] = {0xEE, 0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55};

// Pixels of a covered area kept where bit (x & 7) of row (y & 7) is set, the others untouched.
void ExpectStippled(TriangleMachine& m, const Expected& e, const uint8_t (&rows)[8], uint32_t colour, int x0, int x1,
                    int y0 = 0, int y1 = 64)
{
    // `kept` counts pixels the pattern leaves on, so an all-zero pattern or a miss fails the
    // closing check.
    int kept = 0, failures = 0;
    for (int Y = y0; Y < y1; ++Y)
        for (int X = x0; X < x1; ++X) {
            if (e.At(X, Y) == Cover::Edge)
                continue;
            // Bit X & 7 of row Y & 7, lowest bit first: row 0x81 keeps x 0 and 7 of every 8.
            const bool on = e.At(X, Y) == Cover::In && (rows[Y & 7] >> (X & 7) & 1);
            kept += on;
            // Only the low 24 bits are compared, so alpha in the pixel does not matter.
            if ((m.Raw(X, Y) & 0xFFFFFF) != (on ? colour : 0u) && failures++ < 5)
                ADD_FAILURE() << "(" << X << ", " << Y << ") is 0x" << std::hex << m.Raw(X, Y);
        }
    EXPECT_GT(kept, 100);
}

TEST(HostTriangles, StippleKeepsThePatternsPixels)
{
    const Vtx v[3] = {{2, 60, 0.5f, 0xFF3060C0, 0}, {62, 60, 0.5f, 0xFF3060C0, 0}, {32, 2, 0.5f, 0xFF3060C0, 0}};
    // The rows give diagonals, a full row (0xFF), an empty row (0x00) and half rows, so shifts in
    // x or y would show.
    const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0xFF, 0x00, 0x0F, 0xF0};
    for (const char* profile : kHostProfiles)
        for (uint32_t shade : {D3DSHADE_FLAT, D3DSHADE_GOURAUD}) {
            SCOPED_TRACE(std::string(profile) + " shade " + std::to_string(shade));
            TriangleMachine m(profile, k8888, true);
            States states = {{D3DRENDERSTATE_SHADEMODE, shade}, {D3DRENDERSTATE_STIPPLEENABLE, 1}};
            // The eight pattern rows are sent as eight separate states.
            for (uint32_t i = 0; i < 8; ++i)
                states.push_back({D3DRENDERSTATE_STIPPLEPATTERN00 + i, rows[i]});
            m.Set(states);
            ASSERT_EQ(m.Draw({v[0], v[1], v[2]}, {0, 1, 2}), DD_OK);
            // The colour is constant, so flat and Gouraud must keep exactly the same pixels.
            ExpectStippled(m, Expected(v), rows, 0x3060C0, 0, 64);
        }
}

TEST(HostTriangles, StippledAlphaLoadsThePatternOfTheAlphaNibbleOnce)
{
    // Two triangles of alpha nibble 5, then one of nibble 9.
    const Vtx a[3] = {{2, 30, 0.5f, 0x5F3060C0, 0}, {30, 30, 0.5f, 0x5F3060C0, 0}, {16, 2, 0.5f, 0x5F3060C0, 0}};
    const Vtx b[3] = {{34, 30, 0.5f, 0x503060C0, 0}, {62, 30, 0.5f, 0x503060C0, 0}, {48, 2, 0.5f, 0x503060C0, 0}};
    const Vtx c[3] = {{2, 62, 0.5f, 0x9F3060C0, 0}, {62, 62, 0.5f, 0x9F3060C0, 0}, {32, 34, 0.5f, 0x9F3060C0, 0}};
    for (const char* profile : kHostProfiles)
        for (bool fifo : {false, true}) {
            SCOPED_TRACE(std::string(profile) + (fifo ? " FIFO" : " DMA"));
            TriangleMachine m(profile, k8888, fifo);
            m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_STIPPLEDALPHA, 1}});
            // The trace is cleared here, so the StipplePatternRow counts below cover only these
            // draws.
            m.FlushAndClearTrace();
            ASSERT_EQ(m.Draw({a[0], a[1], a[2], b[0], b[1], b[2]}, {0, 1, 2, 3, 4, 5}), DD_OK);
            // a and b share a nibble, so the pattern is loaded once for both.
            EXPECT_EQ(m.Writes(StipplePatternRow), 1u) << "loaded for the first triangle only";
            ASSERT_EQ(m.Draw({c[0], c[1], c[2]}, {0, 1, 2}), DD_OK);
            // c brings nibble 9, so the count goes up by one more load.
            EXPECT_EQ(m.Writes(StipplePatternRow), 2u);
            // Each triangle is checked in its own quarter or half against the rows of its nibble's
            // pattern.
            ExpectStippled(m, Expected(a), kPattern5, 0x3060C0, 0, 32, 0, 32);
            ExpectStippled(m, Expected(b), kPattern5, 0x3060C0, 32, 64, 0, 32);
            ExpectStippled(m, Expected(c), kPattern9, 0x3060C0, 0, 64, 32, 64);
        }
}

TEST(HostTriangles, ThePlaneMaskKeepsTheMaskedBits)
{
    const Vtx v[3] = {{2, 60, 0.5f, 0xFFF0F0F0, 0}, {62, 60, 0.5f, 0xFFF0F0F0, 0}, {32, 2, 0.5f, 0xFFF0F0F0, 0}};
    for (const char* profile : kHostProfiles)
        for (const Screen& screen : kScreens) {
            SCOPED_TRACE(std::string(profile) + ", " + screen.name);
            TriangleMachine m(profile, screen, false);
            // Starting from the non-zero Background lets the masked-off bits show that they were
            // kept.
            const uint32_t background = Background(screen);
            m.FillTarget(background);
            // Green only: the mask is in the target's pixel format, repeated at 16 bits.
            const uint32_t mask = screen.bytes == 4 ? 0x0000FF00u : 0x03E003E0u;
            m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_PLANEMASK, mask}});
            ASSERT_EQ(m.Draw({v[0], v[1], v[2]}, {0, 1, 2}), DD_OK);
            // 0xF0 at 32 bits; 0xF0 >> 3 = 30 in each 5-bit field at 16 bits.
            const uint32_t drawn = screen.bytes == 4 ? 0xF0F0F0u : (30u << 10 | 30u << 5 | 30u);
            const uint32_t pixelMask = screen.bytes == 4 ? 0xFFFFFFFFu : 0xFFFFu;
            // Bits in the mask come from the triangle and the rest from the background, cut to the
            // pixel's size.
            const uint32_t want = ((drawn & mask) | (background & ~mask)) & pixelMask;
            const Expected e(v);
            int checked = 0;
            for (int Y = 0; Y < 64; ++Y)
                for (int X = 0; X < 64; ++X)
                    if (e.At(X, Y) == Cover::In) {
                        ++checked;
                        // With a constant colour, every inside pixel must equal `want` exactly.
                        ASSERT_EQ(m.Raw(X, Y) & 0xFFFFFF, want & 0xFFFFFF) << X << ", " << Y;
                    }
            EXPECT_GT(checked, 500);
        }
}

TEST(HostTriangles, DitheringAt16BitsAddsTheThresholdBeforeNarrowing)
{
    const uint32_t colour = 0xFF456789;
    const Vtx v[3] = {{2, 60, 0.5f, colour, 0}, {62, 60, 0.5f, colour, 0}, {32, 2, 0.5f, colour, 0}};
    // A 4 x 4 ordered-dither table of 0..15, indexed by row Y & 3 and column X & 3.
    const int threshold[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (const char* profile : kHostProfiles) {
        SCOPED_TRACE(profile);
        TriangleMachine m(profile, k1555, false);
        m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_DITHERENABLE, 1}});
        ASSERT_EQ(m.Draw({v[0], v[1], v[2]}, {0, 1, 2}), DD_OK);
        const Expected e(v);
        EXPECT_GT(ExpectTriangle(m, e,
                                 [&](int X, int Y, int shift, int* lo, int* hi) {
                                     *lo = *hi = std::min(255, Byte(colour, shift) + threshold[Y & 3][X & 3] * 8 / 16);
                                 }),
                  500);
    }
}

TEST(HostTriangles, KnownDiffersA565ScreenIsDrawnWith1555Pixels)
{
    // 16-bit targets are written 1:5:5:5 whatever the screen: on a 5:6:5 screen the colours are
    // wrong, as they are on the board.
    const uint32_t colour = 0xFF8040F8;
    const Vtx v[3] = {{2, 60, 0.5f, colour, 0}, {62, 60, 0.5f, colour, 0}, {32, 2, 0.5f, colour, 0}};
    for (const char* profile : kHostProfiles)
        for (uint32_t shade : {D3DSHADE_FLAT, D3DSHADE_GOURAUD}) {
            SCOPED_TRACE(std::string(profile) + " shade " + std::to_string(shade));
            // A 5:6:5 screen is built here, one that kScreens does not include.
            TriangleMachine m(profile, {"16 bpp 5:6:5", {640, 480, kPixel16}, 2}, false);
            m.Set({{D3DRENDERSTATE_SHADEMODE, shade}});
            ASSERT_EQ(m.Draw({v[0], v[1], v[2]}, {0, 1, 2}), DD_OK);
            // 0x80, 0x40 and 0xF8 shifted down 3 and packed 1:5:5:5: 16 << 10 | 8 << 5 | 31.
            const uint32_t as1555 = (0x80u >> 3) << 10 | (0x40u >> 3) << 5 | (0xF8u >> 3);
            // Pixel (32, 40) lies inside the triangle; the top bit is masked off.
            EXPECT_EQ(m.Raw(32, 40) & 0x7FFF, as1555);
        }
}

// --- the stream -------------------------------------------------------------------------------------

// An 8 x 8 grid of vertices, two triangles a cell, the whole grid three times over: enough
// words to pass the flush threshold many times and to wrap the FIFO window.
struct Grid {
    // 64 vertices, 8.5 pixels apart from 2 to 61.5 in both x and y; colour and depth grow with i
    // and j.
    std::vector<Vtx> v;
    // 3 passes x 49 cells x 2 triangles = 294 triangles, 882 indices.
    std::vector<uint16_t> tris;
    Grid()
    {
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i)
                v.push_back({2.0f + 8.5f * i, 2.0f + 8.5f * j, 0.1f * float(i + j) / 2.0f,
                             0xFF000000u | uint32_t(30 * i) << 16 | uint32_t(30 * j) << 8 | uint32_t(15 * (i + j)), 0});
        for (int pass = 0; pass < 3; ++pass)
            for (int j = 0; j < 7; ++j)
                for (int i = 0; i < 7; ++i) {
                    // a, b, c and d are the cell's top-left, top-right, bottom-left and
                    // bottom-right corners; the cell is split along a-d.
                    const uint16_t a = uint16_t(8 * j + i), b = uint16_t(a + 1), c = uint16_t(a + 8), d = uint16_t(a + 9);
                    tris.insert(tris.end(), {a, b, d, a, d, c});
                }
    }
    // Every triangle's inside pixels within its planes.
    void Expect(TriangleMachine& m) const
    {
        int checked = 0;
        // Only the first pass's 98 triangles are checked. Under ZFUNC ALWAYS the later passes
        // redraw the same triangles with the same values.
        for (size_t t = 0; t < 2 * 49; ++t) {
            const Vtx tri[3] = {v[tris[3 * t]], v[tris[3 * t + 1]], v[tris[3 * t + 2]]};
            const Expected e(tri);
            for (int Y = 0; Y < 64; ++Y)
                for (int X = 0; X < 64; ++X) {
                    if (e.At(X, Y) != Cover::In)
                        continue;
                    ++checked;
                    for (int shift : {16, 8, 0}) {
                        const double c[3] = {double(Byte(tri[0].color, shift)), double(Byte(tri[1].color, shift)),
                                             double(Byte(tri[2].color, shift))};
                        const auto [lo, hi] = e.Range(c, X, Y);
                        const int got = Byte(m.Raw(X, Y), shift);
                        // ASSERT ends the check at the first wrong channel, so one broken span
                        // does not report thousands.
                        ASSERT_TRUE(got >= lo && got <= hi) << X << ", " << Y << ": " << got;
                    }
                }
        }
        // Neighbouring triangles share edge pixels, which are skipped, so the threshold is well
        // under the grid's 4096 pixels.
        EXPECT_GT(checked, 2500);
    }
};

void GridStates(TriangleMachine& m)
{
    // ALWAYS with depth on makes every triangle send its depth words and draw over the last one,
    // so each pass leaves the same pixels.
    m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
           {D3DRENDERSTATE_ZENABLE, 1},
           {D3DRENDERSTATE_ZFUNC, D3DCMP_ALWAYS}});
    // The trace is cleared, so Writes counts only the grid's draw.
    m.FlushAndClearTrace();
}

TEST(HostTriangles, LongInstructionsGoThroughManySubBuffersAndTheFifoWindow)
{
    const Grid grid;
    for (const char* profile : kHostProfiles)
        for (bool fifo : {false, true}) {
            SCOPED_TRACE(std::string(profile) + (fifo ? " FIFO" : " DMA"));
            TriangleMachine m(profile, k8888, fifo);
            GridStates(m);
            ASSERT_EQ(m.Draw(grid.v, grid.tris), DD_OK);
            // One RenderCommand for each of the 294 triangles: none may be lost at a sub-buffer or
            // window wrap.
            EXPECT_EQ(m.Writes(RenderCommand), grid.tris.size() / 3);
            grid.Expect(m);
            EXPECT_TRUE(m.TheChip().Errors().empty());
        }
}

TEST(HostTriangles, FifoWaitsKeepTheFifoFromOverflowingAndEndWhenTheChipStops)
{
    const Grid grid;
    for (const char* profile : kHostProfiles) {
        SCOPED_TRACE(profile);
        TriangleMachine m(profile, k8888, true);
        GridStates(m);
        // A chip that takes a few words at each status read: the set-up waits for room.
        m.TheChip().SetPace(Pace::PerStatusRead);
        ASSERT_EQ(m.Draw(grid.v, grid.tris), DD_OK);
        // The chip is drained before pixels are read, since with this pace words may still be
        // waiting after Draw returns.
        ASSERT_TRUE(SyncWithChip(&m.d.m.Data()));
        m.TheChip().SetPace(Pace::Immediate);
        EXPECT_EQ(m.Writes(RenderCommand), grid.tris.size() / 3);
        grid.Expect(m);
        EXPECT_TRUE(m.TheChip().Errors().empty()) << m.TheChip().Errors().front();
        // A chip that stopped: the waits run out and the rest of the instruction is dropped.
        m.TheChip().SetPace(Pace::Stopped);
        // With the chip stopped, Draw still returns DD_OK. What matters is that no error such as
        // an overflow is recorded.
        EXPECT_EQ(m.Draw(grid.v, grid.tris), DD_OK);
        EXPECT_TRUE(m.TheChip().Errors().empty()) << "no overflow: " << m.TheChip().Errors().front();
        m.TheChip().SetPace(Pace::Immediate);
        // Once the chip runs again, a sync must succeed, so the stopped case leaves nothing stuck.
        EXPECT_TRUE(SyncWithChip(&m.d.m.Data())) << "answering again";
    }
}

// --- what is refused ------------------------------------------------------------------------------------

TEST(HostTriangles, RefusedAndEmptyInstructionsDrawNothingPastWhereTheyStop)
{
    // a, b and c form a triangle in the left half (x 4..28); d, e and f form one in the right half
    // (x 36..60).
    const Vtx a = {4, 30, 0.5f, 0xFF3060C0, 0}, b = {28, 30, 0.5f, 0xFF3060C0, 0}, c = {16, 4, 0.5f, 0xFF3060C0, 0};
    const Vtx d = {36, 30, 0.5f, 0xFF3060C0, 0}, e = {60, 30, 0.5f, 0xFF3060C0, 0}, f = {48, 4, 0.5f, 0xFF3060C0, 0};
    const uint16_t past = uint16_t(TriangleMachine::kVertices);
    struct Case {
        const char* what;
        std::vector<Vtx> v;
        std::vector<uint16_t> tris;
        uint8_t opcode;
        uint32_t offset;
        bool badHandle, zVisible;
        HRESULT result;
        // How many RenderCommands must appear; the pixel checks below then require the left half
        // for 1 and both halves for 2.
        uint32_t sent; // triangles reaching the chip
    } cases[] = {
        {"both drawn", {a, b, c, d, e, f}, {0, 1, 2, 3, 4, 5}, D3DOP_TRIANGLE, 0, false, false, DD_OK, 2},
        {"unknown handle", {a, b, c}, {0, 1, 2}, D3DOP_TRIANGLE, 0, true, false, D3DHAL_CONTEXT_BAD, 0},
        {"ZVISIBLE", {a, b, c}, {0, 1, 2}, D3DOP_TRIANGLE, 0, false, true, DD_OK, 0},
        {"opcode 0", {a, b, c}, {0, 1, 2}, 0, 0, false, false, DD_OK, 0},
        {"opcode 4", {a, b, c}, {0, 1, 2}, 4, 0, false, false, DD_OK, 0},
        {"opcode 255", {a, b, c}, {0, 1, 2}, 255, 0, false, false, DD_OK, 0},
        {"points", {a, b, c}, {0, 1, 2}, D3DOP_POINT, 0, false, false, DD_OK, 0},
        {"index past the vertices", {a, b, c, d, e, f}, {0, 1, 2, 3, past, 5}, D3DOP_TRIANGLE, 0, false, false,
         DDERR_INVALIDPARAMS, 1},
        {"record past the buffer", {a, b, c, d, e, f}, {0, 1, 2, 3, 4, 5}, D3DOP_TRIANGLE,
         TriangleMachine::kExeBytes - 8, false, false, DDERR_INVALIDPARAMS, 1},
        {"2049 lines tall", {{10, 5, 0.5f, 0xFF3060C0, 0}, {50, 2054, 0.5f, 0xFF3060C0, 0}, {30, 2054, 0.5f, 0xFF3060C0, 0}},
         {0, 1, 2}, D3DOP_TRIANGLE, 0, false, false, DD_OK, 0},
        {"2048 lines tall", {{10, 6, 0.5f, 0xFF3060C0, 0}, {50, 2054, 0.5f, 0xFF3060C0, 0}, {30, 2054, 0.5f, 0xFF3060C0, 0}},
         {0, 1, 2}, D3DOP_TRIANGLE, 0, false, false, DD_OK, 1},
    };
    for (const char* profile : kHostProfiles)
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(profile) + ", " + k.what);
            TriangleMachine m(profile, k8888, true);
            // ZVISIBLE is set per case; its case expects DD_OK and nothing sent.
            m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_ZVISIBLE, k.zVisible}});
            m.FlushAndClearTrace();
            // 0xBAD is given as the context handle only in the unknown-handle case, which must
            // return D3DHAL_CONTEXT_BAD.
            EXPECT_EQ(m.Draw(k.v, k.tris, k.opcode, k.offset, k.badHandle ? 0xBAD : 0), k.result);
            EXPECT_EQ(m.Writes(RenderCommand), k.sent);
            // The first triangle covers the left half, the second the right.
            uint32_t left = 0, right = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    (x < 32 ? left : right) += m.Raw(x, y) != 0;
            EXPECT_EQ(left > 0, k.sent >= 1);
            EXPECT_EQ(right > 0, k.sent >= 2);
            // Whatever the result, the shared cursor hold-off flag must be clear afterwards.
            EXPECT_EQ(m.Info().Flags & board::kSharedCursorHoldOff, 0u);
            EXPECT_TRUE(m.TheChip().Errors().empty()) << m.TheChip().Errors().front();
        }
}

// --- the render target moving ----------------------------------------------------------------------------

TEST(HostTriangles, AfterAFlipTheNextTriangleLandsInTheNewBackBuffer)
{
    const Vtx v[3] = {{4, 60, 0.25f, 0xFF3060C0, 0}, {60, 60, 0.25f, 0xFF3060C0, 0}, {32, 4, 0.25f, 0xFF3060C0, 0}};
    for (const char* profile : kTargetProfiles)
        for (bool fifo : {false, true}) {
            SCOPED_TRACE(std::string(profile) + (fifo ? " FIFO" : " DMA"));
            D3DMachine m(profile, fifo ? D3DMachine::Options{{"Direct3DHAL.NoDMA", "1"}} : D3DMachine::Options{},
                         k8888.mode);
            // A front buffer, a back buffer and a Z buffer with a context on them, built without
            // TriangleMachine.
            const D3DMachine::FlipChain c = m.CreateOnFlipChain();
            ASSERT_NE(c.handle, 0u);
            DDSurface *front = c.front, *back = c.back, *z = c.z;
            const uint32_t handle = c.handle;
            DDSurface* exe = m.d3d->CreateExecuteBuffer(64);
            DDSurface* tl = m.d3d->CreateExecuteBuffer(3 * sizeof(D3DTLVERTEX));
            for (int i = 0; i < 3; ++i) {
                // The same vertex layout Draw builds: rhw 1 and no specular or texture
                // coordinates.
                const D3DTLVERTEX t{v[i].x, v[i].y, v[i].z, 1.0f, v[i].color, 0, 0, 0};
                std::memcpy(m.d.runtime->SurfaceBytes(*tl).data() + i * sizeof t, &t, sizeof t);
            }
            // One triangle record, the same form Draw writes.
            const uint16_t record[4] = {0, 1, 2, 0};
            std::memcpy(m.d.runtime->SurfaceBytes(*exe).data(), record, sizeof record);
            ASSERT_EQ(m.d3d->RenderState(handle, States{{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},
                                                        {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
                                                        {D3DRENDERSTATE_ZENABLE, 1},
                                                        {D3DRENDERSTATE_ZFUNC, D3DCMP_ALWAYS},
                                                        {D3DRENDERSTATE_ZWRITEENABLE, 1}}),
                      DD_OK);
            auto draw = [&] {
                EXPECT_EQ(m.d3d->BeginScene(handle), DD_OK);
                EXPECT_EQ(m.d3d->RenderPrimitive(handle, {D3DOP_TRIANGLE, 8, 1}, exe, 0, tl, 0), DD_OK);
                EXPECT_EQ(m.d3d->EndScene(handle), DD_OK);
            };
            auto pixel = [&](DDSurface* s, int x, int y) {
                uint32_t p = 0;
                // 32-bit pixels: four bytes each, rows lPitch apart.
                std::memcpy(&p, m.d.runtime->SurfaceBytes(*s).data() + y * s->gbl.lPitch + 4 * x, 4);
                return p & 0xFFFFFF;
            };
            draw();
            ASSERT_EQ(pixel(back, 32, 40), 0x3060C0u);
            // Flip swaps the buffers, so `back` now shows the surface that was on screen.
            ASSERT_EQ(m.d.runtime->Flip(front), DD_OK);
            // The new back buffer is the old front one; it has not been drawn into yet.
            ASSERT_EQ(pixel(back, 32, 40), 0u);
            const std::span<uint8_t> depth = m.d.runtime->SurfaceBytes(*z);
            // The first draw left depth 0.25 in the Z buffer; zeroing it lets the check below show
            // that the second draw wrote there again.
            std::fill(depth.begin(), depth.end(), uint8_t(0));
            draw();
            EXPECT_EQ(pixel(back, 32, 40), 0x3060C0u);
            // The first draw's triangle, now on the front buffer.
            EXPECT_EQ(pixel(front, 32, 40), 0x3060C0u);
            // A Z buffer in the local buffer uses 4-byte entries with depth in the top half, the
            // same layout TriangleMachine::Depth reads.
            const bool local = z->gbl.fpVidMem >= MemoryMap::kLocalBuffer;
            uint32_t written = 0;
            std::memcpy(&written, depth.data() + 40 * z->gbl.lPitch + 32 * (local ? 4 : 2), local ? 4 : 2);
            EXPECT_EQ(local ? written >> 16 : written, uint32_t(0.25f * 65535.0f)) << "the same depth buffer";
            EXPECT_TRUE(m.TheChip().Errors().empty());
        }
}

TEST(HostTriangles, AfterAModeChangeTheTargetAndDepthBufferAreProgrammedAgain)
{
    const Vtx v[3] = {{4, 60, 0.25f, 0xFF3060C0, 0}, {60, 60, 0.25f, 0xFF3060C0, 0}, {32, 4, 0.25f, 0xFF3060C0, 0}};
    for (const char* profile : kTargetProfiles) {
        SCOPED_TRACE(profile);
        TriangleMachine m(profile, k8888, true);
        m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
               {D3DRENDERSTATE_ZENABLE, 1},
               {D3DRENDERSTATE_ZFUNC, D3DCMP_ALWAYS},
               {D3DRENDERSTATE_ZWRITEENABLE, 1}});
        ASSERT_EQ(m.Draw({v[0], v[1], v[2]}, {0, 1, 2}), DD_OK);
        // Clearing target and depth lets the second draw's results be told from the first's.
        m.FillTarget(0);
        m.FillDepth(0xFFFF);
        // The display driver changed the mode and drew with other addresses.
        m.d.m.Data().ModeChangeCount += 1;
        m.TheChip().WriteRegister(CoreOffset(TargetPixelOffset), 0x1000);
        m.TheChip().WriteRegister(CoreOffset(DepthWindowBase), 0x2000);
        ASSERT_EQ(m.Draw({v[0], v[1], v[2]}, {0, 1, 2}), DD_OK);
        // Pixel and depth land in the machine's own buffers, not at 0x1000 or 0x2000.
        EXPECT_EQ(m.Raw(32, 40) & 0xFFFFFF, 0x3060C0u);
        EXPECT_EQ(m.Depth(32, 40), uint32_t(0.25f * 65535.0f));
        EXPECT_TRUE(m.TheChip().Errors().empty());
    }
}

// --- the textured routines ----------------------------------------------------------------------------

// The routine a renderer name runs.
Renderer RoutineNamed(const std::string& name)
{
    // Linear search of kRenderers by name; an unknown name gives nullptr, which the caller asserts
    // against.
    for (const RendererEntry& r : kRenderers)
        if (name == r.name)
            return r.routine;
    return nullptr;
}

TEST(HostTriangles, TheTexturedRoutinesSendTheirRegisterGroups)
{
    for (const char* depth : {"XY", "XYZ"})
        for (const char* coords : {"ST", "STQ"})
            for (const char* shade : {"FLAT", "RGB"})
                for (bool fog : {false, true})
                    for (bool specular : {false, true}) {
                        // FLAT adds "_F" for fog and RGB adds "F", e.g. Ruziz_Tri_XYZ_STQ_RGBF.
                        // The loops cover 16 routines, each with specular off and on.
                        const std::string name = std::string("Ruziz_Tri_") + depth + "_" + coords + "_" + shade +
                                                 (fog ? (std::string(shade) == "FLAT" ? "_F" : "F") : "");
                        SCOPED_TRACE(name + (specular ? " with specular" : ""));
                        TriangleMachine m("vovezozi", k8888, true);
                        RenderContext* ctx = m.Ctx();
                        // The texture fields are set straight on the context because the routine
                        // is called directly, without any texture being set through states.
                        ctx->TexWidth = ctx->TexHeight = 256.0f;
                        ctx->TexLimitS = ctx->TexLimitT = 8.0f;
                        ctx->TexRebaseS = ctx->TexRebaseT = 7;
                        // kRenderSpecular is the only flag set, so it alone decides the FogStart
                        // and command-fog checks.
                        ctx->RenderFlags = specular ? uint32_t(kRenderSpecular) : 0u;
                        // Vertex 0 has rhw 2 and s 0.25, the largest 1/w of the three.
                        D3DTLVERTEX v[3] = {{10, 40, 0.5f, 2.0f, 0xFF808080, 0x80FFFFFF, 0.25f, 0.5f},
                                            {50, 30, 0.5f, 1.0f, 0xFF808080, 0x80FFFFFF, 0.5f, 0.5f},
                                            {20, 10, 0.5f, 1.0f, 0xFF808080, 0x80FFFFFF, 0.25f, 0.25f}};
                        const uint16_t record[4] = {0, 1, 2, 0};
                        const D3DINSTRUCTION in{D3DOP_TRIANGLE, 8, 1};
                        const Renderer routine = RoutineNamed(name);
                        ASSERT_NE(routine, nullptr);
                        m.FlushAndClearTrace();
                        // A direct call with the context, one instruction, the vertices and one
                        // record, with no scene around it.
                        routine(ctx, &in, v, record);
                        const bool stq = std::string(coords) == "STQ", gouraud = std::string(shade) == "RGB";
                        EXPECT_EQ(m.Writes(TexS), 1u);
                        EXPECT_EQ(m.Writes(TexTStepY), 1u);
                        EXPECT_EQ(m.Writes(TexQ), stq ? 1u : 0u);
                        EXPECT_EQ(m.Writes(DepthStartHigh), std::string(depth) == "XYZ" ? 1u : 0u);
                        EXPECT_EQ(m.Writes(RedStart), gouraud ? 1u : 0u);
                        EXPECT_EQ(m.Writes(ConstantColour), gouraud ? 0u : 1u);
                        // FogStart is written once for fog and once more for specular, so 0, 1 or
                        // 2 writes.
                        EXPECT_EQ(m.Writes(FogStart), (fog ? 1u : 0u) + (specular ? 1u : 0u));
                        EXPECT_EQ(m.Writes(RenderCommand), 1u);
                        EXPECT_EQ(m.TheChip().Register(RenderCommand) & kCommandFog, specular ? kCommandFog : 0u);
                        // Gouraud colours go through the brightening curve: 0x80 becomes 180 (and
                        // 179 for green), the integer square root of 255 x 128.
                        if (gouraud) {
                            EXPECT_EQ(m.TheChip().Register(RedStart), 181u << 15);
                            EXPECT_EQ(m.TheChip().Register(GreenStart), 179u << 15);
                            EXPECT_EQ(m.TheChip().Register(BlueStart), 180u << 15);
                        }
                        // The vertex with the largest 1/w is sent with q 1 and its own s.
                        if (stq) {
                            EXPECT_EQ(m.TheChip().Register(TexQ), 0x40000000u);
                        }
                        // s 0.25 on a 256-wide texture is 64 texels, scaled by 2^20, taken from
                        // vertex 0.
                        EXPECT_EQ(m.TheChip().Register(TexS), uint32_t(0.25 * 256 * (1 << 20)));
                    }
}

TEST(HostTriangles, TextureCoordinatesAreRebasedAndWrapped)
{
    struct Case {
        const char* what;
        float s[3];
        bool wrapU;
        // The expected values are in texels, the register divided by 2^20.
        float start, stepY; // S at the bottom vertex and down the main edge, in texels
    } cases[] = {
        // 20.3, 20.5, 21.0 on a 256-wide texture move down by 14.
        {"rebased", {20.3f, 20.5f, 21.0f}, false, 6.3f * 256, (6.3f - 7.0f) * 256 / -30.0f},
        // 0.9 is the far one: 0.1 and 0.2 become 1.1 and 1.2.
        {"wrapped", {0.9f, 0.1f, 0.2f}, true, 0.9f * 256, (0.9f - 1.2f) * 256 / -30.0f},
        {"not wrapped", {0.9f, 0.1f, 0.2f}, false, 0.9f * 256, (0.9f - 0.2f) * 256 / -30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TriangleMachine m("vovezozi", k8888, true);
        RenderContext* ctx = m.Ctx();
        ctx->TexWidth = ctx->TexHeight = 256.0f;
        ctx->TexLimitS = ctx->TexLimitT = 8.0f;
        ctx->TexRebaseS = ctx->TexRebaseT = 7;
        // kRenderWrapU is the only flag here, so the two "0.9" cases differ only in wrapping.
        ctx->RenderFlags = c.wrapU ? uint32_t(kRenderWrapU) : 0u;
        // Vertex 0 at y 40 is the bottom and vertex 2 at y 10 the top, so the main edge rises 30
        // lines; hence the -30.0f in the expected steps.
        D3DTLVERTEX v[3] = {{10, 40, 0.5f, 1.0f, 0xFF808080, 0, c.s[0], 0},
                            {50, 30, 0.5f, 1.0f, 0xFF808080, 0, c.s[1], 0},
                            {20, 10, 0.5f, 1.0f, 0xFF808080, 0, c.s[2], 0}};
        const uint16_t record[4] = {0, 1, 2, 0};
        const D3DINSTRUCTION in{D3DOP_TRIANGLE, 8, 1};
        m.FlushAndClearTrace();
        // The plain flat ST routine, without depth or fog, is enough to show S alone.
        Ruziz_Tri_XY_ST_FLAT(ctx, &in, v, record);
        // The register is read as signed before scaling, so a negative step keeps its sign; 0.01
        // texels of slack is allowed.
        EXPECT_NEAR(int32_t(m.TheChip().Register(TexS)) / 1048576.0, c.start, 0.01);
        EXPECT_NEAR(int32_t(m.TheChip().Register(TexSStepY)) / 1048576.0, c.stepY, 0.01);
    }
}

} // namespace
