// Drawing: contexts, objects, bitmaps and sections, primitives, text and window surfaces. The
// expected pixels are worked out here: targets are 32-bit sections whose bits the test reads
// directly (0x00RRGGBB), so nothing depends on the stand-in's own colour helpers.
#include "platform/win32/gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/ansi.h"
#include "platform/win32/desktop.h"
#include "platform/win32/image.h"
#include "platform/win32/picture.h"
#include "platform/win32/tests/program_fixture.h"
#include "platform/win32/tests/samples.h"

namespace win32 {
namespace {

// The default canvas edge; the whole-canvas checks loop over 0 to kSize−1 in both directions.
constexpr int kSize = 64;

// A memory context on a 64x64 top-down 32-bit section.
struct Canvas {
    HDC dc = 0;
    HBITMAP bitmap = 0;
    uint32_t* bits = nullptr;

    // A negative height makes the section top-down, so bits[y * w + x] is row y counted from the
    // top. At 32 bits per pixel, each row is w words with no padding. Because the section is
    // selected into a new memory context, drawing through dc lands in bits.
    Canvas(int width = kSize, int height = kSize)
    {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* pixels = nullptr;
        bitmap = CreateDIBSection(0, &info, DIB_RGB_COLORS, &pixels, 0, 0);
        bits = static_cast<uint32_t*>(pixels);
        dc = CreateCompatibleDC(0);
        SelectObject(dc, bitmap);
        w = width;
        h = height;
    }
    // The context goes first so the bitmap is no longer selected when it is deleted; a later test
    // shows DeleteObject refuses a bitmap that is still in a context.
    ~Canvas()
    {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Has no bounds check, so callers must keep 0 ≤ x < w and 0 ≤ y < h.
    uint32_t& At(int x, int y) { return bits[y * w + x]; }
    void Paint(const std::function<uint32_t(int, int)>& color)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                At(x, y) = color(x, y);
    }
    // A snapshot for comparing the whole canvas after drawing that should cancel out.
    std::vector<uint32_t> Copy() const { return {bits, bits + size_t(w) * size_t(h)}; }
    int w, h;
};

// Formats a pixel for failure messages with at least six hex digits, as 0x00RRGGBB.
std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", v);
    return text;
}

// A background with a different colour at every pixel, so a stray write shows.
uint32_t Pattern(int x, int y) { return uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x ^ y) & 0xFF); }

// The text test switches to the Japanese code page, so TearDown restores Western before the base
// fixture's own teardown.
class GdiTest : public testing::ProgramTest {
protected:
    void TearDown() override
    {
        SetAnsiCodePage(CodePage::Western);
        ProgramTest::TearDown();
    }
};

TEST_F(GdiTest, ExclusiveOrPolylineDrawnTwiceLeavesTheBackground)
{
    Canvas c;
    c.Paint(Pattern);
    const std::vector<uint32_t> before = c.Copy();
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    const HGDIOBJ old = SelectObject(c.dc, pen);
    // SetROP2 returns the previous mode, which confirms that a new context starts in copy mode.
    EXPECT_EQ(SetROP2(c.dc, R2_XORPEN), R2_COPYPEN);
    const POINT points[] = {{2, 10}, {20, 10}, {20, 30}, {5, 45}};
    // With a red pen, XOR flips only the red byte, giving Pattern ^ 0xFF0000. The corner (20,10)
    // is the first segment's left-out end and the second segment's start, so it is flipped once.
    // If both segments drew it, it would show the background.
    ASSERT_TRUE(Polyline(c.dc, points, 4));
    // Horizontal and vertical runs, each without its last point.
    for (int x = 2; x < 20; ++x)
        EXPECT_EQ(c.At(x, 10), Pattern(x, 10) ^ 0xFF0000) << "x " << x;
    for (int y = 10; y < 30; ++y)
        EXPECT_EQ(c.At(20, y), Pattern(20, y) ^ 0xFF0000) << "y " << y;
    EXPECT_EQ(c.At(21, 10), Pattern(21, 10)) << "nothing past the corner";
    EXPECT_EQ(c.At(5, 45), Pattern(5, 45)) << "the last point is left out";
    // Worked: the diagonal runs from (20,30) to (5,45), one column per row, so at y 38 it is near
    // x 20 − 8 = 12.
    EXPECT_NE(c.At(12, 38), Pattern(12, 38)) << "the diagonal passes (12,38) or its neighbour";
    // XOR twice restores each pixel, so the canvas must match the snapshot exactly.
    ASSERT_TRUE(Polyline(c.dc, points, 4));
    EXPECT_EQ(c.Copy(), before);

    // The same with MoveToEx and LineTo in copy mode leaves the pen's colour.
    SetROP2(c.dc, R2_COPYPEN);
    // In copy mode the pen's colour replaces x 0 to 7, and the end point x 8 is left out.
    MoveToEx(c.dc, 0, 60, nullptr);
    LineTo(c.dc, 8, 60);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(c.At(x, 60), 0xFF0000u);
    EXPECT_EQ(c.At(8, 60), Pattern(8, 60));
    SelectObject(c.dc, old);
    EXPECT_TRUE(DeleteObject(pen));
}

