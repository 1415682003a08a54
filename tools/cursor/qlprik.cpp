#include "tools/cursor/qlprik.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "control/settings.h"
#include "platform/win32/ansi.h"
#include "platform/win32/clock.h"
#include "platform/win32/gdi.h"

using namespace win32;

namespace {

constexpr const char* kHooksLibrary = "QLHOOKS.DLL";
constexpr WORD kHookOrdinal = 1;
constexpr const char* kIndicatorClass = "Indicator";
constexpr const char* kScreenSaverClass = "WindowsScreenSaverClass";
constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW;

// Pixels a second for "scroll" 0, 1 and 2.
constexpr DWORD kSpeeds[] = {2500, 1500, 800};

// Direction indexes by quarter (right or left, down or up) and by how the movement leans:
// mainly horizontal, diagonal, mainly vertical.
constexpr int kDirections[2][2][3] = {
    {{2, 3, 4}, {2, 1, 0}}, // right: down, up
    {{6, 5, 4}, {6, 7, 0}}, // left: down, up
};

using SetHookProc = DWORD (*)(DWORD window, DWORD enable);

// The program's globals, one copy a process.
struct Globals {
    HINSTANCE instance;
    BOOL doubleByte;
    HWND window;
    SetHookProc setHook;
    RECT screen;
    char productKey[2 * QLS_STRING_SIZE];
    char destDir[QLS_STRING_SIZE];
    DWORD speed;
    BOOL dangan;
    HCURSOR cursors[QLPRIK_CURSOR_COUNT];
    HWND indicator;
    HWND target;
};
constexpr Globals kGlobalsAtStart = {};
Globals g = kGlobalsAtStart;

int Abs(int v) { return v < 0 ? -v : v; }

bool Intersects(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The middle of a rectangle's span along one axis that lies off the screen: the far edge clipped
// to the screen, then halfway from the near edge when that is positive, else half the clipped
// edge.
LONG OffScreenMiddle(LONG nearEdge, LONG farEdge, LONG screenEdge)
{
    const LONG clipped = farEdge < screenEdge ? farEdge : screenEdge;
    return nearEdge > 0 ? (nearEdge + clipped) / 2 : clipped / 2;
}

// The window or one of its ancestors is a screen saver's (the class compared with case).
bool IsScreenSaver(HWND window)
{
    for (HWND w = window; w; w = GetParent(w)) {
        char name[64] = "";
        GetClassName(w, name, sizeof name);
        if (std::strcmp(name, kScreenSaverClass) == 0)
            return true;
    }
    return false;
}

// The product key's path; null when there is none, and the settings keep their defaults.
const char* ProductKey() { return g.productKey[0] ? g.productKey : nullptr; }

void ReadSettings()
{
    char path[2 * QLS_STRING_SIZE] = "";
    int scroll = 0;
    char dangan[QLS_STRING_SIZE] = "off";
    if (QlsRowKeyPath(ProductKey(), QLS_SCROLL, path, sizeof path)) {
        scroll = QlsGetNumber(path, QlsValues[QLS_SCROLL].name, 0);
        QlsGetString(path, QlsValues[QLS_DANGAN].name, "off", dangan);
    }
    g.speed = PrikSpeed(scroll);
    g.dangan = AnsiEqualNoCase(dangan, "on");
}

// The user has not chosen an arrow file of their own.
bool StandardArrow()
{
    const QlsValue& arrow = QlsValues[QLS_WIN_ARROW];
    char file[QLS_STRING_SIZE] = "";
    QlsGetRootString(arrow.root, arrow.key, arrow.name, "", file);
    return file[0] == '\0';
}

void MovePointerTo(HWND window)
{
    POINT target{};
    if (!PrikTargetPoint(window, g.screen, &target))
        return;
    if (g.dangan)
        target = PrikFly(target, g.speed, g.cursors);
    SetCursorPos(target.x, target.y);
}

// Moves the pointer to the target window when it shows on the screen; otherwise tries again
// shortly, until it does.
void TryMovePointer()
{
    RECT r{};
    if (IsWindowVisible(g.target) && GetWindowRect(g.target, &r) && Intersects(r, g.screen))
        MovePointerTo(g.target);
    else
        SetTimer(g.window, QLPRIK_RETRY_TIMER, QLPRIK_RETRY_MS, nullptr);
}

void OnCreate(HWND window)
{
    g.window = window;
    if (const HMODULE hooks = GetModuleHandle(kHooksLibrary))
        g.setHook = reinterpret_cast<SetHookProc>(GetProcAddress(hooks, MAKEINTRESOURCE(kHookOrdinal)));
    if (g.setHook)
        g.setHook(window, 1);
    g.screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (!QlsProductKeyPath(g.productKey, sizeof g.productKey))
        g.productKey[0] = '\0';
    QlsGetRow(ProductKey(), QLS_DEST_DIR, g.destDir);
    QlsPutRow(ProductKey(), QLS_AUTO_POINTER, "on");
    ReadSettings();
    for (int i = 0; i < QLPRIK_CURSOR_COUNT; ++i)
        g.cursors[i] = LoadCursor(g.instance, MAKEINTRESOURCE(WORD(QLPRIK_FIRST_CURSOR + i)));
    g.indicator = g.doubleByte ? FindWindow(kIndicatorClass, nullptr) : 0;
}

void OnDestroy()
{
    KillTimer(g.window, QLPRIK_RETRY_TIMER);
    if (g.setHook)
        g.setHook(g.window, 0);
    for (HCURSOR& cursor : g.cursors) {
        if (cursor)
            DestroyCursor(cursor);
        cursor = 0;
    }
    PostQuitMessage(0);
}

LRESULT PrikWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: OnCreate(window); return 0;
    case WM_USER: {
        const HWND activated = HWND(LOWORD(wParam));
        if ((g.indicator && activated == g.indicator) || IsScreenSaver(activated))
            return 0;
        // A window still waiting to show is given up for the newer one.
        KillTimer(window, QLPRIK_RETRY_TIMER);
        g.target = activated;
        TryMovePointer();
        return 0;
    }
    case QLPRIK_REREAD: ReadSettings(); return 0;
    case WM_TIMER:
        if (wParam != QLPRIK_RETRY_TIMER)
            break;
        KillTimer(window, QLPRIK_RETRY_TIMER);
        TryMovePointer();
        return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

int QlprikMain(HINSTANCE instance, HINSTANCE previous, char*, int)
{
    g = kGlobalsAtStart;
    g.instance = instance;
    if (FindWindow(QLPRIK_CLASS, nullptr) || previous)
        return 0;
    g.doubleByte = GetSystemMetrics(SM_DBCSENABLED) != 0;
    WNDCLASS wc{};
    wc.style = kClassStyle;
    wc.lpfnWndProc = &PrikWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = QLPRIK_CLASS;
    if (!RegisterClass(&wc))
        return 0;
    if (!CreateWindow(QLPRIK_CLASS, QLPRIK_TITLE, WS_CAPTION, 0, 0, 0, 0, 0, 0, instance, nullptr))
        return 0;
    MSG msg{};
    while (GetMessage(&msg, 0, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

constexpr VersionString kStrings[] = {
    {"CompanyName", "Torvane"},
    {"FileDescription", "Priklet"},
    {"FileVersion", "1.00"},
    {"InternalName", "QLPRIK"},
    {"OriginalFilename", "qlprik.exe"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};
constexpr const char* kLinks[] = {kHooksLibrary};

const ModuleImage kImage = {"qlprik.exe",     nullptr, [] { g = kGlobalsAtStart; }, {}, {}, &QlprikMain, kLinks,
                            ProcessDataOf(g), &kVersion, PrikCursorResources()};

} // namespace

DWORD PrikSpeed(int scroll)
{
    return scroll >= 0 && scroll < int(std::size(kSpeeds)) ? kSpeeds[scroll] : kSpeeds[0];
}

int PrikDirectionIndex(int dx, int dy)
{
    const int l = Abs(dx), m = Abs(dy);
    const bool mainlyHorizontal = 5 * m < 2 * l;
    const bool notMainlyVertical = 5 * l >= 2 * m;
    const int lean = mainlyHorizontal ? 0 : notMainlyVertical ? 1 : 2;
    return kDirections[dx < 0][dy < 0][lean];
}

bool PrikTargetPoint(HWND window, const RECT& screen, POINT* target)
{
    POINT pointer{};
    RECT r{};
    GetCursorPos(&pointer);
    if (!GetWindowRect(window, &r) || Contains(r, pointer))
        return false;
    if (IsIconic(window) || IsZoomed(window)) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        GetWindowPlacement(window, &placement);
        r = placement.rcNormalPosition;
        // Only a child's placement is in its parent's coordinates; an owned window's is the
        // screen's already.
        const HWND parent = (GetWindowLong(window, GWL_STYLE) & LONG(WS_CHILD)) ? GetParent(window) : 0;
        if (parent) {
            POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
            ClientToScreen(parent, &topLeft);
            ClientToScreen(parent, &bottomRight);
            r = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        }
    }
    if (Intersects(r, screen)) {
        const LONG left = r.left > screen.left ? r.left : screen.left;
        const LONG top = r.top > screen.top ? r.top : screen.top;
        const LONG right = r.right < screen.right ? r.right : screen.right;
        const LONG bottom = r.bottom < screen.bottom ? r.bottom : screen.bottom;
        *target = {(left + right) / 2, (top + bottom) / 2};
    } else {
        *target = {OffScreenMiddle(r.left, r.right, screen.right), OffScreenMiddle(r.top, r.bottom, screen.bottom)};
    }
    return true;
}

POINT PrikFly(POINT target, DWORD speed, const HCURSOR* cursors)
{
    const bool showDirection = StandardArrow();
    POINT start{};
    GetCursorPos(&start);
    const int dx = target.x - start.x, dy = target.y - start.y;
    const int64_t l = Abs(dx), m = Abs(dy);
    if (showDirection)
        SetSystemCursor(CopyCursor(cursors[PrikDirectionIndex(dx, dy)]), OCR_NORMAL);
    const int64_t duration = (l > m ? l : m) * 1000 / int64_t(speed ? speed : kSpeeds[0]);
    const DWORD startTick = GetTickCount();
    for (;;) {
        const int64_t e = GetTickCount() - startTick;
        if (e >= duration)
            break;
        // Magnitudes scaled down, so each coordinate rounds toward the start point.
        const POINT put{start.x + LONG((dx < 0 ? -1 : 1) * (l * e / duration)),
                        start.y + LONG((dy < 0 ? -1 : 1) * (m * e / duration))};
        SetCursorPos(put.x, put.y);
        // The others run while the flight waits for its next step; the user may take the mouse.
        Sleep(QLPRIK_FLIGHT_STEP_MS);
        POINT now{};
        GetCursorPos(&now);
        if (Abs(now.x - put.x) > QLPRIK_USER_MOVE || Abs(now.y - put.y) > QLPRIK_USER_MOVE) {
            target = now;
            break;
        }
    }
    if (showDirection)
        SetSystemCursor(CopyCursor(LoadCursor(0, IDC_ARROW)), OCR_NORMAL);
    return target;
}

const ModuleImage& QlprikImage() { return kImage; }
