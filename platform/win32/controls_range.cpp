// Controls that choose among values: drop-down lists, scroll-bar controls, trackbars and
// up-downs. Each tells its parent what the user did in Windows' order (WM_COMMAND for the list,
// WM_HSCROLL or WM_VSCROLL for the others) and paints itself in the plain Windows 95 look.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/ansi.h"
#include "platform/win32/controls.h"
#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"

namespace win32::detail {
namespace {

// Per-window state shared by all four control kinds, each using its own subset. The list uses
// items and selection. The scroll bar uses min, max, pos and dragging. The trackbar uses those
// plus line, page and ticFrequency. The up-down uses min, max, pos, heldCode and buddy.
struct RangeState {
    int min = 0, max = 100, pos = 0;
    int line = 1, page = 20, ticFrequency = 1;
    bool dragging = false;
    WORD heldCode = 0; // the scroll code a held button repeats
    HWND buddy = 0;
    std::vector<std::string> items;
    // -1 means nothing is selected.
    int selection = -1;
};
// A single map for every control kind here; each window procedure adds its entry on WM_NCCREATE
// and erases it on WM_NCDESTROY.
std::map<HWND, RangeState>& Ranges()
{
    static std::map<HWND, RangeState> ranges;
    return ranges;
}
// Keys are the handle's low 16 bits, the same mask the procedures use on create and destroy.
// Through operator[], an unknown handle gets a fresh default entry.
RangeState& StateOf(HWND control) { return Ranges()[control & 0xFFFF]; }

DWORD StyleOf(HWND control) { return DWORD(GetWindowLong(control, GWL_STYLE)); }
RECT ClientOf(HWND control)
{
    RECT r{};
    GetClientRect(control, &r);
    return r;
}
// lParam coordinates are signed 16 bits, so a captured pointer left of or above the client area
// comes out negative.
int PointX(LPARAM lParam) { return short(LOWORD(uintptr_t(lParam))); }
int PointY(LPARAM lParam) { return short(HIWORD(uintptr_t(lParam))); }

void Scrolled(HWND control, UINT message, WORD code, int pos)
{
    // Sent synchronously, with the code in the low word and the position in the high word; the
    // position keeps only 16 bits, which the parent reads as signed.
    SendMessage(GetParent(control), message, MAKEWPARAM(code, pos), LPARAM(control));
}

void Paint(HWND control, void (*draw)(HWND, HDC, const RECT&))
{
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(control, &paint);
    const RECT client = ClientOf(control);
    // A system colour index plus one serves as its brush; the whole client is cleared before the
    // kind's drawer paints on top.
    FillRect(dc, &client, HBRUSH(COLOR_BTNFACE + 1));
    draw(control, dc, client);
    EndPaint(control, &paint);
}

void RaisedBox(HDC dc, RECT r, bool pushed = false)
{
    FillRect(dc, &r, HBRUSH(COLOR_BTNFACE + 1));
    DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
}

// A black triangle in the middle of a button, pointing that way: lines of 7, 5, 3 and 1
// pixels (fewer on a small button).
enum class Towards { Up, Down, Left, Right };
// For a button 16 wide, rows = clamp((16 - 4) / 2, 1, 4) = 4. Up then draws at cy+2 (7 pixels,
// half 3), cy+1 (5), cy (3) and cy-1 (1). A button 8 wide gets 2 rows. The +1 is there because
// LineTo leaves out its end point.
void ArrowGlyph(HDC dc, const RECT& r, Towards towards)
{
    const bool vertical = towards == Towards::Up || towards == Towards::Down;
    const int across = vertical ? r.right - r.left : r.bottom - r.top;
    const int rows = std::clamp((across - 4) / 2, 1, 4);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    for (int i = 0; i < rows; ++i) {
        const int half = rows - 1 - i;
        // Row i from the base (the wide end) to the tip.
        const int at = towards == Towards::Up || towards == Towards::Left ? rows / 2 - i : i - rows / 2;
        if (vertical) {
            MoveToEx(dc, cx - half, cy + at, nullptr);
            LineTo(dc, cx + half + 1, cy + at);
        } else {
            MoveToEx(dc, cx + at, cy - half, nullptr);
            LineTo(dc, cx + at, cy + half + 1);
        }
    }
}

// The shaft of a scroll bar: white and the scroll-bar colour in a checker, as Windows 95 shows it.
void Shaft(HDC dc, const RECT& r)
{
    // Pixels where x + y is odd take the scroll-bar colour, and the rest take the highlight.
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_SCROLLBAR);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            SetPixel(dc, x, y, (x + y) % 2 ? dark : light);
}

// ---- drop-down list

void DrawCombo(HWND control, HDC dc, const RECT& client)
{
    const RangeState& s = StateOf(control);
    RECT field = client;
    FillRect(dc, &field, HBRUSH(COLOR_WINDOW + 1));
    DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT);
    // The arrow button is square, with a side of the client height minus 4, inset 2 pixels from
    // the right, top and bottom.
    const int arrow = client.bottom - client.top - 4;
    const RECT button = {client.right - 2 - arrow, 2, client.right - 2, client.bottom - 2};
    RaisedBox(dc, button);
    ArrowGlyph(dc, button, Towards::Down);
    if (s.selection >= 0) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // The text stops at the button. DT_NOPREFIX shows an ampersand literally; nothing is drawn
        // while selection is -1.
        RECT text = {3, 2, client.right - 2 - arrow, client.bottom - 2};
        const std::string& item = s.items[size_t(s.selection)];
        DrawText(dc, item.c_str(), int(item.size()), &text, DT_LEFT | DT_NOPREFIX | DT_SINGLELINE);
    }
}

