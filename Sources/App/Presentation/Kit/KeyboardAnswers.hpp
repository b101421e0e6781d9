#pragma once

// What a key press does on a decision surface (a sheet, a card, the popover), the
// Linux way: a focused button takes Return and Space itself; the surface's default
// action answers Return only while no other control has the focus; Escape answers
// the cancel action. A grant therefore never follows from a key pressed on another
// control.

#include <optional>
#include <string_view>

namespace quandrel {

enum class MacKeyPress { returnKey, space, escape };
std::optional<MacKeyPress> parseMacKeyPress(std::string_view text); // "return", "space", "escape"

// What holds the keyboard focus on the surface.
enum class MacKeyFocus {
    none,          // the surface itself or a plain container
    defaultButton, // the button of the default action
    button,        // any other button
    otherControl,  // a control that is no button (a text field, a picker row)
};
std::optional<MacKeyFocus> parseMacKeyFocus(std::string_view text); // "none", "default", "button", "control"

enum class MacKeyAnswer {
    nothing,
    focusedControl, // the focused control acts, as a click would
    defaultAction,
    cancelAction,
};
std::string_view toString(MacKeyAnswer answer); // "nothing", "focused", "default", "cancel"

MacKeyAnswer keyboardAnswer(MacKeyPress key, MacKeyFocus focus, bool hasDefaultAction, bool hasCancelAction);

} // namespace quandrel
