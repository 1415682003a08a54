/*
 * Checks the driver's float-to-fixed conversions against references computed in double and 64-bit
 * integer arithmetic. The narrow converters are table-driven: each NarrowSpec gives a fraction
 * width, biased-exponent bounds and a saturation word, and NarrowReference applies them.
 * flt_to_fix_32_16 is checked against WideReference, and the rounded converters against
 * RoundedReference. Tests first pin exact results for chosen values and special bit patterns, then
 * sweep every exponent with both signs over a fixed set of significands. Fixed expectations are
 * also run through the references, so the references themselves are held to the defined results.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ddraw/src/fixedpoint.h"

namespace {

// --- references, in double and 64-bit integer arithmetic ----------------------------------------

double ValueOf(uint32_t bits) { return double(std::bit_cast<float>(bits)); }

// |v| x 2^fraction truncated toward zero, negated for a negative input; zero below 2^(low-127);
// MAX (or NOT MAX when negative) for magnitudes of 2^(high-127) and up, infinities and NaN.
struct NarrowSpec {
    const char* name;
    int32_t (*convert)(uint32_t);
    int fraction;
    int low, high; // biased exponent bounds
    // Positive saturation word; negative inputs saturate to its bitwise complement, so 0x7fffffff
    // becomes 0x80000000 and 0x7fffff becomes 0xff800000.
    uint32_t max;
};

// Example for flt_to_fix_12_20: 1.0 hits neither bound and gives 1*2^20 = 0x100000. 2048.0 equals
// 2^(138-127), so it saturates to 0x7fffffff, and -3000.0 gives 0x80000000.
uint32_t NarrowReference(const NarrowSpec& s, uint32_t bits)
{
    const bool negative = bits >> 31;
    const double v = std::fabs(ValueOf(bits));
    const uint32_t signMask = negative ? 0xffffffffu : 0;
    if (std::isnan(v) || v >= std::ldexp(1.0, s.high - 127))
        return s.max ^ signMask;
    if (v < std::ldexp(1.0, s.low - 127))
        return 0;
    // ldexp scales exactly and trunc rounds toward zero before the sign is applied, so -0x1p-16 in
    // 16.16 gives magnitude 1, and then 0xffffffff.
    const int64_t magnitude = int64_t(std::trunc(std::ldexp(v, s.fraction)));
    return uint32_t(negative ? -magnitude : magnitude);
}

// The exponent bounds fix the range: for 12_20, values of 2^(138-127) = 2048 and up saturate, and
// values below 2^(107-127) = 2^-20 give 0, so 0x1p-21 gives 0 and 0x1p-20 gives 1.
const NarrowSpec kNarrow[] = {
    {"flt_to_fix_12_20", &flt_to_fix_12_20, 20, 107, 138, 0x7fffffff},
    {"flt_to_fix_16_16", &flt_to_fix_16_16, 16, 111, 142, 0x7fffffff},
    {"flt_to_fix_2_22", &flt_to_fix_2_22, 22, 105, 128, 0x7fffff},
    {"D3Dflt_to_fix_9_15", &D3Dflt_to_fix_9_15, 15, 112, 143, 0x7fffff},
    {"D3Dflt_to_fix_2_22", &D3Dflt_to_fix_2_22, 14, 113, 136, 0x7fffff},
};

// The depth pair: the magnitude truncated to 16 fraction bits, negated when negative, as a
// 64-bit 32.32 number split into its words.
void WideReference(uint32_t bits, uint32_t out[2])
{
    const bool negative = bits >> 31;
    const double v = std::fabs(ValueOf(bits));
    // Magnitudes from 2^31 up, and NaN, saturate to the largest or smallest pair by sign.
    if (std::isnan(v) || v >= 2147483648.0) {
        out[0] = negative ? 0x80000000u : 0x7fffffffu;
        out[1] = negative ? 0u : 0xffff0000u;
        return;
    }
    // floor equals truncation here because v is non-negative; the 16-bit shift below puts the 16
    // fraction bits at the top of the low word. For 1.5: 0x18000 << 16 = 0x1_80000000, so high 1
    // and low 0x80000000.
    const uint64_t magnitude = uint64_t(std::floor(std::ldexp(v, 16)));
    // Unsigned wraparound gives the two's-complement negation, so -1.5 becomes high 0xfffffffe and
    // low 0x80000000.
    const uint64_t x = (negative ? 0 - magnitude : magnitude) << 16;
    out[0] = uint32_t(x >> 32);
    out[1] = uint32_t(x);
}

// The single-precision product, rounded to nearest with ties to even, written out by hand.
uint32_t RoundedReference(uint32_t bits, double scale)
{
    const float product = float(ValueOf(bits) * scale); // exact in double, then rounded once to single
    const double p = double(product);
    // NaN and anything outside [-2^31, 2^31), infinities included, give 0x80000000, which is also
    // the word for exactly -2^31.
    if (std::isnan(p) || p < -2147483648.0 || p >= 2147483648.0)
        return 0x80000000u;
    double r = std::floor(p);
    const double rest = p - r;
    // Rounds half to even. 1.5 floors to 1, which is odd, so the result is 2; 2.5 floors to 2 and
    // stays. -1.5 floors to -2, fmod(-2,2) is zero, so it stays -2 and becomes 0xfffffffe.
    if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0.0))
        r += 1.0;
    return uint32_t(int64_t(r));
}

// The float's IEEE bit pattern, the form every converter here takes.
uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }

std::string Hex(uint32_t v)
{
    // "0x" plus eight digits plus the terminator is 11 bytes, which fits.
    char text[12];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// --- edge values --------------------------------------------------------------------------------

// Zero, denormals, infinities and NaN of both signs, combined with every conversion.
const uint32_t kSpecialBits[] = {
    0x00000000, 0x80000000, // ±0
    0x00000001, 0x807fffff, 0x00400000, // denormals
    0x00800000, 0x80800000, // smallest normals
    0x7f800000, 0xff800000, // ±inf
    0x7fc00000, 0xffc00000, 0x7f800001, 0xffffffff, // NaNs, quiet and signalling, both signs
    0x7f7fffff, 0xff7fffff, // largest finite
};

// name selects the NarrowSpec whose converter and reference are both checked against expected.
struct EdgeCase {
    const char* name;
    uint32_t bits;
    uint32_t expected;
};

TEST(IntegerConversions, EdgeValuesGiveTheirDefinedResults)
{
    const EdgeCase cases[] = {
        {"flt_to_fix_12_20", F(1.0f), 0x100000},
        {"flt_to_fix_12_20", F(-1.0f), 0xfff00000},
        {"flt_to_fix_12_20", F(2048.0f), 0x7fffffff},
        {"flt_to_fix_12_20", F(-3000.0f), 0x80000000},
        {"flt_to_fix_12_20", F(0x1p-21f), 0},
        {"flt_to_fix_12_20", F(0x1p-20f), 1},
        {"flt_to_fix_12_20", F(2047.9999f), 0x7fffff80},
        {"flt_to_fix_16_16", F(1.5f), 0x18000},
        {"flt_to_fix_16_16", F(0x1.fffffep-17f), 0},
        {"flt_to_fix_16_16", F(-0x1.fffffep-17f), 0},
        {"flt_to_fix_16_16", F(-0x1p-16f), 0xffffffff},
        {"flt_to_fix_16_16", F(32768.0f), 0x7fffffff},
        {"flt_to_fix_16_16", F(-32768.0f), 0x80000000},
        {"flt_to_fix_2_22", F(1.999f), 0x7fef9d},
        {"flt_to_fix_2_22", F(2.0f), 0x7fffff},
        {"flt_to_fix_2_22", F(-2.0f), 0xff800000},
        {"flt_to_fix_2_22", F(-0.5f), 0xffe00000},
        {"D3Dflt_to_fix_9_15", F(255.0f), 0x7f8000},
        {"D3Dflt_to_fix_9_15", F(-1.0f), 0xffff8000},
        {"D3Dflt_to_fix_9_15", F(65536.0f), 0x7fffff},
        {"D3Dflt_to_fix_9_15", F(-65536.0f), 0xff800000},
        {"D3Dflt_to_fix_9_15", F(300.0f), 300u << 15}, // the full product past 256
        {"D3Dflt_to_fix_9_15", F(65535.0f), 65535u << 15},
        {"D3Dflt_to_fix_2_22", F(1.0f), 0x4000},
        {"D3Dflt_to_fix_2_22", F(511.0f), 511u << 14},
        {"D3Dflt_to_fix_2_22", F(512.0f), 0x7fffff},
        {"D3Dflt_to_fix_2_22", F(-512.0f), 0xff800000},
    };
    // A case is checked only against the spec of the same name, and both the converter and the
    // reference must produce the expected word.
    for (const EdgeCase& c : cases) {
        for (const NarrowSpec& s : kNarrow) {
            if (std::string(s.name) != c.name)
                continue;
            EXPECT_EQ(uint32_t(s.convert(c.bits)), c.expected) << c.name << "(" << Hex(c.bits) << ")";
            EXPECT_EQ(NarrowReference(s, c.bits), c.expected) << "reference of " << c.name << "(" << Hex(c.bits) << ")";
        }
    }
    for (const NarrowSpec& s : kNarrow) {
        for (uint32_t bits : kSpecialBits) {
            // The exponent field classifies the special values: all ones means infinity or NaN,
            // all zeros means zero or a denormal.
            const bool nanOrInf = (bits & 0x7f800000) == 0x7f800000;
            const bool zeroOrDenormal = (bits & 0x7f800000) == 0;
            // Zeros and denormals always give 0, and NaN and infinities saturate by sign; the
            // largest finite values go through the reference, which saturates them too.
            const uint32_t want = zeroOrDenormal ? 0 : nanOrInf ? s.max ^ (bits >> 31 ? 0xffffffffu : 0) : NarrowReference(s, bits);
            EXPECT_EQ(uint32_t(s.convert(bits)), want) << s.name << "(" << Hex(bits) << ")";
        }
    }
}

TEST(WideConversion, EdgeValuesGiveTheirDefinedPairs)
{
    struct WideCase {
        uint32_t bits;
        uint32_t high, low;
    };
    const WideCase cases[] = {
        {F(1.0f), 1, 0},
        {F(-1.0f), 0xffffffff, 0},
        {F(1.5f), 1, 0x80000000},
        {F(-1.5f), 0xfffffffe, 0x80000000},
        {F(0x1p-16f), 0, 0x00010000},
        {F(-0x1p-16f), 0xffffffff, 0xffff0000},
        {F(0x1.fffffep-17f), 0, 0},
        {F(-0x1.fffffep-17f), 0, 0},
        {F(0.75f), 0, 0xc0000000},
        {F(-0.75f), 0xffffffff, 0x40000000},
        {F(0x1.fffffep30f), 0x7fffff80, 0},
        {F(0x1p31f), 0x7fffffff, 0xffff0000},
        {F(-0x1p31f), 0x80000000, 0},
        {0x00000000, 0, 0},
        {0x80000000, 0, 0},
        {0x00000001, 0, 0},
        {0x807fffff, 0, 0},
        {0x7f800000, 0x7fffffff, 0xffff0000},
        {0xff800000, 0x80000000, 0},
        {0x7fc00000, 0x7fffffff, 0xffff0000},
        {0xffc00000, 0x80000000, 0},
    };
    for (const WideCase& c : cases) {
        // out is preset to junk so that a converter which leaves either word unwritten fails.
        uint32_t out[2] = {0xdead, 0xbeef}, ref[2] = {};
        flt_to_fix_32_16(c.bits, out);
        WideReference(c.bits, ref);
        EXPECT_EQ(out[0], c.high) << Hex(c.bits);
        EXPECT_EQ(out[1], c.low) << Hex(c.bits);
        EXPECT_EQ(ref[0], c.high) << "reference " << Hex(c.bits);
        EXPECT_EQ(ref[1], c.low) << "reference " << Hex(c.bits);
    }
}

TEST(RoundedConversions, RoundTiesToEvenAndRefuseWhatDoesNotFit)
{
    struct RoundCase {
        float v;
        uint32_t fix230;
    };
    // fix230 is v*2^30 rounded to nearest even, for example 0.5 gives 2^29 = 0x20000000.
    const RoundCase cases[] = {
        {0.5f, 0x20000000},
        {-1.0f, 0xc0000000},
        {1.0f, 0x40000000},
        {0x1.fffffep0f, 0x7fffff80},
        {2.0f, 0x80000000}, // 2^31 does not fit
        {0x1.fffffep-1f, 0x3fffffc0},
        {-2.0f, 0x80000000}, // -2^31 fits exactly and is that same word
        {0x1p-31f, 0},       // 0.5 ties to even 0
        {0x1.8p-30f, 2},     // 1.5 ties to even 2
        {0x1.4p-29f, 2},     // 2.5 ties to even 2
        {-0x1.8p-30f, 0xfffffffe},
        {0x1p-140f, 0}, // a denormal
        {std::nanf(""), 0x80000000},
        {-std::nanf(""), 0x80000000},
        {INFINITY, 0x80000000},
        {-INFINITY, 0x80000000},
        {0x1p127f, 0x80000000},
    };
    for (const RoundCase& c : cases) {
        EXPECT_EQ(uint32_t(float_to_fix_2_30(c.v)), c.fix230) << c.v;
        EXPECT_EQ(RoundedReference(F(c.v), 0x1p30), c.fix230) << "reference " << c.v;
    }
}

// --- the sweep: every exponent, both signs, a fixed set of significands ------------------------

std::vector<uint32_t> SweepBits()
{
    // A fixed seed makes the sweep the same on every run.
    std::mt19937 random(20261213);
    // 5 fixed significands plus 48 random ones give 53; with 256 exponents and 2 signs that makes
    // 27136 bit patterns.
    std::vector<uint32_t> significands = {0, 1, 0x400000, 0x7fffff, 0x7ffffe};
    for (int i = 0; i < 48; ++i)
        significands.push_back(random() & 0x7fffff);
    std::vector<uint32_t> bits;
    for (uint32_t sign : {0u, 0x80000000u})
        for (uint32_t e = 0; e < 256; ++e)
            for (uint32_t m : significands)
                bits.push_back(sign | e << 23 | m);
    return bits;
}

TEST(ConversionSweep, EveryExponentBothSignsAgreeWithTheReferences)
{
    const std::vector<uint32_t> sweep = SweepBits();
    for (const NarrowSpec& s : kNarrow) {
        // Each narrow converter keeps its own count, and only its first five mismatches are
        // reported.
        uint32_t failures = 0;
        for (uint32_t bits : sweep) {
            const uint32_t got = uint32_t(s.convert(bits)), want = NarrowReference(s, bits);
            if (got != want && ++failures <= 5)
                ADD_FAILURE() << s.name << "(" << Hex(bits) << ") = " << Hex(got) << ", want " << Hex(want);
        }
        EXPECT_EQ(failures, 0u) << s.name;
    }
    // The wide converter and both rounded converters share this counter, which caps their reports
    // at five together.
    uint32_t failures = 0;
    for (uint32_t bits : sweep) {
        uint32_t out[2], ref[2];
        flt_to_fix_32_16(bits, out);
        WideReference(bits, ref);
        if ((out[0] != ref[0] || out[1] != ref[1]) && ++failures <= 5)
            ADD_FAILURE() << "flt_to_fix_32_16(" << Hex(bits) << ") = (" << Hex(out[0]) << ", " << Hex(out[1])
                          << "), want (" << Hex(ref[0]) << ", " << Hex(ref[1]) << ")";
        const uint32_t got230 = uint32_t(float_to_fix_2_30(std::bit_cast<float>(bits)));
        const uint32_t want230 = RoundedReference(bits, 0x1p30);
        if (got230 != want230 && ++failures <= 5)
            ADD_FAILURE() << "float_to_fix_2_30(" << Hex(bits) << ") = " << Hex(got230) << ", want " << Hex(want230);
        // Same reference with scale 2^21, which gives the 11.21 format.
        const uint32_t got1121 = uint32_t(float_to_fix_11_21(std::bit_cast<float>(bits)));
        const uint32_t want1121 = RoundedReference(bits, 0x1p21);
        if (got1121 != want1121 && ++failures <= 5)
            ADD_FAILURE() << "float_to_fix_11_21(" << Hex(bits) << ") = " << Hex(got1121) << ", want " << Hex(want1121);
    }
    EXPECT_EQ(failures, 0u);
}

} // namespace
