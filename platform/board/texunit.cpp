// The texture unit as the 2D blits use it: VOVEZOZI texels (linear or patched, nearest or
// bilinear, YUY2 decoding, the colour-key test) and the RUZIZ MX frame-buffer texel fetch.
#include <algorithm>

#include "platform/board/layout.h"
#include "platform/board/raster.h"
#include "platform/board/registers.h"

namespace board {

namespace {

uint32_t ElementBytes(uint32_t element)
{
    switch (element) {
    case kElement8: return 1;
    case kElement16: return 2;
    case kElement32: return 4;
    case kElement24: return 3;
    default: return 0; // kElement4: half a byte
    }
}

// Texel coordinate under the wrap mode: 0 clamps to the edge, 1 repeats, 2 mirrors.
int32_t Wrap(int32_t c, uint32_t size, uint32_t mode)
{
    int32_t n = int32_t(size);
    switch (mode) {
    case 1: return c & (n - 1);
    case 2: {
        int32_t m = c & (2 * n - 1);
        return m < n ? m : 2 * n - 1 - m;
    }
    default: return std::clamp(c, 0, n - 1);
    }
}

bool InKeyRange(Rgba c, Rgba lo, Rgba hi)
{
    return c.r >= lo.r && c.r <= hi.r && c.g >= lo.g && c.g <= hi.g && c.b >= lo.b && c.b <= hi.b && c.a >= lo.a && c.a <= hi.a;
}

uint8_t Lerp2(uint8_t c00, uint8_t c10, uint8_t c01, uint8_t c11, uint32_t fs, uint32_t ft)
{
    uint32_t v = c00 * (256 - fs) * (256 - ft) + c10 * fs * (256 - ft) + c01 * (256 - fs) * ft + c11 * fs * ft;
    return uint8_t((v + 32768) >> 16);
}

} // namespace

void DrawingEngine::SetUpTexture()
{
    fields::TexelLayout layout{Reg(TexelLayout)};
    fields::TexelFormat format{Reg(TexelFormat)};
    fields::TexelReadControl read{Reg(TexelReadControl)};
    fields::ChromaTestControl chroma{Reg(ChromaTestControl)};
    TextureUnit& t = p_.texture;
    uint32_t base = Reg(TexelBase);
    t.element = layout.Element();
    t.pitch = layout.Pitch();
    t.patched = layout.Patched();
    // Bit 30 of TexelBase puts the texture in AGP memory, counted from AgpHeapBase.
    t.memory = Bit(base, 30) ? &agp_ : &frameBuffer_;
    int64_t texel = base & 0x3fffffffu;
    t.base = t.element == kElement4 ? texel / 2 : texel * ElementBytes(t.element);
    if (Bit(base, 30))
        t.base += int64_t(control_[AgpHeapBase / 4]) - int64_t(agpBase_);
    t.yuv = chroma.Yuy2();
    t.format = FormatFromCode(format.Code(), format.ColourOrder());
    t.noAlpha = format.NoAlpha();
    // Unconverted (raw) texels cannot be blended, so the raw path samples the nearest texel.
    t.linear = read.Linear() && p_.dither.Enable();
    t.width = 1u << read.Log2Width();
    t.height = 1u << read.Log2Height();
    t.wrapU = read.WrapU();
    t.wrapV = read.WrapV();
    t.s = Fix12_20::FromRaw(Reg(TexS));
    t.sStepX = Fix12_20::FromRaw(Reg(TexSStepX));
    t.sStepY = Fix12_20::FromRaw(Reg(TexSStepY));
    t.t = Fix12_20::FromRaw(Reg(TexT));
    t.tStepX = Fix12_20::FromRaw(Reg(TexTStepX));
    t.tStepY = Fix12_20::FromRaw(Reg(TexTStepY));
    p_.keyTest = chroma.KeyTest();
    if (t.element > kElement24 || (!t.yuv && t.format == ColourFormat::Unknown && p_.dither.Enable()))
        error_(p_.command.Describe() + ": texture " + layout.Describe() + " " + format.Describe() +
               " has no texel format the unit can decode");
    if (notes_ && p_.walk.spans > 0 && t.pitch == 0)
        note_(p_.command.Describe() + ": texture pitch code 0 " + layout.Describe() + "; every texel row reads the first");
}

uint32_t DrawingEngine::TexelRaw(int32_t s, int32_t t)
{
    const TextureUnit& u = p_.texture;
    uint64_t index = u.patched ? PatchedOffset(uint32_t(s), uint32_t(t), u.pitch) : uint64_t(t) * u.pitch + uint32_t(s);
    if (u.element == kElement4) {
        uint64_t byte = u.patched ? PatchedOffset(uint32_t(s) >> 1, uint32_t(t), u.pitch >> 1) : index >> 1;
        int64_t at = u.base + int64_t(byte);
        if (!u.memory->Holds(at, 1)) {
            ++p_.droppedReads;
            return 0;
        }
        return (u.memory->Load(at, 1) >> (4 * (s & 1))) & 15u;
    }
    uint32_t bytes = ElementBytes(u.element);
    int64_t at = u.base + int64_t(index) * bytes;
    if (bytes == 0 || !u.memory->Holds(at, bytes)) {
        ++p_.droppedReads;
        return 0;
    }
    return u.memory->Load(at, bytes);
}

Rgba DrawingEngine::TexelColour(int32_t s, int32_t t)
{
    const TextureUnit& u = p_.texture;
    uint32_t raw = TexelRaw(s, t);
    if (u.yuv) {
        // YUY2: texel pairs Y0 U Y1 V; each texel has its own Y and shares the pair's U and V.
        uint32_t u8 = TexelRaw(s & ~1, t) >> 8;
        uint32_t v8 = TexelRaw(s | 1, t) >> 8;
        return DecodeYuv(uint8_t(raw), uint8_t(u8), uint8_t(v8));
    }
    Rgba c = Expand(u.format, raw);
    if (u.noAlpha)
        c.a = 255;
    return c;
}

bool DrawingEngine::Sample(uint32_t spanIndex, int32_t step, uint32_t& raw, Rgba& colour)
{
    const TextureUnit& u = p_.texture;
    Fix12_20 s = u.s.Advanced(u.sStepY, spanIndex).Advanced(u.sStepX, uint32_t(step));
    Fix12_20 t = u.t.Advanced(u.tStepY, spanIndex).Advanced(u.tStepX, uint32_t(step));
    int32_t s0 = Wrap(s.Floor(), u.width, u.wrapU), t0 = Wrap(t.Floor(), u.height, u.wrapV);
    if (!u.linear) {
        raw = TexelRaw(s0, t0);
        colour = TexelColour(s0, t0);
    } else {
        // Bilinear: texel k's value sits at coordinate k; the weights are the top 8 bits of
        // the coordinates' fractions.
        int32_t s1 = Wrap(s.Floor() + 1, u.width, u.wrapU), t1 = Wrap(t.Floor() + 1, u.height, u.wrapV);
        uint32_t fs = s.Fraction() >> 12, ft = t.Fraction() >> 12;
        Rgba c00 = TexelColour(s0, t0), c10 = TexelColour(s1, t0), c01 = TexelColour(s0, t1), c11 = TexelColour(s1, t1);
        colour = {Lerp2(c00.r, c10.r, c01.r, c11.r, fs, ft), Lerp2(c00.g, c10.g, c01.g, c11.g, fs, ft),
                  Lerp2(c00.b, c10.b, c01.b, c11.b, fs, ft), Lerp2(c00.a, c10.a, c01.a, c11.a, fs, ft)};
        raw = 0;
    }
    return !(p_.keyTest && InKeyRange(colour, p_.keyLow, p_.keyHigh));
}

void DrawingEngine::SetUpFetch()
{
    fields::TextureReadControlTX tx{Reg(TextureReadControlTX)};
    Fetch& f = p_.fetch;
    f.width = 1u << tx.Log2Width();
    f.height = 1u << tx.Log2Height();
    f.s = Fix11_21::FromRaw(Reg(TexS));
    f.sStepX = Fix11_21::FromRaw(Reg(TexSStepX));
    f.sStepY = Fix11_21::FromRaw(Reg(TexSStepY));
    f.t = Fix11_21::FromRaw(Reg(TexT));
    f.tStepX = Fix11_21::FromRaw(Reg(TexTStepX));
    f.tStepY = Fix11_21::FromRaw(Reg(TexTStepY));
}

// The RUZIZ MX fetch reads the source pixel at CopySourceOffset + T x pitch + S, nearest,
// with S and T clamped to the sizes of TextureReadControlTX.
bool DrawingEngine::FetchTexel(uint32_t spanIndex, int32_t step, uint32_t& raw)
{
    const Fetch& f = p_.fetch;
    int32_t s = f.s.Advanced(f.sStepY, spanIndex).Advanced(f.sStepX, uint32_t(step)).Floor();
    int32_t t = f.t.Advanced(f.tStepY, spanIndex).Advanced(f.tStepX, uint32_t(step)).Floor();
    s = std::clamp(s, 0, int32_t(f.width) - 1);
    t = std::clamp(t, 0, int32_t(f.height) - 1);
    int64_t byte = (int64_t(int32_t(Reg(CopySourceOffset))) + int64_t(t) * p_.src.pitch + s) * p_.bpp;
    if (!frameBuffer_.Holds(byte, p_.bpp)) {
        ++p_.droppedReads;
        raw = 0;
        return false;
    }
    raw = frameBuffer_.Load(byte, p_.bpp);
    return true;
}

} // namespace board
