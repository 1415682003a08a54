// Message boxes, headless: each box is recorded (text, caption, icon, buttons, owner) and
// answered by the scripted user, who says beforehand which button a box of a given text gets.
// A box nobody answers takes its default button and is kept as unexpected, for a test to fail
// on and for the runner to report.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/dialog.h"

namespace win32 {

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFMASK = 0x00000F00;

// What every box showed, in order.
struct MessageBoxShown {
    std::string text, caption;
    UINT icon;    // MB_ICON... or 0
    UINT buttons; // MB_OK...
    HWND owner;
    int answer;
    bool expected; // a scripted answer was there
};

int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
BOOL MessageBeep(UINT type);

// The scripted user answers the next box whose text is `text` with the button `button`
// (IDOK...). Answers are used once, in the order given.
void AnswerMessageBox(const std::string& text, int button);
// The button id for a name as a person reads it ("OK", "Cancel", "Yes", "No", "Abort",
// "Retry", "Ignore"; case ignored); 0 when unknown.
int MessageBoxButtonByName(const std::string& name);
const char* MessageBoxButtonName(int button);

// Called with every box nobody answered, once it is recorded: a test fails on it, the runner
// reports it at the end instead. Returns the hook set before.
using UnexpectedMessageBoxHook = void (*)(const MessageBoxShown& box);
UnexpectedMessageBoxHook SetUnexpectedMessageBoxHook(UnexpectedMessageBoxHook hook);
// While one lives, no hook hears of boxes nobody answered: the runner reports them itself, and
// a test that shows one on purpose holds one.
class UnexpectedBoxesAllowed {
public:
    UnexpectedBoxesAllowed() : was_(SetUnexpectedMessageBoxHook(nullptr)) {}
    ~UnexpectedBoxesAllowed() { SetUnexpectedMessageBoxHook(was_); }
    UnexpectedBoxesAllowed(const UnexpectedBoxesAllowed&) = delete;
    UnexpectedBoxesAllowed& operator=(const UnexpectedBoxesAllowed&) = delete;

private:
    UnexpectedMessageBoxHook was_;
};

const std::vector<MessageBoxShown>& MessageBoxesShown();
// Answers given but not used yet.
std::vector<std::string> PendingMessageBoxAnswers();
std::vector<UINT> BeepsHeard();
// Forgets boxes, answers and beeps (test isolation).
void ResetMessageBoxes();

} // namespace win32
