// In a test, a message box nobody answered beforehand fails the test; a test that shows one on
// purpose holds an UnexpectedBoxesAllowed (msgbox.h) while it does.
#pragma once

#include <gtest/gtest.h>

#include "platform/win32/msgbox.h"

namespace win32::testing {

inline void FailOnUnexpectedBox(const MessageBoxShown& box)
{
    ADD_FAILURE() << "a message box nobody expected: \"" << box.text << "\" (" << box.caption << ")";
}

inline const bool kBoxesFailTests = (SetUnexpectedMessageBoxHook(&FailOnUnexpectedBox), true);

} // namespace win32::testing