// The user moves the selection of the closed list with the keys.
void ChooseItem(HWND control, int index)
{
    RangeState& s = StateOf(control);
    // The index is clamped to the list. Choosing the current item returns early, so the parent
    // never gets a CBN_SELCHANGE that changes nothing.
    index = std::clamp(index, 0, int(s.items.size()) - 1);
    if (s.items.empty() || index == s.selection)
        return;
    s.selection = index;
    InvalidateRect(control, nullptr, 1);
    SendMessage(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), CBN_SELCHANGE), LPARAM(control));
}

// ---- scroll-bar control: the parent moves it; it only tells what the user asks for.

bool Vertical(HWND control) { return StyleOf(control) & SBS_VERT; }
// A scroll bar reports with WM_VSCROLL when SBS_VERT is set and with WM_HSCROLL otherwise.
UINT ScrollMessage(HWND control) { return Vertical(control) ? WM_VSCROLL : WM_HSCROLL; }

// Along the bar: its length, the arrow size and the thumb's place.
struct BarGeometry {
    int length, arrow, thumbAt, thumb;
};
BarGeometry Geometry(HWND control)
{
    const RECT c = ClientOf(control);
    const bool vertical = Vertical(control);
    const int length = vertical ? c.bottom : c.right;
    // The arrow takes the bar's thickness, capped at half the length. The thumb equals the arrow
    // but shrinks to 0 when the arrows fill the bar. Example: vertical 16 by 140, range 0..20, pos
    // 10 gives arrow 16, thumb 16, track 92 and thumbAt 16 + 10*92/20 = 62.
    const int arrow = std::min(vertical ? c.right : c.bottom, length / 2);
    const int thumb = std::min(arrow, std::max(length - 2 * arrow, 0));
    const RangeState& s = StateOf(control);
    const int track = length - 2 * arrow - thumb;
    const int span = s.max - s.min;
    const int at = arrow + (span > 0 ? (s.pos - s.min) * track / span : 0);
    return {length, arrow, at, thumb};
}

int PosAt(HWND control, int along)
{
    const BarGeometry g = Geometry(control);
    const RangeState& s = StateOf(control);
    const int track = g.length - 2 * g.arrow - g.thumb;
    if (track <= 0)
        return s.min;
    // The thumb's middle follows the pointer; the clamp maps any point before the track to min and
    // any point past it to max. With the example above, along 70 gives offset 46 and (46*20 + 46)
    // / 92 = 10.
    const int offset = std::clamp(along - g.arrow - g.thumb / 2, 0, track);
    return s.min + (offset * (s.max - s.min) + track / 2) / track;
}

