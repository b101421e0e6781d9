#pragma once

// What a key press does on a decision surface (a sheet, a card, the popover), the
// Linux way: a focused button takes Return and Space itself; the surface's default
// action answers Return only while no other control has the focus; Escape answers
// the cancel action. A grant therefore never follows from a key pressed on another
// control.

#include <optional>
#include <string_view>

namespace quandrel {

enum class KeyPress { returnKey, space, escape };
std::optional<KeyPress> parseKeyPress(std::string_view text); // "return", "space", "escape"

// What holds the keyboard focus on the surface.
enum class KeyFocus {
    none,          // the surface itself or a plain container
    defaultButton, // the button of the default action
    button,        // any other button
    otherControl,  // a control that is no button (a text field, a picker row)
};
std::optional<KeyFocus> parseKeyFocus(std::string_view text); // "none", "default", "button", "control"

enum class KeyAnswer {
    nothing,
    focusedControl, // the focused control acts, as a click would
    defaultAction,
    cancelAction,
};
std::string_view toString(KeyAnswer answer); // "nothing", "focused", "default", "cancel"

KeyAnswer keyboardAnswer(KeyPress key, KeyFocus focus, bool hasDefaultAction, bool hasCancelAction);

} // namespace quandrel
