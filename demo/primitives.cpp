/*
 * Paints a fixed 320x240 test card of GDI drawing calls into a popup window inside an existing
 * root and saves two PNG pictures of it. SavePrimitivesPicture enters the root, registers a window
 * class, makes the window and hands its DC to DrawPrimitives. DrawPrimitives draws text in two
 * code pages, swatches, a masked disc, edges, a grid with XOR curves, a DIB strip, an icon and a
 * progress bar. The window and its class are torn down inside the same root callback before its
 * result string is returned.
 */
#include "demo/primitives.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/picture/png.h"
#include "platform/win32/ansi.h"
#include "platform/win32/gdi.h"
#include "platform/win32/picture.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

namespace {

using namespace win32;

// The size of both the window and the background rectangle DrawPrimitives fills.
constexpr int kWidth = 320, kHeight = 240;

// Converts the UTF-8 text to the ANSI bytes of page and draws them, switching the code page only
// around the conversion and output and then restoring it. When conversion yields nothing, the raw
// UTF-8 bytes are drawn instead.
void Text(HDC dc, int x, int y, const char* utf8, CodePage page)
{
    const CodePage was = AnsiCodePage();
    SetAnsiCodePage(page);
    const std::string ansi = Utf8ToAnsi(utf8).value_or(utf8);
    TextOut(dc, x, y, ansi.c_str(), int(ansi.size()));
    SetAnsiCodePage(was);
}

// A masked picture as the pages paint theirs: the mask with AND, then the image with OR.
void MaskedPicture(HDC dc, int x, int y)
{
    constexpr int size = 24;
    std::vector<BYTE> maskBits(size_t(size) * 2 * 2);
    BITMAPINFO info{};
    // The negative height makes a top-down DIB, so row 0 of rgb is the top line, matching the rows
    // SetPixel writes on the mask; 32 bits give one DWORD per pixel.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* pixels = nullptr;
    const HBITMAP image = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, 0, 0);
    auto* rgb = static_cast<DWORD*>(pixels);
    const HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    const HDC imageDC = CreateCompatibleDC(dc), maskDC = CreateCompatibleDC(dc);
    SelectObject(imageDC, image);
    SelectObject(maskDC, mask);
    // A disc: inside, the image's colours and a clear mask; outside, black and a set mask.
    for (int row = 0; row < size; ++row)
        for (int col = 0; col < size; ++col) {
            // Doubled offsets from the centre, measured at pixel centres, let the disc test avoid
            // fractions: col 0 gives dx = -23, col 23 gives dx = 23, and the radius is size/2.
            const int dx = 2 * col - size + 1, dy = 2 * row - size + 1;
            const bool inside = dx * dx + dy * dy < size * size;
            // Inside the disc red is full, green grows with row and blue with col: row 2, col 3
            // gives 0xFF141E; row 23 gives 230, still below 256.
            rgb[row * size + col] = inside ? DWORD(0xFF0000 | (row * 10) << 8 | col * 10) : 0;
            SetPixel(maskDC, col, row, inside ? RGB(0, 0, 0) : RGB(255, 255, 255));
        }
    // AND with the mask clears the destination inside the disc and keeps it outside; OR then adds
    // the image, whose black outside leaves the background as it was. Reversing the order would
    // blend the image with the background.
    BitBlt(dc, x, y, size, size, maskDC, 0, 0, SRCAND);
    BitBlt(dc, x, y, size, size, imageDC, 0, 0, SRCPAINT);
    DeleteDC(imageDC);
    DeleteDC(maskDC);
    DeleteObject(image);
    DeleteObject(mask);
}

