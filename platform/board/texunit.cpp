// The texture unit as the 2D blits use it: VOVEZOZI texels (linear or patched, nearest or
// bilinear, YUY2 decoding, the colour-key test) and the RUZIZ MX frame-buffer texel fetch.
#include <algorithm>

#include "platform/board/board.h"
#include "platform/board/layout.h"
#include "platform/board/raster.h"
#include "platform/board/registers.h"
#include "platform/board/texel_math.h"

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

bool InKeyRange(Rgba c, Rgba lo, Rgba hi)
{
    return c.r >= lo.r && c.r <= hi.r && c.g >= lo.g && c.g <= hi.g && c.b >= lo.b && c.b <= hi.b && c.a >= lo.a && c.a <= hi.a;
}

} // namespace

bool DrawingEngine::TextureEnabled() const
{
    if (!p_.command.Textured() || !Bit(Reg(TextureAddressControl), 0))
        return false;
    return profile_.family == kFamilyVovezozi ? fields::TexelReadControl{Reg(TexelReadControl)}.Enable()
                                              : fields::TextureReadControlTX{Reg(TextureReadControlTX)}.Enable();
}

void DrawingEngine::SetUpTexture()
{
    TextureUnit& t = p_.texture;
    if (profile_.family == kFamilyVovezozi)
        SetUpTextureVovezozi();
    else
        SetUpTextureTX();
    t.s = Fix12_20::FromRaw(Reg(TexS));
    t.sStepX = Fix12_20::FromRaw(Reg(TexSStepX));
    t.sStepY = Fix12_20::FromRaw(Reg(TexSStepY));
    t.t = Fix12_20::FromRaw(Reg(TexT));
    t.tStepX = Fix12_20::FromRaw(Reg(TexTStepX));
    t.tStepY = Fix12_20::FromRaw(Reg(TexTStepY));
    t.perspective = Bit(Reg(TextureAddressControl), 1);
    t.q = {Fix2_30::FromRaw(Reg(TexQ)), Fix2_30::FromRaw(Reg(TexQStepX)), Fix2_30::FromRaw(Reg(TexQStepY))};
    fields::TexelBlendControl blend{Reg(TexelBlendControl)};
    t.mode = blend.Mode();
    // The 500TX has no application register of its own beyond the decal bits of its format word.
    if (profile_.family == kFamilyRuziz && profile_.deviceId == 2 && fields::TextureFormatControlTX{Reg(TextureFormatControlTX)}.Decal())
        t.mode = 3;
    t.addSpecular = profile_.family == kFamilyVovezozi && profile_.setupUnit && blend.AddSpecular();
    if (!t.memory->Holds(t.base, 1))
        error_(p_.command.Describe() + ": the texture base lies outside " + (t.memory == &agp_ ? "AGP memory" : t.memory == &localBuffer_ ? "the local buffer" : "the frame buffer") +
               "; its texels read as 0");
}

void DrawingEngine::SetUpTextureVovezozi()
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
    // Bit 30 of TexelBase puts the texture in AGP memory, counted from AgpHeapBase: a device
    // address, which the GART maps onto AGP memory from MemoryMap::kAgpDevice on.
    const bool agp = Bit(base, 30);
    t.memory = agp ? &agp_ : &frameBuffer_;
    const int64_t agpOffset = agp ? int64_t(control_[AgpHeapBase / 4]) - int64_t(MemoryMap::kAgpDevice) : 0;
    int64_t texel = base & 0x3fffffffu;
    t.base = (t.element == kElement4 ? texel / 2 : texel * ElementBytes(t.element)) + agpOffset;
    t.yuv = chroma.Yuy2();
    t.format = FormatFromCode(format.Code(), format.ColourOrder());
    t.noAlpha = format.NoAlpha();
    // Unconverted (raw) texels cannot be blended, so the raw path samples the nearest texel.
    t.linear = read.Linear() && p_.dither.Enable();
    t.width = 1u << read.Log2Width();
    t.height = 1u << read.Log2Height();
    t.wrapU = read.WrapU();
    t.wrapV = read.WrapV();
    p_.keyTest = chroma.KeyTest();
    if (t.element > kElement24 || (!t.yuv && t.format == ColourFormat::Unknown && p_.dither.Enable()))
        error_(p_.command.Describe() + ": texture " + layout.Describe() + " " + format.Describe() +
               " has no texel format the unit can decode");
    if (notes_ && p_.walk.spans > 0 && t.pitch == 0)
        note_(p_.command.Describe() + ": texture pitch code 0 " + layout.Describe() + "; every texel row reads the first");
    if (Bit(Reg(TexelLutEnable), 0) && (t.format == ColourFormat::Index8 || t.format == ColourFormat::Index4))
        LoadPalette(*t.memory, agpOffset);
}

