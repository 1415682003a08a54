// In a test, a message box nobody answered beforehand fails the test; a test that shows one on
// purpose holds an AllowUnexpectedBoxes while it does.
#pragma once

#include <gtest/gtest.h>

#include "platform/win32/msgbox.h"

namespace win32::testing {

inline void FailOnUnexpectedBox(const MessageBoxShown& box)
{
    ADD_FAILURE() << "a message box nobody expected: \"" << box.text << "\" (" << box.caption << ")";
}

inline const bool kBoxesFailTests = (SetUnexpectedMessageBoxHook(&FailOnUnexpectedBox), true);

class AllowUnexpectedBoxes {
public:
    AllowUnexpectedBoxes() : was_(SetUnexpectedMessageBoxHook(nullptr)) {}
    ~AllowUnexpectedBoxes() { SetUnexpectedMessageBoxHook(was_); }
    AllowUnexpectedBoxes(const AllowUnexpectedBoxes&) = delete;
    AllowUnexpectedBoxes& operator=(const AllowUnexpectedBoxes&) = delete;

private:
    UnexpectedMessageBoxHook was_;
};

} // namespace win32::testing