// A black-and-white mask (1 keeps the background) and an image black where the mask is 1.
TEST_F(GdiTest, MaskedPictureOverAColouredBackground)
{
    // The target is a uniform colour, so any pixel the mask wrongly clears or the image wrongly
    // ORs shows up.
    Canvas target;
    target.Paint([](int, int) { return 0x008080u; });
    // 16x8: the mask's left half is 0 (picture), right half 1 (background).
    std::vector<BYTE> maskBits(2 * 8);
    for (int y = 0; y < 8; ++y)
        maskBits[size_t(y) * 2 + 1] = 0xFF;
    const HBITMAP mask = CreateBitmap(16, 8, 1, 1, maskBits.data());
    Canvas image(16, 8);
    image.Paint([](int x, int y) { return x < 8 ? uint32_t(0xC00000 | (y * 16) << 8 | x * 8) : 0u; });
    const HDC maskDC = CreateCompatibleDC(0);
    SelectObject(maskDC, mask);

    // SRCAND with a 0 mask bit clears the target to black; a 1 bit leaves it. SRCPAINT then ORs in
    // the image, whose right half is 0 and so changes nothing there. Worked: (12,21) is image
    // pixel (2,1), giving 0xC00000 | 16<<8 | 16 = 0xC01010.
    ASSERT_TRUE(BitBlt(target.dc, 10, 20, 16, 8, maskDC, 0, 0, SRCAND));
    ASSERT_TRUE(BitBlt(target.dc, 10, 20, 16, 8, image.dc, 0, 0, SRCPAINT));
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= 10 && x < 26 && y >= 20 && y < 28;
            const bool picture = inside && x < 18;
            const uint32_t want = picture ? uint32_t(0xC00000 | ((y - 20) * 16) << 8 | (x - 10) * 8) : 0x008080u;
            ASSERT_EQ(target.At(x, y), want) << x << "," << y << " " << Hex(target.At(x, y));
        }
    DeleteDC(maskDC);
    DeleteObject(mask);
}

