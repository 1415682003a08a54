/*
 * Runs the recording test program: TestProgramMain splits its command line at whitespace into
 * verb:value steps and carries them out in order, recording results in the process record. Window
 * steps go to WindowStep, which makes windows through MakeWindow, keeps the latest top-level
 * window and a list of reactions in thread_local windowSteps, and runs the message loop.
 * TestWindowProc serves every class the program registers; it records chosen messages and carries
 * out the reactions. windowSteps is cleared at each start, so reactions never carry over from an
 * earlier run on the same thread.
 */
#include "platform/win32/testprog.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/files.h"
#include "platform/win32/image.h"
#include "platform/win32/memory.h"
#include "platform/win32/process.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/window.h"

namespace win32 {

namespace {

// Reads decimal only: text that is not a number reads 0, and a partly numeric one reads its
// leading digits.
uint32_t Number(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

// What a window of the program does when a message comes, besides recording it.
struct Reaction {
    UINT message;
    std::string action; // send, post, kill, quit, destroy
    std::string className;
    uint32_t value;
};

struct WindowSteps {
    HWND last = 0;
    std::vector<Reaction> reactions;
};
thread_local WindowSteps windowSteps;

// Empty text gives no fields, and a trailing separator adds no empty field: "1,2," gives two.
std::vector<std::string> Fields(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::istringstream in(text);
    for (std::string field; std::getline(in, field, separator);)
        fields.push_back(field);
    return fields;
}

bool Recorded(UINT message)
{
    return message >= WM_USER || message == WM_TIMER || message == WM_DESTROY || message == WM_LBUTTONDOWN ||
           message == WM_LBUTTONDBLCLK || message == WM_KEYDOWN || message == WM_CHAR ||
           message == WM_DISPLAYCHANGE;
}

HWND Named(const std::string& className) { return FindWindow(className.c_str(), nullptr); }

LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    char name[64] = "";
    GetClassName(window, name, sizeof name);
    if (Recorded(message)) {
        std::string line = std::string(name) + " got " + MessageName(message) + " " + std::to_string(wParam);
        if (message == WM_KEYDOWN)
            line += GetAsyncKeyState(VK_CONTROL) & 0x8000 ? " ctrl held" : " ctrl up";
        RecordProcessEvent(line);
    }
    // Every reaction for the message runs, in the order its on steps came. WM_DESTROY still posts
    // quit 0 afterwards, so the loop ends even without a reaction.
    for (const Reaction& r : windowSteps.reactions) {
        if (r.message != message)
            continue;
        if (r.action == "send")
            RecordProcessEvent("answer " + std::to_string(SendMessage(Named(r.className), r.value, 0, 0)));
        else if (r.action == "post")
            PostMessage(Named(r.className), r.value, 0, 0);
        else if (r.action == "kill")
            KillTimer(window, r.value);
        else if (r.action == "destroy")
            DestroyWindow(window);
        else if (r.action == "quit")
            PostQuitMessage(int(r.value));
    }
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    // WM_USER is 1024, so message 1026 is answered 2, the "answer 2" a sender records.
    if (message >= WM_USER)
        return LRESULT(message - WM_USER);
    return DefWindowProc(window, message, wParam, lParam);
}

// window:CLASS[@X,Y,W,H], hidden:CLASS and child:CLASS[@X,Y,W,H].
HWND MakeWindow(const std::string& verb, const std::string& value)
{
    const size_t at = value.find('@');
    const std::string className = value.substr(0, at);
    int x = 100, y = 100, w = 200, h = 100;
    // The given rectangle counts only with exactly four numbers; otherwise the 100,100,200,100
    // default stays.
    if (at != std::string::npos) {
        const auto numbers = Fields(value.substr(at + 1), ',');
        if (numbers.size() == 4) {
            x = std::atoi(numbers[0].c_str());
            y = std::atoi(numbers[1].c_str());
            w = std::atoi(numbers[2].c_str());
            h = std::atoi(numbers[3].c_str());
        }
    }
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &TestWindowProc;
    wc.hInstance = kProgramModuleHandle;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = className.c_str();
    // A second registration of the same class fails and is ignored, and CreateWindow then uses the
    // class already there.
    RegisterClass(&wc);
    if (verb == "hidden")
        return CreateWindow(className.c_str(), className.c_str(), WS_POPUP, 0, 0, 0, 0, 0, 0, kProgramModuleHandle,
                            nullptr);
    const bool child = verb == "child";
    // A child's parent is windowSteps.last, the latest top-level window; with none yet, the parent
    // is 0.
    return CreateWindow(className.c_str(), className.c_str(), (child ? WS_CHILD : WS_OVERLAPPED) | WS_VISIBLE, x, y, w,
                        h, child ? windowSteps.last : 0, 0, kProgramModuleHandle, nullptr);
}

// Window steps; false when the step is none of them.
bool WindowStep(const std::string& verb, const std::string& value, int* exitCode, bool* done)
{
    const auto fields = Fields(value, ':');
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    if (verb == "window" || verb == "hidden" || verb == "child") {
        const HWND made = MakeWindow(verb, value);
        // Every window or hidden step replaces last, while a child replaces it only when there is
        // no window yet, so timers and later children stay on a top-level window.
        if (verb != "child" || !windowSteps.last)
            windowSteps.last = made;
        RecordProcessEvent("window " + field(0).substr(0, field(0).find('@')) + (made ? "" : " failed"));
    } else if (verb == "send" || verb == "post") {
        // The message is the last field, so a class may hold colons ("QLT:PRIKLET").
        const size_t last = value.rfind(':');
        const HWND to = Named(value.substr(0, last));
        // With no colon, the whole value is the class and the message is 0.
        const UINT message = last == std::string::npos ? 0 : Number(value.substr(last + 1));
        if (verb == "send")
            RecordProcessEvent("answer " + std::to_string(SendMessage(to, message, 0, 0)));
        else
            PostMessage(to, message, 0, 0);
    } else if (verb == "find") {
        RecordProcessEvent(Named(value) ? "found " + value : "no " + value);
    } else if (verb == "foreground") {
        SetForegroundWindow(Named(value));
    } else if (verb == "timer") {
        SetTimer(windowSteps.last, Number(field(0)), Number(field(1)), nullptr);
    } else if (verb == "on") {
        // Sending and posting reactions take class and message from fields 2 and 3, and the other
        // reactions take their number from field 2. Example: on:1025:send:A:1026 gives {1025,
        // send, A, 1026}, and on:275:kill:7 gives {275, kill, "7", 7}.
        const bool toWindow = field(1) == "send" || field(1) == "post";
        windowSteps.reactions.push_back({Number(field(0)), field(1), field(2), Number(field(toWindow ? 3 : 2))});
    } else if (verb == "messages") {
        MSG msg;
        // Runs until GetMessage returns 0 for WM_QUIT, or less on error; msg.wParam then holds the
        // quit code.
        while (GetMessage(&msg, 0, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        RecordProcessEvent("quit " + std::to_string(msg.wParam));
        *exitCode = int(msg.wParam);
        *done = true;
    } else {
        return false;
    }
    return true;
}

int TestProgramMain(HINSTANCE, HINSTANCE, char* commandLine, int)
{
    windowSteps = {};
    RecordProcessEvent(std::string("started ") + commandLine);
    std::istringstream steps(commandLine);
    // Steps are split at whitespace, so a step can hold no blanks; the verb ends at the first
    // colon.
    for (std::string step; steps >> step;) {
        const size_t colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
        int exitCode = 0;
        bool done = false;
        if (verb == "note") {
            RecordProcessEvent(value);
        } else if (verb == "sleep") {
            Sleep(Number(value));
        } else if (verb == "atom") {
            GlobalAddAtom(value.c_str());
        } else if (verb == "poll") {
            while (!GlobalFindAtom(value.c_str())) {
            }
        } else if (verb == "ticks") {
            const uint32_t start = GetTickCount();
            // Unsigned subtraction keeps the elapsed count right even when the tick count wraps
            // past 2^32 during the wait.
            while (GetTickCount() - start < Number(value)) {
            }
        } else if (verb == "spin") {
            for (;;)
                GetTickCount();
        } else if (verb == "wait") {
            WaitUntil(nullptr, std::nullopt);
        } else if (verb == "load") {
            const HMODULE module = LoadLibrary(value.c_str());
            char path[MAX_PATH] = "";
            if (module)
                GetModuleFileName(module, path, sizeof path);
            RecordProcessEvent(module ? "loaded " + std::string(path) : "load failed " + std::to_string(GetLastError()));
        } else if (verb == "exit") {
            // Any later steps are skipped.
            return static_cast<int>(Number(value));
        } else if (WindowStep(verb, value, &exitCode, &done)) {
            if (done)
                return exitCode;
        } else {
            // An unknown step is recorded, and the steps after it still run.
            RecordProcessEvent("unknown step " + step);
        }
    }
    return 0;
}

constexpr VersionString kStrings[] = {
    {"CompanyName", "3Rozed"},
    {"FileDescription", "Recording test program"},
    {"FileVersion", "1.00"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};

const ModuleImage kImage = {"TESTPROG.EXE", nullptr, nullptr, {}, {}, &TestProgramMain, {}, {}, &kVersion};

} // namespace

const ModuleImage& TestProgramImage() { return kImage; }

bool InstallTestProgram(std::string_view windowsPath)
{
    // Registers the image as reached from its file, then writes that file; the result is the
    // write's.
    RegisterModuleImage(kImage, ImageReach::FromFile);
    return InstallImageFile(kImage, windowsPath);
}

} // namespace win32
