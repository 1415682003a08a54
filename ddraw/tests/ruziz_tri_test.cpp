/*
 * Checks the setup tables against values recomputed on their own terms. Reciprocal entries are
 * compared bit for bit with the nearest float to a ten-place decimal of -1/i. Gamma entries are
 * checked against a floor-of-square-root curve, and stipple patterns for nesting, a four-row
 * period and pixel counts. The helpers measure distances in 128-bit integers, so rounding is
 * decided exactly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "ddraw/src/ruziz_tri.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

// |n / 10^10 - f| scaled by 10^10 * 2^60, exact; f positive and at least 2^-12.
Wide DistanceScaled(uint64_t n, float f)
{
    int e = 0;
    const float m = std::frexp(f, &e); // f = m * 2^e, m in [0.5, 1)
    const uint64_t mant = uint64_t(std::ldexp(m, 24));
    const Wide lhs = Wide(n) << 60;
    // With f = mant * 2^(e-24), f * 10^10 * 2^60 equals mant * 10^10 * 2^(36+e); f at least 2^-12
    // keeps e at -11 or more, so the shift is never negative.
    const Wide rhs = (Wide(mant) * 10000000000ull) << (36 + e);
    return lhs > rhs ? lhs - rhs : rhs - lhs;
}

// The single-precision value nearest to n / 10^10, ties to the even significand, searched
// among the neighbours of a first guess.
float NearestFloatOfTenPlaces(uint64_t n)
{
    const float guess = float(double(n) / 1e10);
    float best = guess;
    // A float from the double quotient lies within one step of the answer, so only the two
    // neighbours need testing.
    for (float f : {std::nextafter(guess, 0.0f), std::nextafter(guess, 1.0f)}) {
        const Wide d = DistanceScaled(n, f), b = DistanceScaled(n, best);
        // On a tie, the candidate with a zero low significand bit wins.
        if (d < b || (d == b && (std::bit_cast<uint32_t>(f) & 1) == 0))
            best = f;
    }
    return best;
}

TEST(SetupTables, ReciprocalEntriesAreTenPlaceDecimalsOfMinusOneOverI)
{
    EXPECT_EQ(std::bit_cast<uint32_t>(reciprocalTable[0]), 0u);
    for (uint32_t i = 1; i < kReciprocalEntries; ++i) {
        // Ten places rounded half away from zero, by long division.
        const uint64_t whole = 10000000000ull / i, rest = 10000000000ull % i;
        // For i = 2048, 10^10 / 2048 leaves rest 1024; 2 * 1024 >= 2048 rounds 4882812 up to
        // 4882813.
        const uint64_t n = whole + (2 * rest >= i ? 1 : 0);
        EXPECT_EQ(std::bit_cast<uint32_t>(reciprocalTable[i]), std::bit_cast<uint32_t>(-NearestFloatOfTenPlaces(n)))
            << i;
    }
    EXPECT_EQ(reciprocalTable[1], -1.0f);
    EXPECT_EQ(reciprocalTable[2048], -0.0004882813f);
    // The ten-place decimal rounds up, so the entry is not exactly -1/2048.
    EXPECT_NE(reciprocalTable[2048], -1.0f / 2048);
}

TEST(SetupTables, GammaEntriesFollowTheSquareRootCurve)
{
    for (uint32_t k = 0; k < 256; ++k) {
        // For k = 1, sqrt(255) is about 15.97, giving 15, with 14 and 16 beside it.
        const int q = int(std::floor(std::sqrt(255.0 * k)));
        EXPECT_EQ(gammaTable[3 * k], q) << k;
        EXPECT_EQ(gammaTable[3 * k + 1], std::max(0, q - 1)) << k;
        EXPECT_EQ(gammaTable[3 * k + 2], k == 0 ? 0 : std::min(255, q + 1)) << k;
    }
    struct Entry {
        uint32_t k;
        uint8_t blue, green, red;
    } samples[] = {{1, 15, 14, 16}, {2, 22, 21, 23}, {254, 254, 253, 255}, {255, 255, 254, 255}, {0, 0, 0, 0}};
    for (const Entry& e : samples) {
        EXPECT_EQ(gammaTable[3 * e.k], e.blue) << e.k;
        EXPECT_EQ(gammaTable[3 * e.k + 1], e.green) << e.k;
        EXPECT_EQ(gammaTable[3 * e.k + 2], e.red) << e.k;
    }
}

TEST(SetupTables, StipplePatternsGrowByFourPixelsAndRepeatEveryFourRows)
{
    uint32_t before[8] = {};
    for (uint32_t i = 0; i < 16; ++i) {
        int covered = 0;
        for (uint32_t row = 0; row < 8; ++row) {
            const uint32_t bits = FlatStipplePatterns[i][row];
            EXPECT_EQ(bits & ~0xFFu, 0u) << i << "/" << row;
            // Rows 4 to 7 repeat rows 0 to 3.
            EXPECT_EQ(bits, FlatStipplePatterns[i][row % 4]) << i << "/" << row;
            EXPECT_EQ(bits & before[row], before[row]) << "pattern " << i << " keeps the pixels of the one before";
            covered += std::popcount(bits);
            before[row] = bits;
        }
        // Pattern 0 is empty; pattern i covers 4 * (i + 1) of the 64 pixels.
        EXPECT_EQ(covered, i == 0 ? 0 : int(4 * (i + 1))) << i;
    }
    EXPECT_EQ(FlatStipplePatterns[1][0], 0x88u);
    EXPECT_EQ(FlatStipplePatterns[1][2], 0x22u);
    EXPECT_EQ(FlatStipplePatterns[9][2], 0xBBu);
    EXPECT_EQ(FlatStipplePatterns[13][3], 0x77u);
}

} // namespace