TEST_F(GdiTest, WritesIntoAnEightBitSectionSeenThroughBitBlt)
{
    // Bottom up, with its own colours: index i is (i, 255 - i, 7).
    std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
    // A positive height of 6 makes the section bottom-up. Ten one-byte pixels round up to 12 bytes
    // per row.
    info->bmiHeader = {sizeof(BITMAPINFOHEADER), 10, 6, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
    for (int i = 0; i < 256; ++i)
        info->bmiColors[i] = {7, BYTE(255 - i), BYTE(i), 0};
    void* pixels = nullptr;
    const HBITMAP section = CreateDIBSection(0, info, DIB_RGB_COLORS, &pixels, 0, 0);
    ASSERT_TRUE(section);
    ASSERT_TRUE(pixels);
    DIBSECTION ds{};
    ASSERT_EQ(GetObject(section, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 12) << "rows padded to 4 bytes";
    EXPECT_EQ(ds.dsBm.bmBits, pixels);
    EXPECT_EQ(ds.dsBmih.biClrUsed, 256u);
    auto* bytes = static_cast<BYTE*>(pixels);
    for (int row = 0; row < 6; ++row)
        for (int x = 0; x < 10; ++x)
            bytes[row * 12 + x] = BYTE(row * 40 + x); // row 0 is the bottom one

    const HDC dc = CreateCompatibleDC(0);
    SelectObject(dc, section);
    Canvas c;
    c.Paint(Pattern);
    ASSERT_TRUE(BitBlt(c.dc, 3, 4, 10, 6, dc, 0, 0, SRCCOPY));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            // Worked: canvas row y comes from memory row 5 − y, so (3,4) reads index 200 and must
            // be 0xC83707.
            const int index = (5 - y) * 40 + x;
            EXPECT_EQ(c.At(3 + x, 4 + y), uint32_t(index << 16 | (255 - index) << 8 | 7)) << x << "," << y;
        }
    // The blit is 10 wide from x 3, so x 13 is just past it and untouched.
    EXPECT_EQ(c.At(13, 4), Pattern(13, 4));
    // Row 5 is the bottom row, which is memory row 0. Its first index is 0, which gives (0, 255,
    // 7).
    EXPECT_EQ(GetPixel(dc, 0, 5), RGB(0, 255, 7)) << "the top row is the last in memory";
    DeleteDC(dc);
    DeleteObject(section);
}

// Windows 95's colours: 3D light 192, dark shadow 0, highlight 255, shadow 128.
TEST_F(GdiTest, EdgesAndFocusRectanglesAtTheirPixels)
{
    // Rectangle {4,4,20,14} has its last column at 19 and its last row at 13. A raised edge is
    // light then highlight on the top and left, and dark then shadow on the right and bottom. The
    // top-right pixel (19,4) and the bottom-left pixel (4,13) belong to the dark side. BF_ADJUST
    // shrinks each drawn side by its width: 2 for a full edge, 1 for an outer border only.
    // BF_MIDDLE fills the inside with the face colour F; without it, (10,8) keeps the background.
    constexpr uint32_t L = 0xC0C0C0, D = 0x000000, H = 0xFFFFFF, S = 0x808080, F = 0xC0C0C0;
    struct Case {
        const char* name;
        UINT edge, flags;
        struct Pixel {
            int x, y;
            uint32_t color;
        } pixels[8];
        RECT adjusted;
    };
    const Case cases[] = {
        {"raised",
         EDGE_RAISED,
         BF_RECT | BF_ADJUST,
         {{4, 4, L}, {18, 4, L}, {19, 4, D}, {4, 13, D}, {19, 13, D}, {5, 5, H}, {18, 12, S}, {10, 8, 0x123456}},
         {6, 6, 18, 12}},
        {"sunken",
         EDGE_SUNKEN,
         BF_RECT | BF_ADJUST | BF_MIDDLE,
         {{4, 4, S}, {18, 4, S}, {19, 4, H}, {4, 13, H}, {19, 13, H}, {5, 5, D}, {18, 12, L}, {10, 8, F}},
         {6, 6, 18, 12}},
        {"raised outer, top and left",
         BDR_RAISEDOUTER,
         BF_LEFT | BF_TOP | BF_ADJUST,
         {{4, 4, L}, {18, 4, L}, {19, 4, 0x123456}, {4, 12, L}, {4, 13, 0x123456}, {5, 5, 0x123456}, {19, 13, 0x123456},
          {10, 8, 0x123456}},
         {5, 5, 20, 14}},
    };
    for (const Case& k : cases) {
        Canvas c;
        c.Paint([](int, int) { return 0x123456u; });
        RECT r{4, 4, 20, 14};
        ASSERT_TRUE(DrawEdge(c.dc, &r, k.edge, k.flags)) << k.name;
        for (const auto& p : k.pixels)
            EXPECT_EQ(c.At(p.x, p.y), p.color) << k.name << " at " << p.x << "," << p.y << " " << Hex(c.At(p.x, p.y));
        EXPECT_EQ(r, k.adjusted) << k.name;
        // (3,4) is just left of the rectangle and (20,13) just right of it, so the edge must not
        // spill.
        EXPECT_EQ(c.At(3, 4), 0x123456u) << k.name << ": nothing outside";
        EXPECT_EQ(c.At(20, 13), 0x123456u) << k.name << ": nothing outside";
    }

    // Every other pixel of the border inverted, counted from the corner; twice and it is gone.
    Canvas c;
    c.Paint(Pattern);
    const std::vector<uint32_t> before = c.Copy();
    const RECT r{2, 3, 12, 9};
    ASSERT_TRUE(DrawFocusRect(c.dc, &r));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Worked: the corner (2,3) has an odd sum and stays, while (3,3) is inverted. The
            // expected value flips all 32 bits, including the unused top byte.
            const bool border = x >= 2 && x < 12 && y >= 3 && y < 9 && (x == 2 || x == 11 || y == 3 || y == 8);
            const bool dot = border && (x + y) % 2 == 0;
            EXPECT_EQ(c.At(x, y), dot ? Pattern(x, y) ^ 0xFFFFFFFF : Pattern(x, y)) << x << "," << y;
        }
    DrawFocusRect(c.dc, &r);
    EXPECT_EQ(c.Copy(), before);
}

