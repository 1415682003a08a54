// The user at a dialog, for tests and the runner's script: each action goes to a control of
// the active window, named by its id, as input the dialog's program reads from its queue, and
// the programs run until they wait again. False when the active window has no such control
// (or, for a list, no such item).
#pragma once

#include <string>

#include "platform/win32/window.h"

namespace win32 {

// The control of the active window with that id (at any depth), once the programs wait; 0 when
// none.
HWND ActiveDialogControl(int id);
bool UserClickControl(int id);
// Clicks a check box until it is checked.
bool UserCheck(int id);
// Gives the control the focus as tabbing to it does: an edit's text is selected.
bool UserFocus(int id);
// Focuses the control and types the text, a character at a time, replacing an edit's text.
bool UserType(int id, const std::string& text);
// Moves a drop-down list's selection with the arrow keys to the item of that number, or to the
// item of that text.
bool UserSelect(int id, const std::string& item);
// Clicks the control of the active window whose caption, without its '&' marks, is that text.
bool UserClickCaption(const std::string& caption);
// Moves a scroll bar, trackbar or up-down by n lines or pages, with the pointer on its arrows
// or beside its thumb (keys for a trackbar's lines); n > 0 goes towards higher positions.
// Thumb drags the thumb to position n. False when the control has no way to do it.
enum class ScrollBy { Line, Page, Thumb };
bool UserScroll(int id, ScrollBy by, int n);
// Drags a trackbar's thumb to position n.
bool UserSlide(int id, int n);
// Button down at (x1, y1), a move and the button up at (x2, y2), in the control's client area.
bool UserDrag(int id, int x1, int y1, int x2, int y2);

} // namespace win32
