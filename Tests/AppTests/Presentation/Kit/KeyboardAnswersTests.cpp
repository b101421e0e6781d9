#include "QuandrelMacApp/Presentation/Kit/MacKeyboardAnswers.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace mac_keyboard_answers_tests {
namespace {

using Key = MacKeyPress;
using Focus = MacKeyFocus;
using Answer = MacKeyAnswer;

// (key, focus, has default, has cancel) -> answer: Return with the ring on Deny
// presses Deny, never the default Allow; Escape backs out wherever the focus is.
TEST(MacKeyboardAnswers, FocusedButtonTakesReturnAndSpaceTheDefaultOnlyWithoutOne) {
    struct Case {
        Key key;
        Focus focus;
        bool hasDefault, hasCancel;
        Answer answer;
    };
    const Case cases[] = {
        {Key::returnKey, Focus::button, true, true, Answer::focusedControl},
        {Key::returnKey, Focus::defaultButton, true, true, Answer::focusedControl},
        {Key::returnKey, Focus::none, true, true, Answer::defaultAction},
        {Key::returnKey, Focus::none, false, true, Answer::nothing},
        {Key::returnKey, Focus::otherControl, true, true, Answer::nothing},
        {Key::space, Focus::button, true, false, Answer::focusedControl},
        {Key::space, Focus::none, true, true, Answer::nothing},
        {Key::space, Focus::otherControl, true, true, Answer::nothing},
        {Key::escape, Focus::button, true, true, Answer::cancelAction},
        {Key::escape, Focus::defaultButton, true, true, Answer::cancelAction},
        {Key::escape, Focus::none, true, false, Answer::nothing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyboardAnswer(c.key, c.focus, c.hasDefault, c.hasCancel), c.answer)
            << static_cast<int>(c.key) << " " << static_cast<int>(c.focus) << " " << c.hasDefault
            << c.hasCancel;
    }
}

TEST(MacKeyboardAnswers, NamesReadExactly) {
    EXPECT_EQ(parseMacKeyPress("return"), Key::returnKey);
    EXPECT_EQ(parseMacKeyPress("Return"), std::nullopt);
    EXPECT_EQ(parseMacKeyFocus("default"), Focus::defaultButton);
    EXPECT_EQ(parseMacKeyFocus("control"), Focus::otherControl);
    EXPECT_EQ(parseMacKeyFocus(""), std::nullopt);
    EXPECT_EQ(toString(Answer::focusedControl), "focused");
    EXPECT_EQ(toString(Answer::cancelAction), "cancel");
}

} // namespace
} // namespace mac_keyboard_answers_tests
} // namespace quandrel