// RUZIZ 500TX and MX: the texels lie in the local buffer from TextureBaseTX0 (words x 32), rows
// of 2^log2 width texels packed into consecutive words, the words permuted by the local
// buffer's patched layout when TextureReadControlTX bit 13 is set.
void DrawingEngine::SetUpTextureTX()
{
    fields::TextureReadControlTX read{Reg(TextureReadControlTX)};
    fields::TextureFormatControlTX format{Reg(TextureFormatControlTX)};
    TextureUnit& t = p_.texture;
    t.memory = &localBuffer_;
    t.local = true;
    t.base = int64_t(Reg(TextureBaseTX) >> 5) * 4;
    t.patched = read.Patched();
    t.width = 1u << read.Log2Width();
    t.height = 1u << read.Log2Height();
    t.wrapU = read.WrapU();
    t.wrapV = read.WrapV();
    t.linear = read.Linear();
    t.bits = 1u << read.Log2Bpp();
    const uint32_t mode = format.FormatMode();
    const bool alpha = format.AlphaBit();
    switch (t.bits) {
    case 32: t.format = ColourFormat::Argb8888; break;
    case 16:
        t.format = mode == 2 ? (alpha ? ColourFormat::Argb1555 : ColourFormat::Rgb565)
                   : mode == 3 ? (alpha ? ColourFormat::Argb1555 : ColourFormat::Argb4444)
                               : ColourFormat::Unknown;
        t.noAlpha = alpha && mode == 2;
        break;
    case 8:
        t.format = mode == 2 && !alpha ? ColourFormat::Rgb332
                   : mode == 3          ? (alpha ? ColourFormat::Index8 : ColourFormat::Argb1232)
                                        : ColourFormat::Unknown;
        break;
    case 4: t.format = ColourFormat::Index4; break;
    default: t.format = ColourFormat::Unknown; break;
    }
    if (t.format == ColourFormat::Unknown)
        error_(p_.command.Describe() + ": TextureReadControlTX " + std::to_string(read.raw) + " with TextureFormatControlTX " +
               std::to_string(format.raw) + " names no texel format the unit can decode");
    if (t.format == ColourFormat::Index8 || t.format == ColourFormat::Index4)
        LoadPalette(localBuffer_, 0);
    // The MX applies its colour key through alpha: blending then hides the keyed texels.
    if (profile_.deviceId == 6 && Bit(Reg(TextureControlMX), 1)) {
        t.keyAlpha = true;
        t.keyAlphaLow = FromRedLow(Reg(TexelKeyLowMX));
        t.keyAlphaHigh = FromRedLow(Reg(TexelKeyHighMX));
    }
}

// TexelLutSource bit 16: the 256-entry LUT in memory at TexelLutAddress (words); otherwise the
// sixteen TexelLutEntry registers, entry i & 15. Entries hold red in bits 0-7.
void DrawingEngine::LoadPalette(const MemoryWindow& memory, int64_t agpOffset)
{
    TextureUnit& t = p_.texture;
    t.lut = true;
    if (Bit(Reg(TexelLutSource), 16)) {
        const int64_t at = int64_t(Reg(TexelLutAddress)) * 4 + agpOffset;
        if (!memory.Holds(at, 256 * 4)) {
            std::fill(std::begin(palette_), std::end(palette_), Rgba{});
            error_(p_.command.Describe() + ": the texel LUT at TexelLutAddress " + std::to_string(Reg(TexelLutAddress)) +
                   " lies outside memory; its entries read as 0");
            return;
        }
        for (uint32_t i = 0; i < 256; ++i)
            palette_[i] = FromRedLow(memory.Load(at + 4 * i, 4));
        return;
    }
    for (uint32_t i = 0; i < 256; ++i)
        palette_[i] = FromRedLow(Reg(TexelLutEntry + (i & 15)));
}

