// The chip's drawing units, 2D stage: the rasteriser's span walk, the frame-buffer read and
// write units (linear, packed and patched layouts, fills, copies, logic ops, write masks), the
// RUZIZ local buffer, host pixel data with its colour conversion, direct memory writes, and the
// texture unit as the 2D blits use it (VOVEZOZI texels, the RUZIZ MX frame-buffer texel fetch,
// colour keys, YUY2).
//
// The engine reads the chip's register file; the chip calls it when an action register is
// consumed. Every memory access is checked against its region before memory is touched:
// accesses outside are dropped and reported once per primitive, never thrown.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/board/bus.h"
#include "platform/board/fixed_point.h"
#include "platform/board/pixel_formats.h"
#include "platform/board/profiles.h"
#include "platform/board/register_fields.h"

namespace board {

// A memory region of the bus as the drawing units see it: offsets from its start, checked.
class MemoryWindow {
public:
    void Attach(const Region* region);
    bool Present() const { return bytes_ != nullptr; }
    uint32_t Size() const { return size_; }
    // Raw bytes at `offset`, for loops that checked their whole range with Holds().
    uint8_t* At(int64_t offset) const { return bytes_ + offset; }
    bool Holds(int64_t offset, uint32_t bytes) const
    {
        return bytes_ && offset >= 0 && uint64_t(offset) + bytes <= size_;
    }
    // Little-endian loads and stores of 1 to 4 bytes; the caller has checked Holds().
    uint32_t Load(int64_t offset, uint32_t bytes) const;
    void Store(int64_t offset, uint32_t bytes, uint32_t value);
    // Bulk rows; the caller has checked Holds() for every byte.
    void Fill(int64_t offset, uint32_t pixels, uint32_t bytesPerPixel, uint32_t value);
    void Move(int64_t to, int64_t from, uint32_t bytes);

private:
    uint8_t* bytes_ = nullptr;
    uint32_t size_ = 0;
};

// Where a primitive's fragments take their value from, in order of precedence.
enum class FragmentSource {
    Host,            // RenderCommand bit 12: HostPixelData words
    FrameBufferCopy, // SourceReadControl bit 9: the source pixel
    TexelFetch,      // SourceReadControl bits 9 and 29: the source pixel at (S, T) (RUZIZ MX)
    BlockFill,       // RenderCommand bit 3: BlockFillColour
    FillData,        // LogicOpControl bit 5: FillWriteData
    Texture,         // RenderCommand bit 13 with the texture unit enabled
    Flat,            // ConstantColour
};
const char* SourceName(FragmentSource source);

// How a primitive's rows are drawn, chosen once before the walk.
enum class RowKind {
    General, // pixel by pixel: any source, logic op, mask, layout
    Fill,    // one value on a linear destination, no logic op, full mask: a row store
    Copy,    // a plain copy between linear rows, no logic op, key or mask: a row move
};

// How host words map to pixels.
enum class HostPacking {
    WordPerPixel,   // one word per walked pixel
    WordsPerSpan,   // packed walk: one word per walked 32-bit word, buffered per span
    PixelsPerWord,  // block mode: each word holds 4, 2 or 1 pixels at the target size
};

class DrawingEngine {
public:
    using Report = std::function<void(std::string)>;

    DrawingEngine(const BoardProfile& profile, Bus& bus, std::span<const uint32_t> registers,
                  std::span<const uint32_t> controlRegisters, Report error, Report note);

    void Render(uint32_t command);
    void HostData(uint32_t word);
    // A run of `count` HostPixelData words (little-endian bytes), the same as one HostData each.
    void HostRun(const uint8_t* words, uint32_t count);
    void DirectAddress(uint32_t address)
    {
        directAddress_ = address;
        directDropped_ = false;
    }
    void DirectData(uint32_t word);

    // Every consumed write other than HostPixelData: it cuts short a primitive still waiting
    // for host data, and ends a run of surplus host words.
    void OtherRegisterWritten(uint32_t tag)
    {
        host_.extraReported = false;
        if (host_.active)
            HostCutShort(tag);
    }
    // Notes (text about input that does not add up) are built only when asked for.
    void SetNotesEnabled(bool on) { notes_ = on; }
    // SourceReadControl clears the latch that says DestReadControl describes the destination;
    // a DestReadControl write sets it.
    void SourceControlWritten() { destValid_ = false; }
    void DestControlWritten() { destValid_ = true; }

    // The frame buffer's pixel size in bytes as the registers select it, or 0 when they hold
    // no pixel size.
    uint32_t TargetBytesPerPixel() const;

    // Board strap: the layout of 16-bit frame-buffer pixels, which the RUZIZ MX source colour
    // test needs and no register carries: the display mode sets it (5:6:5 or 1:5:5:5).
    void SetFrameBuffer16Layout(ColourFormat layout) { frameBuffer16_ = layout; }