void DrawScrollBar(HWND control, HDC dc, const RECT& client)
{
    const BarGeometry g = Geometry(control);
    const auto span = [&](int from, int to) {
        return Vertical(control) ? RECT{0, from, client.right, to} : RECT{from, 0, to, client.bottom};
    };
    // The shaft covers the whole middle first, so the thumb is painted over it; a thumb of size 0
    // is left out.
    Shaft(dc, span(g.arrow, g.length - g.arrow));
    const RECT less = span(0, g.arrow), more = span(g.length - g.arrow, g.length);
    RaisedBox(dc, less);
    RaisedBox(dc, more);
    ArrowGlyph(dc, less, Vertical(control) ? Towards::Up : Towards::Left);
    ArrowGlyph(dc, more, Vertical(control) ? Towards::Down : Towards::Right);
    if (g.thumb > 0)
        RaisedBox(dc, span(g.thumbAt, g.thumbAt + g.thumb));
}

// ---- trackbar

constexpr int kTrackMargin = 8;
int TrackX(HWND control, int pos)
{
    const RangeState& s = StateOf(control);
    // There is an 8-pixel margin on each side. With a client 100 wide, range 0..10 and pos 5:
    // width 84, giving 8 + 5*84/10 = 50. A range with min equal to max puts every position at the
    // margin.
    const int width = ClientOf(control).right - 2 * kTrackMargin;
    const int span = s.max - s.min;
    return kTrackMargin + (span > 0 ? (pos - s.min) * width / span : 0);
}
int TrackPosAt(HWND control, int x)
{
    const RangeState& s = StateOf(control);
    const int width = ClientOf(control).right - 2 * kTrackMargin;
    if (width <= 0)
        return s.min;
    // The inverse rounds to nearest and clamps: x 50 gives (42*10 + 42) / 84 = 5.
    return std::clamp(s.min + ((x - kTrackMargin) * (s.max - s.min) + width / 2) / width, s.min, s.max);
}

void DrawTrackbar(HWND control, HDC dc, const RECT& client)
{
    const RangeState& s = StateOf(control);
    const int middle = client.bottom / 2;
    RECT channel = {kTrackMargin - 2, middle - 2, client.right - kTrackMargin + 2, middle + 2};
    DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
    // Tics start at min and repeat every ticFrequency values along the bottom 3 pixels; a
    // frequency of 0 or less draws none.
    if (s.ticFrequency > 0)
        for (int p = s.min; p <= s.max; p += s.ticFrequency) {
            MoveToEx(dc, TrackX(control, p), client.bottom - 4, nullptr);
            LineTo(dc, TrackX(control, p), client.bottom - 1);
        }
    const int x = TrackX(control, s.pos);
    // The thumb spans x-5 to x+5 inclusive, the same band a press treats as a grab, and it shows
    // sunken while dragged.
    RaisedBox(dc, {x - 5, middle - 8, x + 6, middle + 8}, s.dragging);
}

void MoveTrack(HWND control, WORD code, int pos)
{
    RangeState& s = StateOf(control);
    // The trackbar moves itself before it tells the parent, and only the thumb codes carry the
    // position. The clamp stops page steps at the ends: with range 0..10 and page 20, TB_PAGEUP
    // from 3 lands on 0.
    s.pos = std::clamp(pos, s.min, s.max);
    InvalidateRect(control, nullptr, 1);
    Scrolled(control, WM_HSCROLL, code, code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? s.pos : 0);
}

// ---- up-down

void ShowInBuddy(HWND control)
{
    const RangeState& s = StateOf(control);
    // The buddy gets the number only when one is set and the control has UDS_SETBUDDYINT.
    if (s.buddy && (StyleOf(control) & UDS_SETBUDDYINT))
        SetWindowText(s.buddy, std::to_string(s.pos).c_str());
}

void DrawUpDown(HWND control, HDC dc, const RECT& client)
{
    const RangeState& s = StateOf(control);
    const int half = client.bottom / 2;
    const RECT up = {0, 0, client.right, half}, down = {0, half, client.right, client.bottom};
    // heldCode holds the code plus one, so 0 means no button is held; since SB_LINEUP is 0, a held
    // upper arrow stores 1.
    RaisedBox(dc, up, s.heldCode == SB_LINEUP + 1);
    RaisedBox(dc, down, s.heldCode == SB_LINEDOWN + 1);
    ArrowGlyph(dc, up, Towards::Up);
    ArrowGlyph(dc, down, Towards::Down);
}

} // namespace