TEST_F(GdiTest, FillsFramesAndRectangles)
{
    Canvas c;
    c.Paint(Pattern);
    const HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    const RECT fill{5, 5, 9, 7};
    // FillRect leaves out the right and bottom edges, covering x 5 to 8 and y 5 to 6 in 0x00C800.
    EXPECT_TRUE(FillRect(c.dc, &fill, green));
    const RECT frame{20, 20, 25, 24};
    // A system colour index plus one passed as a brush paints that colour, here the menu grey. The
    // frame is one pixel wide on columns 20 and 24 and rows 20 and 23.
    EXPECT_TRUE(FrameRect(c.dc, &frame, HBRUSH(COLOR_MENU + 1)));
    SelectObject(c.dc, green);
    SelectObject(c.dc, GetStockObject(WHITE_PEN));
    // The white pen draws the outline and the selected green brush fills the inside, which ends
    // one pixel short of right 44 and bottom 43.
    EXPECT_TRUE(Rectangle(c.dc, 40, 40, 44, 43));
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            uint32_t want = Pattern(x, y);
            if (x >= 5 && x < 9 && y >= 5 && y < 7)
                want = 0x00C800;
            if (x >= 20 && x < 25 && y >= 20 && y < 24 && (x == 20 || x == 24 || y == 20 || y == 23))
                want = 0xC0C0C0;
            if (x >= 40 && x < 44 && y >= 40 && y < 43)
                want = (x == 40 || x == 43 || y == 40 || y == 42) ? 0xFFFFFF : 0x00C800;
            ASSERT_EQ(c.At(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(GetSysColor(COLOR_MENU), RGB(192, 192, 192));
    const HBRUSH menu = GetSysColorBrush(COLOR_MENU);
    LOGBRUSH lb{};
    ASSERT_EQ(GetObject(menu, sizeof lb, &lb), int(sizeof lb));
    EXPECT_EQ(lb.lbColor, RGB(192, 192, 192));
    // Deleting a system colour brush returns TRUE but does not free it, so the same handle comes
    // back.
    EXPECT_TRUE(DeleteObject(menu)) << "a system brush stays";
    EXPECT_EQ(GetSysColorBrush(COLOR_MENU), menu);
    // The stock brush replaces green in the context before green is deleted.
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(green);
}

TEST_F(GdiTest, BlitsAndPixelsOutsideABitmapAreClipped)
{
    Canvas small(8, 8);
    small.Paint([](int x, int y) { return uint32_t(0x010101 * (x + 8 * y)); });
    Canvas c;
    c.Paint(Pattern);
    // Partly off the destination's left and top, and reading past the source's right.
    ASSERT_TRUE(BitBlt(c.dc, -2, -3, 20, 20, small.dc, 0, 0, SRCCOPY));
    // The canvas edge at 64 cuts this blit to 4x4.
    ASSERT_TRUE(BitBlt(c.dc, 60, 60, 8, 8, small.dc, 0, 0, SRCCOPY));
    // Source x −4 to 3 keeps only 0 to 3, and source y 5 to 12 keeps only 5 to 7, so the blit
    // lands at x 34 to 37 and y 30 to 32. Worked: (34,30) takes source (0,5), giving 0x282828.
    ASSERT_TRUE(BitBlt(c.dc, 30, 30, 8, 8, small.dc, -4, 5, SRCCOPY));
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            uint32_t want = Pattern(x, y);
            if (x < 6 && y < 5)
                want = uint32_t(0x010101 * ((x + 2) + 8 * (y + 3)));
            if (x >= 60 && y >= 60)
                want = uint32_t(0x010101 * ((x - 60) + 8 * (y - 60)));
            if (x >= 34 && x < 38 && y >= 30 && y < 33)
                want = uint32_t(0x010101 * ((x - 34) + 8 * (y - 30 + 5)));
            ASSERT_EQ(c.At(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(GetPixel(c.dc, -1, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(c.dc, 0, kSize), CLR_INVALID);
    // Out-of-range reads and writes both return CLR_INVALID. An in-range SetPixel returns the
    // colour it set, stored as 0x00RRGGBB.
    EXPECT_EQ(SetPixel(c.dc, kSize, 0, RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_EQ(SetPixel(c.dc, 3, 4, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(c.At(3, 4), 0x010203u);
    EXPECT_EQ(GetPixel(c.dc, 3, 4), RGB(1, 2, 3));
    const POINT far[] = {{-100, -50}, {200, 300}};
    EXPECT_TRUE(Polyline(c.dc, far, 2)) << "a line through the bitmap and beyond";
    // Coordinates past 16 bits wrap, as Windows 95's GDI keeps them; nothing walks far.
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    // These calls only have to return; what they leave on the canvas is not checked, because the
    // black fill below covers all of it.
    const HPEN wide = CreatePen(PS_SOLID, 1 << 30, RGB(9, 9, 9));
    SelectObject(c.dc, wide);
    MoveToEx(c.dc, kMin, kMin, nullptr);
    EXPECT_TRUE(LineTo(c.dc, kMax, kMax));
    EXPECT_TRUE(Rectangle(c.dc, kMin, kMin, kMax, kMax));
    RECT extreme{kMin, kMin, kMax, kMax};
    EXPECT_TRUE(DrawFocusRect(c.dc, &extreme));
    EXPECT_TRUE(DrawEdge(c.dc, &extreme, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
    EXPECT_TRUE(BitBlt(c.dc, kMin, kMax, kMax, kMax, small.dc, kMax, kMin, SRCCOPY));
    EXPECT_TRUE(TextOut(c.dc, kMax, kMin, "A", 1));
    EXPECT_GT(DrawText(c.dc, "A", 1, &extreme, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
    // The wide pen is taken out of the context before it is deleted.
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(wide);
    RECT huge{-1000, -1000, 1000, 1000};
    // A rectangle far larger than the bitmap is clipped to it, so the far corner (63,63) turns
    // black.
    EXPECT_TRUE(FillRect(c.dc, &huge, HBRUSH(GetStockObject(BLACK_BRUSH))));
    EXPECT_EQ(c.At(63, 63), 0u);
}

TEST_F(GdiTest, ObjectsDeletedTwiceOrUsedAfterDeletionAnswerAsWindowsDoes)
{
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    EXPECT_TRUE(DeleteObject(pen));
    // A second delete fails, and after deletion the pen can neither be selected nor read.
    EXPECT_FALSE(DeleteObject(pen));
    const HDC dc = CreateCompatibleDC(0);
    EXPECT_EQ(SelectObject(dc, pen), 0u);
    LOGPEN lp{};
    EXPECT_EQ(GetObject(pen, sizeof lp, &lp), 0);
    // Deleting a stock object returns TRUE but leaves it usable.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))) << "stock objects stay";
    EXPECT_NE(SelectObject(dc, GetStockObject(BLACK_PEN)), 0u);

    // A bitmap sits in one context at a time and cannot go while it is there.
    const HBITMAP bitmap = CreateCompatibleBitmap(GetDC(0), 4, 4);
    const HDC other = CreateCompatibleDC(0);
    EXPECT_NE(SelectObject(dc, bitmap), 0u);
    // The bitmap is already in dc, so a second context cannot take it and DeleteObject is refused
    // until dc is gone.
    EXPECT_EQ(SelectObject(other, bitmap), 0u);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap)) << "free once its context is gone";
    // Every call on the deleted context fails: the blit, the pixel read, the line and the caps
    // query.
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, other, 0, 0, SRCCOPY)) << "a deleted context";
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_FALSE(LineTo(dc, 1, 1));
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 0);
    DeleteDC(other);

    const HDC screen = GetDC(0);
    // A second ReleaseDC of the same screen context returns 0.
    EXPECT_EQ(ReleaseDC(0, screen), 1);
    EXPECT_EQ(ReleaseDC(0, screen), 0);

    BITMAP bm{};
    const HBITMAP mono = CreateBitmap(9, 3, 1, 1, nullptr);
    ASSERT_EQ(GetObject(mono, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 9);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // A bitmap made by CreateBitmap exposes no bits pointer, unlike a section.
    EXPECT_EQ(bm.bmBits, nullptr);
    EXPECT_EQ(GetObject(mono, sizeof bm - 1, &bm), 0) << "a buffer one too small";
    DeleteObject(mono);
}

// Appends n bytes, least significant first. Bytes past the eighth are zero, and the i < 8 guard
// keeps the shift below 64 for fields such as the 12 zero bytes of the file header.
void PutLittleEndian(std::string& bytes, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        bytes += char(i < 8 ? v >> (8 * i) : 0);
}

// A 4-bit picture 5x3: index (x + y) % 16 with Windows' sixteen colours, bottom up.
std::string FourBitPicture(bool fileHeader)
{
    // Worked: the file header is "BM" plus 12 zero bytes (14 in all). The 40-byte info header
    // follows: width 5, a positive height 3 (bottom up), 1 plane, 4 bits, no compression, size 0,
    // two zero resolutions, 16 colours used, 0 important. Each colour written as a little-endian
    // 0x00RRGGBB comes out in RGBQUAD's blue, green, red order.
    std::string bytes;
    const auto put = [&](uint64_t v, int n) { PutLittleEndian(bytes, v, n); };
    if (fileHeader) {
        bytes += "BM";
        put(0, 12);
    }
    put(40, 4), put(5, 4), put(3, 4), put(1, 2), put(4, 2), put(0, 4), put(0, 4), put(0, 8), put(16, 4), put(0, 4);
    const uint32_t colors[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (uint32_t c : colors)
        put(c, 4);
    // Five 4-bit pixels fill three bytes (the sixth nibble is 0), and one zero byte pads the row
    // to 4. Worked: the first stored row is y 2, giving bytes 0x23, 0x45, 0x60, 0x00.
    for (int row = 0; row < 3; ++row) {
        const int y = 2 - row;
        for (int x = 0; x < 6; x += 2)
            bytes += char(((x + y) % 16) << 4 | (x + 1 < 5 ? (x + 1 + y) % 16 : 0));
        bytes += '\0';
    }
    return bytes;
}

const std::string& Stored(std::string bytes)
{
    // Each string gets its own heap allocation, so the returned reference stays valid for the rest
    // of the run even as the vector grows.
    static std::vector<std::unique_ptr<std::string>> kept;
    kept.push_back(std::make_unique<std::string>(std::move(bytes)));
    return *kept.back();
}

TEST_F(GdiTest, BitmapsFromResourcesAndDamagedOnesAsNull)
{
    std::string truncated = FourBitPicture(false);
    truncated.resize(truncated.size() - 1);
    std::string badDepth = FourBitPicture(false);
    // Offset 14 of the info header is the bit count and offset 16 the compression; byte 4 is the
    // low byte of the width, so setting it to 0 gives a width of 0.
    badDepth[14] = 3;
    std::string compressed = FourBitPicture(false);
    compressed[16] = 2;
    std::string noWidth = FourBitPicture(false);
    noWidth[4] = 0;
    static const ModuleResource resources[] = {
        {RT_BITMAP, 1, Stored(FourBitPicture(false))}, {RT_BITMAP, 2, Stored(FourBitPicture(true))},
        {RT_BITMAP, 3, Stored(truncated)},             {RT_BITMAP, 4, Stored(badDepth)},
        {RT_BITMAP, 5, Stored(compressed)},            {RT_BITMAP, 6, Stored(noWidth)},
        {RT_BITMAP, 7, Stored("BM")},
    };
    static const ModuleImage library = {"PICS.DLL", nullptr, nullptr, {}, {}, nullptr, {}, {}, nullptr, resources};
    RegisterModuleImage(library, ImageReach::FromFile);
    ASSERT_TRUE(InstallImageFile(library, "C:\\WINDOWS\\SYSTEM\\PICS.DLL"));
    const HMODULE module = LoadLibrary("PICS.DLL");
    ASSERT_TRUE(module);

    const uint32_t colors[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (const WORD id : {1, 2}) {
        // LR_CREATEDIBSECTION gives a 4-bit section, and LoadBitmap a plain bitmap. Both must show
        // colours[(x + y) % 16] once blitted into a 32-bit canvas, with or without the file
        // header.
        const HBITMAP section = HBITMAP(LoadImage(module, MAKEINTRESOURCE(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        ASSERT_TRUE(section) << id;
        DIBSECTION ds{};
        ASSERT_EQ(GetObject(section, sizeof ds, &ds), int(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmBitsPixel, 4) << "a section keeps the picture's own format";
        const HBITMAP plain = LoadBitmap(module, MAKEINTRESOURCE(id));
        ASSERT_TRUE(plain) << id;
        for (const HBITMAP b : {section, plain}) {
            const HDC from = CreateCompatibleDC(0);
            SelectObject(from, b);
            Canvas c;
            ASSERT_TRUE(BitBlt(c.dc, 0, 0, 5, 3, from, 0, 0, SRCCOPY));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(c.At(x, y), colors[(x + y) % 16]) << "bitmap " << id << " at " << x << "," << y;
            DeleteDC(from);
            DeleteObject(b);
        }
    }
    // Ids 3 to 7 are damaged, and 8 has no resource at all; both loaders must return null instead
    // of a partial bitmap.
    for (const WORD id : {3, 4, 5, 6, 7, 8}) {
        EXPECT_EQ(LoadBitmap(module, MAKEINTRESOURCE(id)), 0u) << id;
        EXPECT_EQ(LoadImage(module, MAKEINTRESOURCE(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION), 0u) << id;
    }
    // A null module with IDI_APPLICATION gives the system icon, while this library's resource 1 is
    // a bitmap and not an icon.
    EXPECT_TRUE(LoadIcon(0, IDI_APPLICATION));
    EXPECT_EQ(LoadIcon(module, MAKEINTRESOURCE(1)), 0u) << "no icon of that number";
    FreeLibrary(module);
}

// An 8x8 black-and-white icon: white and opaque in its left half, clear in its right half;
// behind it the hot spot when it is a cursor.
std::string PointerPicture(std::optional<POINT> hotSpot)
{
    // An optional hot spot comes first as two 16-bit values. The header height of 16 is twice the
    // 8 rows, covering the image and the mask, at 1 bit with 2 colours. Each row is one byte
    // padded to 4, so 0xF0 sets the left four pixels.
    std::string bytes;
    const auto put = [&](uint64_t v, int n) { PutLittleEndian(bytes, v, n); };
    if (hotSpot)
        put(uint32_t(hotSpot->x), 2), put(uint32_t(hotSpot->y), 2);
    put(40, 4), put(8, 4), put(16, 4), put(1, 2), put(1, 2), put(0, 4), put(0, 4), put(0, 8), put(2, 4), put(0, 4);
    put(0x000000, 4), put(0xFFFFFF, 4);
    for (int row = 0; row < 8; ++row)
        put(0xF0, 4); // image: the left four pixels white
    for (int row = 0; row < 8; ++row)
        put(0x0F, 4); // mask: the right four pixels keep the screen
    return bytes;
}

TEST_F(GdiTest, IconsAndCursorsFromResources)
{
    static const ModuleResource resources[] = {
        {RT_ICON, 1, Stored(PointerPicture(std::nullopt))},
        {RT_CURSOR, 2, Stored(PointerPicture(POINT{2, 3}))},
        {RT_ICON, 3, Stored("\x28\0\0\0")},
    };
    static const ModuleImage library = {"POINTERS.DLL", nullptr, nullptr, {}, {}, nullptr, {}, {}, nullptr, resources};
    RegisterModuleImage(library, ImageReach::FromFile);
    ASSERT_TRUE(InstallImageFile(library, "C:\\WINDOWS\\SYSTEM\\POINTERS.DLL"));
    const HMODULE module = LoadLibrary("POINTERS.DLL");
    ASSERT_TRUE(module);

    const HICON icon = LoadIcon(module, MAKEINTRESOURCE(1));
    ASSERT_TRUE(icon);
    EXPECT_EQ(LoadIcon(module, MAKEINTRESOURCE(3)), 0u) << "a damaged icon";
    Canvas c;
    c.Paint(Pattern);
    // Drawn at (10,20), the opaque white covers x 10 to 13 and y 20 to 27. The loop also checks a
    // two-pixel margin around the icon.
    ASSERT_TRUE(DrawIcon(c.dc, 10, 20, icon));
    for (int y = 18; y < 30; ++y)
        for (int x = 8; x < 20; ++x) {
            const bool opaque = x >= 10 && x < 14 && y >= 20 && y < 28;
            EXPECT_EQ(c.At(x, y), opaque ? 0xFFFFFFu : Pattern(x, y)) << x << "," << y;
        }
    EXPECT_TRUE(DestroyIcon(icon));

    // Set as the program's cursor, it shows at the pointer on the standard driver's screen.
    const HCURSOR cursor = LoadCursor(module, MAKEINTRESOURCE(2));
    ASSERT_TRUE(cursor);
    SetCursor(cursor);
    // With hot spot (2,3), the pointer at (100,100) puts the image's corner at (98,97). The white
    // part then covers x 98 to 101 and y 97 to 104.
    MovePointer(100, 100);
    const picture::RgbImage shown = ScreenPicture(PictureMode::AsMonitorShows);
    // The cursor only appears in the monitor's view, so the drawn picture gives what the clear
    // pixels must show.
    const picture::RgbImage drawn = ScreenPicture(PictureMode::AsDrawn);
    for (int y = 90; y < 110; ++y)
        for (int x = 90; x < 110; ++x) {
            const bool opaque = x >= 98 && x < 102 && y >= 97 && y < 105;
            const uint8_t* got = shown.At(uint32_t(x), uint32_t(y));
            const uint8_t* behind = drawn.At(uint32_t(x), uint32_t(y));
            const std::vector<int> want = opaque ? std::vector<int>{255, 255, 255} : std::vector<int>(behind, behind + 3);
            EXPECT_EQ(std::vector<int>(got, got + 3), want) << x << "," << y;
        }
    FreeLibrary(module);
}

// Glyph rows as the unifont files give them, written out here.
constexpr uint16_t kLetterA[16] = {0x00, 0x00, 0x00, 0x00, 0x18, 0x24, 0x24, 0x42,
                                   0x42, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x00, 0x00};
constexpr uint16_t kKatakanaKa[16] = {0x00, 0x08, 0x08, 0x08, 0x7F, 0x09, 0x09, 0x09,
                                      0x09, 0x11, 0x11, 0x12, 0x22, 0x22, 0x44, 0x00};

// Checks one 8x16 cell. Bit 7 of each row is the leftmost pixel, a set bit must be ink and a clear
// bit paper; for example, 0x80 would ink only the first column.
void ExpectGlyph(Canvas& c, int left, int top, const uint16_t (&rows)[16], uint32_t ink, uint32_t paper,
                 const char* what)
{
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(c.At(left + x, top + y), (rows[y] >> (7 - x) & 1) ? ink : paper)
                << what << " at " << x << "," << y;
}

TEST_F(GdiTest, AsciiAndHalfWidthKatakanaWithTheirGlyphBitsAndExtents)
{
    Canvas c;
    c.Paint([](int, int) { return 0x123456u; });
    SetTextColor(c.dc, RGB(255, 0, 0));
    SetBkColor(c.dc, RGB(0, 0, 255));
    // The default opaque mode fills each cell's clear pixels with the blue background. The second
    // glyph starts 8 pixels later at x 11, and x 19 is past both.
    ASSERT_TRUE(TextOut(c.dc, 3, 5, "AA", 2));
    ExpectGlyph(c, 3, 5, kLetterA, 0xFF0000, 0x0000FF, "first A");
    ExpectGlyph(c, 11, 5, kLetterA, 0xFF0000, 0x0000FF, "second A");
    EXPECT_EQ(c.At(19, 5), 0x123456u);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32(c.dc, "Hello", 5, &size));
    // Five 8-pixel cells give 40 wide by 16 high.
    EXPECT_EQ(size, (SIZE{40, 16}));

    SetAnsiCodePage(CodePage::Japanese);
    const char katakana[] = "\xB6\xB6"; // two half-width KA in code page 932
    ASSERT_TRUE(GetTextExtentPoint32(c.dc, katakana, 2, &size));
    // Two half-width characters take 8 pixels each, and one double-byte full-width character takes
    // 16.
    EXPECT_EQ(size, (SIZE{16, 16}));
    ASSERT_TRUE(GetTextExtentPoint32(c.dc, "\x93\xfa", 2, &size)) << "a full-width character";
    EXPECT_EQ(size, (SIZE{16, 16}));
    // In transparent mode the paper keeps the canvas colour 0x123456.
    SetBkMode(c.dc, TRANSPARENT);
    ASSERT_TRUE(TextOut(c.dc, 30, 30, katakana, 2));
    ExpectGlyph(c, 30, 30, kKatakanaKa, 0xFF0000, 0x123456, "KA");
    ExpectGlyph(c, 38, 30, kKatakanaKa, 0xFF0000, 0x123456, "second KA");
}

TEST_F(GdiTest, DrawTextCentresOneLineAndUnderlinesThePrefixed)
{
    Canvas c;
    c.Paint([](int, int) { return 0xFFFFFFu; });
    SetBkMode(c.dc, TRANSPARENT);
    RECT r{0, 0, 64, 32};
    // DrawText returns the 16-pixel line height. Centring one 8x16 glyph in 64x32 puts it at
    // ((64−8)/2, (32−16)/2) = (28, 8).
    EXPECT_EQ(DrawText(c.dc, "A", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 16);
    ExpectGlyph(c, 28, 8, kLetterA, 0x000000, 0xFFFFFF, "centred A");

    RECT calc{10, 40, 10, 40};
    EXPECT_EQ(DrawText(c.dc, "&AA", -1, &calc, DT_CALCRECT | DT_SINGLELINE), 16);
    // DT_CALCRECT keeps the left and top and sets the size of the two drawn glyphs, 16x16; the &
    // takes no width.
    EXPECT_EQ(calc, (RECT{10, 40, 26, 56})) << "the prefix takes no room";
    RECT line{0, 40, 64, 56};
    DrawText(c.dc, "&AA", -1, &line, DT_LEFT | DT_SINGLELINE);
    // Row 55 is the last row of a 16-high line starting at 40. The underline is in the default
    // text colour, black.
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(c.At(x, 55), x < 8 ? 0u : 0xFFFFFFu) << "underline under the first A only, x " << x;
}

TEST_F(GdiTest, AMissingGlyphDrawsABox)
{
    Canvas c;
    c.Paint([](int, int) { return 0xFFFFFFu; });
    ASSERT_TRUE(TextOut(c.dc, 0, 0, "\x81", 1)) << "undefined in code page 1252";
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            // The box is a one-pixel outline spanning x 1 to 6 and y 2 to 13, inside the 8x16
            // cell.
            const bool box = y >= 2 && y <= 13 && x >= 1 && x <= 6 && (y == 2 || y == 13 || x == 1 || x == 6);
            EXPECT_EQ(c.At(x, y), box ? 0u : 0xFFFFFFu) << x << "," << y;
        }
}

// Paints a black 4x4 square at client (2,2) and passes every other message to the default
// procedure, which fills the rest with the class background.
LRESULT PaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    RECT r{2, 2, 6, 6};
    FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
    EndPaint(window, &ps);
    return 0;
}

TEST_F(GdiTest, WindowsPaintTheirOwnSurfacesAndPicturesShowTheChildren)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = &PaintProc;
    wc.lpszClassName = "Painted";
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    ASSERT_NE(RegisterClass(&wc), 0);
    // COLOR_WINDOW + 1 as the class brush makes the background white, which is every pixel not
    // otherwise expected below.
    const HWND top = CreateWindow("Painted", "", WS_POPUP | WS_VISIBLE, 100, 50, 32, 24, 0, 0, 0, nullptr);
    const HWND child = CreateWindow("Painted", "", WS_CHILD | WS_VISIBLE, 10, 8, 12, 10, top, 0, 0, nullptr);
    UpdateWindow(top);
    UpdateWindow(child);
    const HDC dc = GetDC(child);
    // Client (11,9) of the child at (10,8) is (21,17) in the top window and (121,67) on the
    // screen. The child's own square lands at top (12,10).
    SetPixel(dc, 11, 9, RGB(255, 0, 0));
    ReleaseDC(child, dc);

    const picture::RgbImage image = WindowPicture(top);
    testing::LeaveSample("gdi-window-with-child", image);
    ASSERT_EQ(image.width, 32u);
    ASSERT_EQ(image.height, 24u);
    const auto rgb = [&](int x, int y) {
        const uint8_t* p = image.At(uint32_t(x), uint32_t(y));
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            uint32_t want = 0xFFFFFF;
            if ((x >= 2 && x < 6 && y >= 2 && y < 6) || (x >= 12 && x < 16 && y >= 10 && y < 14))
                want = 0;
            if (x == 21 && y == 17)
                want = 0xFF0000;
            ASSERT_EQ(rgb(x, y), want) << x << "," << y;
        }
    const picture::RgbImage screen = ScreenPicture();
    ASSERT_EQ(screen.width, 640u);
    EXPECT_EQ(screen.At(121, 67)[0], 255) << "the child's red pixel on the screen";
    EXPECT_EQ(screen.At(0, 0)[1], 128) << "the desktop's colour";
    // A handle that names no window yields an empty picture.
    EXPECT_TRUE(WindowPicture(0xFFF0).rgb.empty());

    // Windows' arrow at the pointer as the monitor shows it (the standard driver).
    MovePointer(130, 60);
    const picture::RgbImage shown = ScreenPicture(PictureMode::AsMonitorShows);
    testing::LeaveSample("gdi-screen-standard-driver", shown);
    EXPECT_EQ(shown.At(130, 60)[0], 0) << "the arrow's tip is its margin";
    EXPECT_EQ(shown.At(131, 62)[0], 255) << "its body";
    EXPECT_EQ(shown.At(129, 60)[0], 255) << "the window beside it";
    DestroyWindow(top);
}

} // namespace
} // namespace win32
