/*
 * Records every message box in one process-wide store and answers it from a queue of scripted
 * answers matched by exact text. MessageBox builds the record with the default button already
 * chosen, and if any queued answer has the same text, the first such answer replaces that button
 * and is removed from the queue. Answers for other texts stay queued, whatever their place in the
 * queue. A box left unanswered keeps its default button and is passed to the unexpected hook.
 * Beeps go into a list of their own, and ResetMessageBoxes clears everything except the hook.
 */
#include "platform/win32/msgbox.h"

#include <algorithm>
#include <deque>
#include <strings.h>
#include <utility>

namespace win32 {
namespace {

struct Answer {
    std::string text;
    int button;
};
struct MessageBoxes {
    std::vector<MessageBoxShown> shown;
    std::deque<Answer> answers;
    std::vector<UINT> beeps;
    UnexpectedMessageBoxHook unexpected = nullptr;
};
MessageBoxes& Boxes()
{
    static MessageBoxes boxes;
    return boxes;
}

// The buttons of each set, left to right; the default is picked by place.
struct ButtonSet {
    UINT type;
    int buttons[3];
};
constexpr ButtonSet kButtonSets[] = {
    {MB_OK, {IDOK, 0, 0}},
    {MB_OKCANCEL, {IDOK, IDCANCEL, 0}},
    {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
    {MB_YESNO, {IDYES, IDNO, 0}},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL, 0}},
};

struct ButtonName {
    int id;
    const char* name;
};
constexpr ButtonName kButtonNames[] = {
    {IDOK, "OK"}, {IDCANCEL, "Cancel"}, {IDABORT, "Abort"}, {IDRETRY, "Retry"},
    {IDIGNORE, "Ignore"}, {IDYES, "Yes"}, {IDNO, "No"},
};

// The system's caption for a box that gives none.
constexpr const char* kDefaultCaption = "Error";

// Example: MB_YESNO | MB_DEFBUTTON3 gives place 2, whose slot is 0, so the result falls back to
// IDYES. A button kind missing from kButtonSets gives IDOK.
int DefaultButton(UINT type)
{
    const UINT kind = type & MB_TYPEMASK;
    const auto set = std::find_if(std::begin(kButtonSets), std::end(kButtonSets),
                                  [&](const ButtonSet& s) { return s.type == kind; });
    if (set == std::end(kButtonSets))
        return IDOK;
    const int place = (type & MB_DEFMASK) == MB_DEFBUTTON3 ? 2 : (type & MB_DEFMASK) == MB_DEFBUTTON2 ? 1 : 0;
    return set->buttons[place] ? set->buttons[place] : set->buttons[0];
}

} // namespace

int MessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    MessageBoxes& b = Boxes();
    // Only the icon bits and the button bits are kept. The default-button bits count only through
    // DefaultButton.
    MessageBoxShown box{text ? text : "", caption ? caption : kDefaultCaption, type & MB_ICONMASK, type & MB_TYPEMASK,
                        owner, DefaultButton(type), false};
    // Searches the whole queue, not only its front, so a box whose text has no answer does not use
    // up another box's answer.
    const auto answer =
        std::find_if(b.answers.begin(), b.answers.end(), [&](const Answer& a) { return a.text == box.text; });
    if (answer != b.answers.end()) {
        box.answer = answer->button;
        box.expected = true;
        b.answers.erase(answer);
    }
    // The box is stored before the hook runs, so the hook sees it in MessageBoxesShown.
    b.shown.push_back(box);
    if (!box.expected && b.unexpected)
        b.unexpected(box);
    return box.answer;
}

BOOL MessageBeep(UINT type)
{
    Boxes().beeps.push_back(type);
    return 1;
}

void AnswerMessageBox(const std::string& text, int button) { Boxes().answers.push_back({text, button}); }

int MessageBoxButtonByName(const std::string& name)
{
    // The comparison ignores case, so "yes" and "YES" both give IDYES.
    for (const ButtonName& b : kButtonNames)
        if (strcasecmp(b.name, name.c_str()) == 0)
            return b.id;
    return 0;
}

const char* MessageBoxButtonName(int button)
{
    for (const ButtonName& b : kButtonNames)
        if (b.id == button)
            return b.name;
    // An id missing from kButtonNames gives "?" instead of null.
    return "?";
}

const std::vector<MessageBoxShown>& MessageBoxesShown() { return Boxes().shown; }

std::vector<std::string> PendingMessageBoxAnswers()
{
    std::vector<std::string> texts;
    for (const Answer& a : Boxes().answers)
        texts.push_back(a.text);
    return texts;
}

// Returns a copy, so later beeps do not change a list a caller already holds.
std::vector<UINT> BeepsHeard() { return Boxes().beeps; }

UnexpectedMessageBoxHook SetUnexpectedMessageBoxHook(UnexpectedMessageBoxHook hook)
{
    return std::exchange(Boxes().unexpected, hook);
}

// The hook outlives the boxes of one test.
void ResetMessageBoxes() { Boxes() = {{}, {}, {}, Boxes().unexpected}; }

} // namespace win32