// Draws at fixed coordinates that all fall within kWidth by kHeight.
void DrawPrimitives(HDC dc)
{
    const RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
    Text(dc, 8, 6, "Quill: every primitive", CodePage::Western);
    // Drawn through the Japanese code page, so this line exercises the conversion in Text.
    Text(dc, 8, 24, "表示の設定 ｶｰｿﾙ ﾊﾟﾚｯﾄ", CodePage::Japanese);

    // Colour swatches in their frames, as the cursor page shows them.
    const COLORREF swatches[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        const HBRUSH fill = CreateSolidBrush(swatches[i]);
        // Squares 24 pixels wide at 28-pixel steps: i = 2 gives left 64 and right 88.
        const RECT r{8 + i * 28, 48, 32 + i * 28, 72};
        FillRect(dc, &r, fill);
        FrameRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
        DeleteObject(fill);
    }
    MaskedPicture(dc, 100, 48);

    // Raised and sunken buttons with a focus rectangle, and a framed rectangle.
    RECT raised{140, 48, 200, 72};
    // BF_ADJUST shrinks raised to the area inside its edge, so the focus rectangle sits 2 pixels
    // inside that area.
    DrawEdge(dc, &raised, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
    RECT focus{raised.left + 2, raised.top + 2, raised.right - 2, raised.bottom - 2};
    DrawFocusRect(dc, &focus);
    RECT sunken{208, 48, 268, 72};
    DrawEdge(dc, &sunken, EDGE_SUNKEN, BF_RECT | BF_MIDDLE);
    // A transparent background keeps the label from painting a box over the raised face; DrawText
    // underlines the O for the ampersand.
    SetBkMode(dc, TRANSPARENT);
    // The original coordinates are repeated because BF_ADJUST has changed raised.
    RECT label{140, 48, 200, 72};
    DrawText(dc, "&OK", -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The rectangle is filled with the white brush selected here.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, 276, 48, 312, 72);

    // A graph as the palette page draws it: black, a dark green grid and exclusive-or curves.
    const RECT graph{8, 88, 136, 216};
    FillRect(dc, &graph, HBRUSH(GetStockObject(BLACK_BRUSH)));
    const HPEN grid = CreatePen(PS_SOLID, 1, RGB(0, 128, 0));
    HGDIOBJ old = SelectObject(dc, grid);
    // Lines at 32-pixel steps: i = 1 to 3 gives x = 40, 72 and 104 and matching rows, cutting the
    // 128-pixel square into four by four.
    for (int i = 1; i < 4; ++i) {
        MoveToEx(dc, 8 + i * 32, 88, nullptr);
        LineTo(dc, 8 + i * 32, 216);
        MoveToEx(dc, 8, 88 + i * 32, nullptr);
        LineTo(dc, 136, 88 + i * 32);
    }
    // With the XOR pen, crossings of curves and grid mix their colours instead of overwriting;
    // copy mode is restored afterwards.
    SetROP2(dc, R2_XORPEN);
    const COLORREF curves[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    for (int c = 0; c < 3; ++c) {
        const HPEN pen = CreatePen(PS_SOLID, 1, curves[c]);
        SelectObject(dc, pen);
        std::vector<POINT> points;
        for (int i = 0; i <= 128; ++i) {
            // A parabola i*i/128 lifted by c*8 and capped at 127 keeps y within 88..215: i = 64, c
            // = 1 gives 215 - (32 + 8) = 175.
            points.push_back({8 + i, 215 - std::min(i * i / 128 + c * 8, 127)});
        }
        Polyline(dc, points.data(), int(points.size()));
        // The grid pen is reselected so the curve's pen is not deleted while still selected into
        // the DC.
        SelectObject(dc, grid);
        DeleteObject(pen);
    }
    SetROP2(dc, R2_COPYPEN);
    SelectObject(dc, old);
    DeleteObject(grid);

    // The reference strip: grey, red, green and blue bands through a section's pixels.
    BITMAPINFO info{};
    // A positive height makes the four 256-pixel rows bottom-up; each DWORD is laid out as
    // 0x00RRGGBB.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 256, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* pixels = nullptr;
    const HBITMAP strip = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, 0, 0);
    auto* rgb = static_cast<DWORD*>(pixels);
    for (int i = 0; i < 256; ++i) {
        const DWORD v = DWORD(i);
        rgb[3 * 256 + i] = v << 16 | v << 8 | v; // bottom up: the first band is the last row
        rgb[2 * 256 + i] = v << 16;
        rgb[1 * 256 + i] = v << 8;
        rgb[i] = v;
    }
    const HDC stripDC = CreateCompatibleDC(dc);
    SelectObject(stripDC, strip);
    // Each band row is copied 16 times, one line at a time, into a 160x16 bar; source x 40 skips
    // the first 40 levels, so the bars show levels 40 to 199.
    for (int band = 0; band < 4; ++band)
        for (int line = 0; line < 16; ++line)
            BitBlt(dc, 148, 96 + band * 16 + line, 160, 1, stripDC, 40, band, SRCCOPY);
    DeleteDC(stripDC);
    DeleteObject(strip);

    DrawIcon(dc, 148, 176, LoadIcon(0, IDI_APPLICATION));
    // The fill covers 80 of 120 pixels, two thirds; the frame is drawn last so it sits over both
    // fills.
    const RECT progress{188, 190, 308, 206};
    FillRect(dc, &progress, GetSysColorBrush(COLOR_WINDOW));
    const RECT done{188, 190, 268, 206};
    FillRect(dc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
    FrameRect(dc, &progress, GetSysColorBrush(COLOR_BTNSHADOW));
}

} // namespace

bool SavePrimitivesPicture(const std::filesystem::path& root, const std::filesystem::path& folder)
{
    const std::filesystem::path windowFile = folder / "primitives.png", screenFile = folder / "screen.png";
    const std::string error = sim::WorkInExistingRoot(root, [&] {
        sim::RegisterRunnerImages();
        WNDCLASS wc{};
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = "Primitives";
        // Adding 1 to a system colour index is the WNDCLASS way of naming that colour's brush.
        wc.hbrBackground = HBRUSH(COLOR_MENU + 1);
        RegisterClass(&wc);
        const HWND window =
            CreateWindow("Primitives", "Primitives", WS_POPUP | WS_VISIBLE, 40, 30, kWidth, kHeight, 0, 0, 0, nullptr);
        if (!window)
            return std::string("the test window cannot be made");
        const HDC dc = GetDC(window);
        DrawPrimitives(dc);
        ReleaseDC(window, dc);
        std::error_code ec;
        // The error is ignored here; a directory that cannot be made shows up as a failed write.
        std::filesystem::create_directories(folder, ec);
        // Because of the &&, the screen picture is not written when the window picture fails.
        const bool written = picture::WritePng(windowFile.string(), WindowPicture(window)) &&
                             picture::WritePng(screenFile.string(), ScreenPicture(PictureMode::AsMonitorShows));
        // The window and class are removed whether or not the pictures were written.
        DestroyWindow(window);
        UnregisterClass("Primitives", 0);
        return written ? std::string() : folder.string() + ": cannot write the pictures";
    });
    if (!error.empty()) {
        std::printf("%-20s primitives: %s\n", "the desktop", error.c_str());
        return false;
    }
    std::printf("%-20s a test window of every primitive: %s; the screen as the monitor shows it: %s\n", "the desktop",
                windowFile.string().c_str(), screenFile.string().c_str());
    return true;
}