uint32_t DrawingEngine::TexelRaw(int32_t s, int32_t t)
{
    const TextureUnit& u = p_.texture;
    if (u.local) {
        const uint64_t bit = (uint64_t(uint32_t(t)) * u.width + uint32_t(s)) * u.bits;
        const uint32_t word = uint32_t(bit >> 5);
        const int64_t at = u.base + int64_t(u.patched ? LocalBufferPatchedOffset(word) : word) * 4;
        if (!u.memory->Holds(at, 4)) {
            ++p_.droppedReads;
            return 0;
        }
        const uint32_t v = u.memory->Load(at, 4) >> (bit & 31);
        return u.bits >= 32 ? v : v & ((1u << u.bits) - 1);
    }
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
    Rgba c = u.lut ? palette_[raw & 255] : Expand(u.format, raw);
    if (u.noAlpha)
        c.a = 255;
    if (u.keyAlpha && InKeyRange(c, u.keyAlphaLow, u.keyAlphaHigh))
        c.a = 0;
    return c;
}

bool DrawingEngine::Sample(uint32_t spanIndex, int32_t step, uint32_t& raw, Rgba& colour)
{
    const TextureUnit& u = p_.texture;
    return SampleAt(u.s.Advanced(u.sStepY, spanIndex).Advanced(u.sStepX, uint32_t(step)),
                    u.t.Advanced(u.tStepY, spanIndex).Advanced(u.tStepX, uint32_t(step)), raw, colour);
}

bool DrawingEngine::SampleAt(Fix12_20 s, Fix12_20 t, uint32_t& raw, Rgba& colour)
{
    const TextureUnit& u = p_.texture;
    int32_t s0 = WrapTexel(s.Floor(), u.width, u.wrapU), t0 = WrapTexel(t.Floor(), u.height, u.wrapV);
    if (!u.linear) {
        raw = TexelRaw(s0, t0);
        colour = TexelColour(s0, t0);
    } else {
        // Bilinear: texel k's value sits at coordinate k; the weights are the top 8 bits of
        // the coordinates' fractions.
        int32_t s1 = WrapTexel(s.Floor() + 1, u.width, u.wrapU), t1 = WrapTexel(t.Floor() + 1, u.height, u.wrapV);
        uint32_t fs = s.Fraction() >> 12, ft = t.Fraction() >> 12;
        Rgba c00 = TexelColour(s0, t0), c10 = TexelColour(s1, t0), c01 = TexelColour(s0, t1), c11 = TexelColour(s1, t1);
        colour = Lerp2(c00, c10, c01, c11, fs, ft);
        raw = 0;
    }
    return !(p_.keyTest && InKeyRange(colour, p_.keyLow, p_.keyHigh));
}

// The 3D stage's texel: with perspective the coordinates are S / Q and T / Q (S x 2^30 / Q in
// 12.20, truncated toward zero); a Q of 0 has no texel and reads as S, T, reported once.
bool DrawingEngine::TexelAtCursor(const Cursor& c, Rgba& texel)
{
    TextureUnit& u = p_.texture;
    Fix12_20 s = Fix12_20::FromRaw(c.s), t = Fix12_20::FromRaw(c.t);
    if (u.perspective) {
        const int64_t q = int32_t(c.q);
        if (q == 0) {
            if (!u.qReported) {
                u.qReported = true;
                error_(p_.command.Describe() + ": TexQ reaches 0 inside the primitive; S and T are taken without the divide there");
            }
        } else {
            s = Fix12_20::FromRaw(PerspectiveDivide(c.s, q));
            t = Fix12_20::FromRaw(PerspectiveDivide(c.t, q));
        }
    }
    uint32_t raw;
    return SampleAt(s, t, raw, texel);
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