    // The 3D stage's continuations: N more lines of the last area primitive with the side edge
    // now in SideEdgeX/SideEdgeStepX, or N more pixels of the last line.
    void ContinueSideEdge(uint32_t lines);
    void ContinueSpan(uint32_t pixels);

    uint64_t PixelsWritten() const { return pixelsWritten_; }
    // Positions every primitive from now on may walk between them; past it each is cut, by name.
    void LimitDrawing(uint64_t positions) { drawingBudget_ = positions; }

    // The setup unit's specular-intensity plane (2.22, 0..1) for the primitive it starts next;
    // no register carries it.
    void SetSpecularPlane(bool on, Plane<Fix2_22> ks)
    {
        setupSpecular_ = on;
        setupKs_ = ks;
    }

private:
    struct Walk {
        Fix16_16 mainX, mainStep, sideX, sideStep, startY, stepY;
        uint32_t spans = 0;
    };
    struct Span {
        int32_t y = 0;
        int32_t lo = 0, hi = 0; // positions [lo, hi)
        bool forward = true;
        int32_t Width() const { return hi - lo; }
        int32_t At(int32_t k) const { return forward ? lo + k : hi - 1 - k; }
    };
    struct Surface {
        int64_t base = 0; // pixel offset of (0, 0) from the start of the frame buffer
        uint32_t pitch = 0;
        bool patched = false;
    };
    struct TextureUnit {
        MemoryWindow* memory = nullptr;
        int64_t base = 0; // byte offset of the first texel in `memory`
        uint32_t pitch = 0;
        uint32_t element = 0; // TexelElement
        bool patched = false;
        bool local = false;        // RUZIZ: texels packed into local-buffer words, `bits` each
        uint32_t bits = 0;
        ColourFormat format = ColourFormat::Unknown;
        bool yuv = false, noAlpha = false, linear = false;
        uint32_t width = 1, height = 1, wrapU = 0, wrapV = 0;
        Fix12_20 s, sStepX, sStepY, t, tStepX, tStepY;
        // Used by the 3D stage.
        bool perspective = false; // TextureAddressControl bit 1: texel = S / Q
        Plane<Fix2_30> q;
        uint32_t mode = 3;        // application: 0 modulate, 1 decal-alpha, 3 decal/copy
        bool addSpecular = false;
        bool lut = false;         // palette indices looked up in `palette`
        bool keyAlpha = false;    // RUZIZ MX: keyed texels get alpha 0
        Rgba keyAlphaLow, keyAlphaHigh;
        bool qReported = false;
    };
    struct Fetch {
        Fix11_21 s, sStepX, sStepY, t, tStepX, tStepY;
        uint32_t width = 1, height = 1;
    };
    enum class DepthKind { None, Frame16, Local32 };
    // The 3D units of a primitive, read from the registers once before its walk.
    struct Shade {
        bool on = false; // drawn by the 3D span loops
        bool gouraud = false;
        Plane<Fix9_15> r, g, b, a;
        Rgba constant;
        uint32_t plainFlat = 0; // the constant colour packed for the plain loops
        bool swapInput = false; // DitherControl bit 10 clear: red and blue arrive exchanged
        bool fog = false;
        Plane<Fix2_22> fogPlane;
        Rgba fogColour;
        bool blend = false;
        uint32_t srcFactor = 0, dstFactor = 0;
        ColourFormat destFormat = ColourFormat::Unknown;
        bool dither = false;
        int ditherShift[3] = {0, 0, 0}; // per channel r, g, b: 8 - bits kept
        bool stipple = false;
        uint8_t stippleRows[8] = {};
        bool textured = false;
        Plane<Fix2_22> ks; // specular intensity, from the setup unit
        bool specular = false;
        DepthKind depth = DepthKind::None;
        uint32_t depthFunction = 7;
        bool depthWrite = false;
        bool depthPatched = false;
        int64_t depthBase = 0; // elements of the depth buffer (16-bit or 32-bit)
        uint32_t depthPitch = 0;
        Plane<Fix32_16> z;
        int64_t nearX0 = 0, nearY0 = 0, nearX1 = 0, nearY1 = 0; // the walk may reach [near0, near1)
        bool farReported = false;
        bool targetInMemory = false; // every span the extent scissor lets through lies in memory
    };
    // Current values of the interpolants at one pixel.
    struct Cursor {
        uint32_t r = 0, g = 0, b = 0, a = 0, f = 0;
        uint64_t z = 0;
        uint32_t s = 0, t = 0, q = 0, ks = 0;
    };
    // A span loop of the 3D stage: the interpolants at position k0, span, walked positions [k0, k1).
    using SpanLoop = void (DrawingEngine::*)(const Cursor&, const Span&, int32_t, int32_t);
    using WalkLoop = void (DrawingEngine::*)();