LRESULT ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Creation replaces any entry left under the same key.
    case WM_NCCREATE: Ranges()[window & 0xFFFF] = {}; break;
    case WM_NCDESTROY: Ranges().erase(window & 0xFFFF); break;
    // Asks for the arrow keys so that the dialog manager sends Up and Down here instead of moving
    // focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case CB_ADDSTRING: {
        RangeState& s = StateOf(window);
        // A null string is stored as empty. Items are appended unsorted, and the return is the new
        // item's index.
        s.items.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
        return LRESULT(s.items.size() - 1);
    }
    // The whole state is reset, so the list empties and the selection returns to -1.
    case CB_RESETCONTENT: StateOf(window) = {}; InvalidateRect(window, nullptr, 1); return 1;
    case CB_GETCOUNT: return LRESULT(StateOf(window).items.size());
    case CB_GETCURSEL: return StateOf(window).selection;
    case CB_SETCURSEL: {
        RangeState& s = StateOf(window);
        // wParam is unsigned, so -1 becomes a huge index that clears the selection and returns
        // CB_ERR.
        const bool valid = wParam < s.items.size();
        s.selection = valid ? int(wParam) : -1;
        InvalidateRect(window, nullptr, 1);
        return valid ? LRESULT(wParam) : CB_ERR;
    }
    case CB_GETLBTEXTLEN:
    case CB_GETLBTEXT: {
        const RangeState& s = StateOf(window);
        if (wParam >= s.items.size())
            return CB_ERR;
        const std::string& item = s.items[wParam];
        // The copy includes the terminator, so the caller's buffer must hold CB_GETLBTEXTLEN plus
        // one; both messages return the length without it.
        if (message == CB_GETLBTEXT && lParam)
            std::memcpy(reinterpret_cast<char*>(lParam), item.c_str(), item.size() + 1);
        return LRESULT(item.size());
    }
    case CB_FINDSTRINGEXACT: {
        const RangeState& s = StateOf(window);
        // Matches the whole string with case, returning the first equal item.
        const std::string wanted = lParam ? reinterpret_cast<const char*>(lParam) : "";
        const auto at = std::find(s.items.begin(), s.items.end(), wanted);
        return at == s.items.end() ? CB_ERR : LRESULT(at - s.items.begin());
    }
    case WM_KEYDOWN: {
        const RangeState& s = StateOf(window);
        switch (int(wParam)) {
        // With no selection, Down and Up both pick item 0.
        case VK_DOWN: ChooseItem(window, s.selection + 1); break;
        case VK_UP: ChooseItem(window, std::max(s.selection - 1, 0)); break;
        case VK_HOME: ChooseItem(window, 0); break;
        case VK_END: ChooseItem(window, int(s.items.size()) - 1); break;
        default: break;
        }
        return 0;
    }
    // A click only takes focus; the list never opens.
    case WM_LBUTTONDOWN: SetFocus(window); return 0;
    case WM_PAINT: Paint(window, &DrawCombo); return 0;
    default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT ScrollBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: Ranges()[window & 0xFFFF] = {}; break;
    case WM_NCDESTROY: Ranges().erase(window & 0xFFFF); break;
    case SBM_SETPOS: {
        RangeState& s = StateOf(window);
        const int old = s.pos;
        // The position is clamped to the range, and the old one is returned; the control repaints
        // only when lParam is nonzero.
        s.pos = std::clamp(int(wParam), s.min, s.max);
        if (lParam)
            InvalidateRect(window, nullptr, 1);
        return old;
    }
    case SBM_GETPOS: return StateOf(window).pos;
    case SBM_SETRANGE: {
        RangeState& s = StateOf(window);
        s.min = int(wParam);
        // A max below min is raised to min, and the current position is pulled into the new range.
        s.max = std::max(int(lParam), s.min);
        s.pos = std::clamp(s.pos, s.min, s.max);
        InvalidateRect(window, nullptr, 1);
        return 1;
    }
    case SBM_GETRANGE:
        if (wParam)
            *reinterpret_cast<int*>(wParam) = StateOf(window).min;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = StateOf(window).max;
        return 0;
    case WM_LBUTTONDOWN: {
        RangeState& s = StateOf(window);
        const BarGeometry g = Geometry(window);
        const int along = Vertical(window) ? PointY(lParam) : PointX(lParam);
        // Capture is taken before the hit test, so the button-up always arrives here to send
        // SB_ENDSCROLL. A press on the thumb only starts a drag and sends nothing.
        SetCapture(window);
        if (along >= g.thumbAt && along < g.thumbAt + g.thumb && g.thumb > 0) {
            s.dragging = true;
            return 0;
        }
        // Using the geometry example, along 10 gives SB_LINEUP, 130 gives SB_LINEDOWN, 40 gives
        // SB_PAGEUP and 100 gives SB_PAGEDOWN; a press sends one code.
        const WORD code = along < g.arrow                ? SB_LINEUP
                          : along >= g.length - g.arrow ? SB_LINEDOWN
                          : along < g.thumbAt           ? SB_PAGEUP
                                                        : SB_PAGEDOWN;
        Scrolled(window, ScrollMessage(window), code, 0);
        return 0;
    }
    case WM_MOUSEMOVE:
        // A drag reports the position under the pointer but leaves pos alone; the thumb moves only
        // when the parent answers with SBM_SETPOS.
        if (StateOf(window).dragging)
            Scrolled(window, ScrollMessage(window), SB_THUMBTRACK,
                     PosAt(window, Vertical(window) ? PointY(lParam) : PointX(lParam)));
        return 0;
    case WM_LBUTTONUP: {
        // A release this control holds no capture for is ignored.
        if (GetCapture() != window)
            return 0;
        ReleaseCapture();
        RangeState& s = StateOf(window);
        if (s.dragging) {
            s.dragging = false;
            // A drag ends with SB_THUMBPOSITION at the release point, followed by the SB_ENDSCROLL
            // every release sends.
            Scrolled(window, ScrollMessage(window), SB_THUMBPOSITION,
                     PosAt(window, Vertical(window) ? PointY(lParam) : PointX(lParam)));
        }
        Scrolled(window, ScrollMessage(window), SB_ENDSCROLL, 0);
        return 0;
    }
    case WM_KEYDOWN: {
        WORD code = 0xFFFF;
        switch (int(wParam)) {
        case VK_UP:
        case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN:
        case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        // Keys outside the list return without notifying.
        default: return 0;
        }
        Scrolled(window, ScrollMessage(window), code, 0);
        return 0;
    }
    // Every key release sends SB_ENDSCROLL, including releases of keys that WM_KEYDOWN ignored.
    case WM_KEYUP: Scrolled(window, ScrollMessage(window), SB_ENDSCROLL, 0); return 0;
    case WM_PAINT: Paint(window, &DrawScrollBar); return 0;
    default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: Ranges()[window & 0xFFFF] = {}; break;
    case WM_NCDESTROY: Ranges().erase(window & 0xFFFF); break;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case TBM_GETPOS: return StateOf(window).pos;
    case TBM_GETRANGEMIN: return StateOf(window).min;
    case TBM_GETRANGEMAX: return StateOf(window).max;
    case TBM_SETPOS: {
        RangeState& s = StateOf(window);
        s.pos = std::clamp(int(lParam), s.min, s.max);
        if (wParam)
            InvalidateRect(window, nullptr, 1);
        return 0;
    }
    case TBM_SETRANGE: {
        RangeState& s = StateOf(window);
        // Both ends are signed 16-bit, with min in the low word and max in the high word; a max
        // below min is raised to min.
        s.min = short(LOWORD(uintptr_t(lParam)));
        s.max = std::max(int(short(HIWORD(uintptr_t(lParam)))), s.min);
        s.pos = std::clamp(s.pos, s.min, s.max);
        if (wParam)
            InvalidateRect(window, nullptr, 1);
        return 0;
    }
    case TBM_SETTICFREQ: StateOf(window).ticFrequency = int(wParam); InvalidateRect(window, nullptr, 1); return 0;
    // The trackbar returns the previous size.
    case TBM_SETPAGESIZE: return std::exchange(StateOf(window).page, int(lParam));
    case TBM_SETLINESIZE: return std::exchange(StateOf(window).line, int(lParam));
    case WM_LBUTTONDOWN: {
        RangeState& s = StateOf(window);
        SetFocus(window);
        SetCapture(window);
        const int x = PointX(lParam), thumb = TrackX(window, s.pos);
        // A press within 5 pixels of the thumb's middle grabs it; any other press pages towards
        // the press.
        if (x >= thumb - 5 && x <= thumb + 5) {
            s.dragging = true;
            InvalidateRect(window, nullptr, 1);
        } else if (x < thumb) {
            MoveTrack(window, TB_PAGEUP, s.pos - s.page);
        } else {
            MoveTrack(window, TB_PAGEDOWN, s.pos + s.page);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (StateOf(window).dragging)
            MoveTrack(window, TB_THUMBTRACK, TrackPosAt(window, PointX(lParam)));
        return 0;
    case WM_LBUTTONUP: {
        if (GetCapture() != window)
            return 0;
        ReleaseCapture();
        RangeState& s = StateOf(window);
        if (s.dragging) {
            s.dragging = false;
            // The drag ends with TB_THUMBPOSITION, and every release then sends TB_ENDTRACK.
            MoveTrack(window, TB_THUMBPOSITION, TrackPosAt(window, PointX(lParam)));
        }
        Scrolled(window, WM_HSCROLL, TB_ENDTRACK, 0);
        return 0;
    }
    case WM_KEYDOWN: {
        const RangeState& s = StateOf(window);
        switch (int(wParam)) {
        case VK_LEFT:
        case VK_UP: MoveTrack(window, TB_LINEUP, s.pos - s.line); break;
        case VK_RIGHT:
        case VK_DOWN: MoveTrack(window, TB_LINEDOWN, s.pos + s.line); break;
        case VK_PRIOR: MoveTrack(window, TB_PAGEUP, s.pos - s.page); break;
        case VK_NEXT: MoveTrack(window, TB_PAGEDOWN, s.pos + s.page); break;
        case VK_HOME: MoveTrack(window, TB_TOP, s.min); break;
        case VK_END: MoveTrack(window, TB_BOTTOM, s.max); break;
        default: break;
        }
        return 0;
    }
    case WM_KEYUP: Scrolled(window, WM_HSCROLL, TB_ENDTRACK, 0); return 0;
    case WM_PAINT: Paint(window, &DrawTrackbar); return 0;
    default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT UpDownProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        // Windows' up-down starts with its range upside down: 100 at the bottom, 0 at the top.
        RangeState& s = Ranges()[window & 0xFFFF] = {};
        s.min = 100;
        s.max = 0;
        break;
    }
    case WM_NCDESTROY: Ranges().erase(window & 0xFFFF); break;
    case UDM_SETBUDDY: {
        const HWND old = std::exchange(StateOf(window).buddy, HWND(wParam));
        ShowInBuddy(window);
        return LRESULT(old);
    }
    case UDM_SETRANGE: {
        // The high word is the bottom of the range, the low word its top.
        RangeState& s = StateOf(window);
        // The position is not clamped here; UDM_SETPOS clamps it later.
        s.max = short(LOWORD(uintptr_t(lParam)));
        s.min = short(HIWORD(uintptr_t(lParam)));
        return 0;
    }
    case UDM_SETPOS: {
        RangeState& s = StateOf(window);
        const int old = s.pos;
        // The clamp works between the two ends whichever way round they are, and the old position
        // is returned.
        s.pos = std::clamp(int(short(LOWORD(uintptr_t(lParam)))), std::min(s.min, s.max), std::max(s.min, s.max));
        ShowInBuddy(window);
        return old;
    }
    case UDM_GETPOS: return StateOf(window).pos;
    case WM_LBUTTONDOWN: {
        RangeState& s = StateOf(window);
        const bool up = PointY(lParam) < ClientOf(window).bottom / 2;
        SetCapture(window);
        // The code is stored plus one, as DrawUpDown expects.
        s.heldCode = WORD((up ? SB_LINEUP : SB_LINEDOWN) + 1);
        InvalidateRect(window, nullptr, 1);
        // The upper arrow goes towards the range's top, whichever way the range runs.
        const int step = (up ? 1 : -1) * (s.max >= s.min ? 1 : -1);
        // With the program's range (max 9, min 0), the upper arrow steps +1. A step past an end
        // leaves pos alone and sends nothing, though the arrow still shows pressed. With the
        // default range (min 100, max 0), the upper arrow steps -1.
        const int next = s.pos + step;
        if (next >= std::min(s.min, s.max) && next <= std::max(s.min, s.max)) {
            s.pos = next;
            ShowInBuddy(window);
            // The buddy's EN_CHANGE may have closed the dialog, and this control with it.
            if (IsWindow(window))
                Scrolled(window, WM_VSCROLL, SB_THUMBPOSITION, next);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        if (GetCapture() != window)
            return 0;
        ReleaseCapture();
        StateOf(window).heldCode = 0;
        InvalidateRect(window, nullptr, 1);
        // Release sends SB_ENDSCROLL carrying the current position.
        Scrolled(window, WM_VSCROLL, SB_ENDSCROLL, StateOf(window).pos);
        return 0;
    }
    case WM_PAINT: Paint(window, &DrawUpDown); return 0;
    default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

namespace {

enum class RangeKind { Other, ScrollBar, Trackbar, UpDown };
RangeKind KindOf(HWND control)
{
    char name[32] = {};
    GetClassName(control, name, sizeof name);
    // Class names are compared without case; any other class is Other.
    return AnsiEqualNoCase(name, "SCROLLBAR")      ? RangeKind::ScrollBar
           : AnsiEqualNoCase(name, TRACKBAR_CLASS) ? RangeKind::Trackbar
           : AnsiEqualNoCase(name, UPDOWN_CLASS)   ? RangeKind::UpDown
                                                   : RangeKind::Other;
}

std::optional<POINT> ScrollBarSpot(HWND control, RangeSpot spot)
{
    const BarGeometry g = Geometry(control);
    const RECT c = ClientOf(control);
    // Each spot is the middle of its stretch, and an empty stretch gives nothing. With the thumb
    // at min, for example, thumbAt equals the arrow size, so LessPage is empty.
    const auto at = [&](int from, int to) -> std::optional<POINT> {
        if (to <= from)
            return std::nullopt;
        const int along = (from + to) / 2;
        return Vertical(control) ? POINT{c.right / 2, along} : POINT{along, c.bottom / 2};
    };
    switch (spot) {
    case RangeSpot::LessLine: return at(0, g.arrow);
    case RangeSpot::MoreLine: return at(g.length - g.arrow, g.length);
    case RangeSpot::LessPage: return at(g.arrow, g.thumbAt);
    case RangeSpot::MorePage: return at(g.thumbAt + g.thumb, g.length - g.arrow);
    case RangeSpot::Thumb: return at(g.thumbAt, g.thumbAt + g.thumb);
    }
    return std::nullopt;
}

// The trackbar takes a press within 5 pixels of the thumb's middle as a grab of the thumb.
std::optional<POINT> TrackbarSpot(HWND control, RangeSpot spot)
{
    const RECT c = ClientOf(control);
    const int thumb = TrackX(control, StateOf(control).pos), middle = c.bottom / 2;
    switch (spot) {
    case RangeSpot::LessPage:
        // The point lies halfway between the client's edge and 6 pixels past the thumb's middle,
        // just outside the grab band; there is none when that band reaches the edge.
        return thumb - 6 >= 0 ? std::optional(POINT{(thumb - 6) / 2, middle}) : std::nullopt;
    case RangeSpot::MorePage:
        return thumb + 6 < c.right ? std::optional(POINT{(thumb + 6 + c.right) / 2, middle}) : std::nullopt;
    case RangeSpot::Thumb: return POINT{thumb, middle};
    default: return std::nullopt;
    }
}

std::optional<POINT> UpDownSpot(HWND control, RangeSpot spot)
{
    if (spot != RangeSpot::LessLine && spot != RangeSpot::MoreLine)
        return std::nullopt;
    // The upper arrow goes towards the range's top, whichever way the range runs.
    const RangeState& s = StateOf(control);
    const RECT c = ClientOf(control);
    // MoreLine means towards max, which is the upper arrow when max is at least min. In the
    // program's 0..9 up-down, MoreLine lands a quarter of the way down.
    const bool upper = (spot == RangeSpot::MoreLine) == (s.max >= s.min);
    return POINT{c.right / 2, upper ? c.bottom / 4 : c.bottom * 3 / 4};
}

// Along a scroll bar or trackbar, the place nearest where the thumb's middle would sit at pos
// that the control reads back as pos.
std::optional<int> PlaceOf(HWND control, RangeKind kind, int pos)
{
    const RangeState& s = StateOf(control);
    if (pos < s.min || pos > s.max)
        return std::nullopt;
    const RECT c = ClientOf(control);
    int length = c.right, ideal = TrackX(control, pos);
    if (kind == RangeKind::ScrollBar) {
        const BarGeometry g = Geometry(control);
        const int track = g.length - 2 * g.arrow - g.thumb, span = s.max - s.min;
        length = g.length;
        // The ideal is the thumb's middle: its start plus half its size.
        ideal = g.arrow + g.thumb / 2 + (span > 0 ? (pos - s.min) * track / span : 0);
    }
    std::optional<int> best;
    for (int along = 0; along < length; ++along) {
        const int read = kind == RangeKind::Trackbar ? TrackPosAt(control, along) : PosAt(control, along);
        if (read == pos && (!best || std::abs(along - ideal) < std::abs(*best - ideal)))
            best = along;
    }
    return best;
}

} // namespace
} // namespace win32::detail

namespace win32 {

// The control is classified by its class name; anything other than the three kinds gives nothing.
std::optional<POINT> RangeSpotPoint(HWND control, RangeSpot spot)
{
    using namespace detail;
    switch (KindOf(control)) {
    case RangeKind::ScrollBar: return ScrollBarSpot(control, spot);
    case RangeKind::Trackbar: return TrackbarSpot(control, spot);
    case RangeKind::UpDown: return UpDownSpot(control, spot);
    case RangeKind::Other: break;
    }
    return std::nullopt;
}

std::optional<POINT> RangeThumbPoint(HWND control, int pos)
{
    using namespace detail;
    const RangeKind kind = KindOf(control);
    if (kind != RangeKind::ScrollBar && kind != RangeKind::Trackbar)
        return std::nullopt;
    // The cross-axis coordinate comes from the Thumb spot and the along coordinate from PlaceOf. A
    // scroll bar whose thumb has size 0 gives nothing.
    const std::optional<POINT> thumb = RangeSpotPoint(control, RangeSpot::Thumb);
    const std::optional<int> along = PlaceOf(control, kind, pos);
    if (!thumb || !along)
        return std::nullopt;
    return kind == RangeKind::ScrollBar && Vertical(control) ? POINT{thumb->x, *along} : POINT{*along, thumb->y};
}


int SetScrollPos(HWND window, int bar, int pos, BOOL redraw)
{
    // Only SB_CTL is handled; it returns the previous position, while other bars return 0 and
    // change nothing.
    return bar == SB_CTL ? int(SendMessage(window, SBM_SETPOS, WPARAM(pos), redraw)) : 0;
}

int GetScrollPos(HWND window, int bar) { return bar == SB_CTL ? int(SendMessage(window, SBM_GETPOS, 0, 0)) : 0; }

BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL redraw)
{
    // The result is 0 for a bar other than SB_CTL or a handle that is not a window.
    if (bar != SB_CTL || !IsWindow(window))
        return 0;
    SendMessage(window, SBM_SETRANGE, WPARAM(min), max);
    if (redraw)
        InvalidateRect(window, nullptr, 1);
    return 1;
}

BOOL GetScrollRange(HWND window, int bar, int* min, int* max)
{
    if (bar != SB_CTL || !IsWindow(window))
        return 0;
    // Either pointer may be null, and that end is then skipped.
    SendMessage(window, SBM_GETRANGE, WPARAM(min), LPARAM(max));
    return 1;
}

} // namespace win32
