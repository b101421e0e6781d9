#include "App/Presentation/Kit/KeyboardAnswers.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace keyboard_answers_tests {
namespace {

using Key = KeyPress;
using Focus = KeyFocus;
using Answer = KeyAnswer;

// (key, focus, has default, has cancel) -> answer: Return with the ring on Deny
// presses Deny, never the default Allow; Escape backs out wherever the focus is.
TEST(KeyboardAnswers, FocusedButtonTakesReturnAndSpaceTheDefaultOnlyWithoutOne) {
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

TEST(KeyboardAnswers, NamesReadExactly) {
    EXPECT_EQ(parseKeyPress("return"), Key::returnKey);
    EXPECT_EQ(parseKeyPress("Return"), std::nullopt);
    EXPECT_EQ(parseKeyFocus("default"), Focus::defaultButton);
    EXPECT_EQ(parseKeyFocus("control"), Focus::otherControl);
    EXPECT_EQ(parseKeyFocus(""), std::nullopt);
    EXPECT_EQ(toString(Answer::focusedControl), "focused");
    EXPECT_EQ(toString(Answer::cancelAction), "cancel");
}

} // namespace
} // namespace keyboard_answers_tests
} // namespace quandrel