    struct Primitive {
        fields::RenderCommandWord command{0};
        FragmentSource source = FragmentSource::Flat;
        RowKind rows = RowKind::General;
        uint32_t rowValue = 0; // the fill value of RowKind::Fill
        HostPacking packing = HostPacking::WordPerPixel;
        Walk walk;
        uint32_t bpp = 0;
        bool fbWrite = false;
        Surface dest, src;
        bool packed = false;
        int32_t align = 0;
        int32_t limitLo = 0, limitHi = 0;
        uint32_t pixelMask = 0, writeMask = 0, blockColour = 0, fillData = 0, flatColour = 0;
        fields::LogicOpControl logic{0};
        fields::DitherControl dither{0};
        ColourFormat output = ColourFormat::Unknown;
        bool userScissor = false, extentScissor = false;
        int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
        TextureUnit texture;
        Fetch fetch;
        bool keyTest = false, sourceKeyTest = false;
        Rgba keyLow, keyHigh;
        bool lbWrite = false, lbFill = false, lbPatched = false;
        int64_t lbBase = 0, lbSourceOffset = 0;
        uint32_t lbPitch = 0, lbFillValue = 0;
        uint64_t droppedWrites = 0, droppedReads = 0, droppedDepth = 0;
        uint64_t walked = 0, walkLimit = 0; // positions walked, and where the walk is cut
        bool cut = false;
        bool areaStipple = false; // the 2D stage's area fragments kept by the stipple rows
        int64_t firstDropped = 0;
        Shade shade;
        SpanLoop plainLoop = nullptr; // the loop for spans wholly inside memory, or null
        SpanLoop texturedLoop = nullptr; // the same for textured spans
        WalkLoop walkLoop = nullptr;  // the walk when every span takes plainLoop, or null
        uint32_t lineBase = 0; // lines walked before the current trapezoid or pixels before the current run
        bool continuable = false;
        bool line = false; // a line or point: the walk steps x and y a pixel at a time
    };
    struct HostState {
        bool active = false;
        uint32_t span = 0;       // current span index
        Span geometry;
        int32_t step = 0;        // positions done in the current span
        std::vector<uint32_t> words; // the current span's words (WordsPerSpan)
        uint64_t received = 0;
        bool extraReported = false;
    };

    // raster.cpp: set-up, span walk, host data.
    bool SetUp(uint32_t command);
    Span SpanAt(uint32_t index) const;
    std::pair<int64_t, int64_t> PositionsInMemory(int32_t y, int64_t lo, int64_t hi, int64_t& first) const;
    std::pair<int64_t, int64_t> LocalBufferPositions(int32_t y, int64_t lo, int64_t hi) const;
    std::pair<int64_t, int64_t> WalkedPositions(int32_t y, int64_t lo, int64_t hi);
    // Counts `positions` toward the primitive's walk limit and the run's drawing limit; false
    // once either is passed (the primitive is then cut).
    bool WithinWalkLimit(uint64_t positions, int32_t y)
    {
        if (p_.cut || p_.walked + positions > p_.walkLimit || positions > drawingBudget_) [[unlikely]]
            return CutWalk(positions, y);
        p_.walked += positions;
        drawingBudget_ -= positions;
        return true;
    }
    bool CutWalk(uint64_t positions, int32_t y);
    void DrawSpan(uint32_t index, const Span& span);
    void ChooseRows();
    bool DrawRow(int32_t y, int32_t a, int32_t b);
    bool StartHostSpan();
    void HostPixel(int32_t x, int32_t y, uint32_t raw);
    uint32_t HostSegment(const uint8_t* words, uint32_t count);
    uint32_t EndHostSegment(uint32_t n);
    template <uint32_t Bpp, typename Convert>
    void HostRow(const uint8_t* words, uint32_t count, int64_t byte, int64_t stride, Convert convert);
    template <typename Convert> void HostRows(const uint8_t* words, uint32_t count, int64_t byte, int64_t stride, Convert convert);
    void FinishPrimitive();
    void HostCutShort(uint32_t tag);
    bool Scissored(int32_t x, int32_t y) const;
    bool StippledOut(int32_t x, int32_t y) const;
    void ReportDrops();

    // fbunit.cpp: frame-buffer addressing, fragments and writes.
    void SetUpFrameBuffer();
    bool DestAddress(int32_t x, int32_t y, int64_t& byte) const;
    bool SourcePixel(int32_t x, int32_t y, uint32_t& raw);
    // The value a frame-buffer pixel gets and its byte address; false when the pixel is
    // scissored, outside memory or discarded.
    bool Fragment(int32_t x, int32_t y, uint32_t spanIndex, int32_t step, uint32_t hostWord, int64_t& byte, uint32_t& value);
    void WritePixel(int64_t byte, uint32_t value);
    void PackedHostSpan(const Span& words);
    int64_t FirstPixelOfWord(int64_t pixel) const;
    uint32_t ConvertColour(Rgba colour) const;
    uint32_t HostValue(uint32_t word) const;
    bool SourceKeyed(uint32_t raw) const;
    Rgba RightAligned(uint32_t raw) const;

    // texunit.cpp: the texture unit and the frame-buffer texel fetch.
    bool TextureEnabled() const;
    void SetUpTexture();
    void SetUpTextureVovezozi();
    void SetUpTextureTX();
    void LoadPalette(const MemoryWindow& memory, int64_t agpOffset);
    bool SampleAt(Fix12_20 s, Fix12_20 t, uint32_t& raw, Rgba& colour);
    bool TexelAtCursor(const Cursor& c, Rgba& texel);
    Rgba Apply(Rgba colour, Rgba texel, const Cursor& c) const;
    void SetUpFetch();
    bool Sample(uint32_t spanIndex, int32_t step, uint32_t& raw, Rgba& colour);
    bool FetchTexel(uint32_t spanIndex, int32_t step, uint32_t& raw);
    uint32_t TexelRaw(int32_t s, int32_t t);
    Rgba TexelColour(int32_t s, int32_t t);

    // span3d.cpp: the 3D stage's units and span loops.
    void SetUpShading();
    void DrawWalk();
    void DrawLinePixels(uint32_t first, uint32_t count);
    void ReportFar(int64_t x, int64_t y);
    Cursor CursorAt(uint32_t line, uint32_t pixel) const;
    Cursor Along(Cursor c, uint32_t pixels) const;
    void StepLine(Cursor& c) const;
    void Advance(Cursor& c) const;
    void ShadeSpan(Cursor c, const Span& span, int32_t k0, int32_t k1);
    template <bool Gouraud, DepthKind Depth, uint32_t Bpp>
    void PlainWalk();
    template <bool Gouraud, DepthKind Depth, uint32_t Bpp>
    void PlainSpan(const Cursor& first, const Span& span, int32_t k0, int32_t k1);
    // The interpolants the plain loops use, at a span's first walked position.
    struct PlainStart {
        uint32_t r = 0, g = 0, b = 0, a = 0;
        uint64_t z = 0;
    };
    template <bool Gouraud, DepthKind Depth, uint32_t Bpp>
    void PlainRow(const PlainStart& first, const Span& span, int32_t k0, int32_t k1);
    bool PlainSpanFits(const Span& span, int32_t k0, int32_t k1) const;
    void ShadePixel(int32_t x, int32_t y, const Cursor& c);
    bool DepthAddress(int32_t x, int32_t y, int64_t& byte);
    Rgba Shaded(const Cursor& c, const Rgba* texel, int64_t colourByte) const;
    Rgba Fogged(Rgba colour, uint32_t plane) const;
    Rgba Blended(Rgba source, Rgba dest) const;
    bool TexturedLoopFits() const;
    template <uint32_t Bpp, bool Bilinear>
    void TexturedSpan(const Cursor& first, const Span& span, int32_t k0, int32_t k1);
    uint32_t PackShaded(int32_t x, int32_t y, Rgba c) const;

    // localbuffer.cpp: the RUZIZ local buffer.
    void SetUpLocalBuffer();
    bool DepthFragment(int32_t x, int32_t y, int64_t& byte, uint32_t& value);

    void AttachMemories();
    uint32_t Reg(uint32_t tag) const { return registers_[tag]; }

    const BoardProfile& profile_;
    Bus& bus_;
    std::span<const uint32_t> registers_;
    std::span<const uint32_t> control_;
    Report error_, note_;
    bool notes_ = false;
    MemoryWindow frameBuffer_, localBuffer_, agp_;
    ColourFormat frameBuffer16_ = ColourFormat::Rgb565;

    struct Pending {
        int64_t at;
        uint32_t value;
    };

    Primitive p_;
    HostState host_;
    std::vector<Pending> lineBuffer_, depthLine_;
    uint32_t directAddress_ = 0;
    bool directDropped_ = false;
    bool destValid_ = false;
    uint64_t pixelsWritten_ = 0;
    uint64_t drawingBudget_ = UINT64_MAX;
    Rgba palette_[256]; // the texture unit's LUT, loaded per primitive when a LUT is on
    bool setupSpecular_ = false;
    Plane<Fix2_22> setupKs_;
};

} // namespace board
