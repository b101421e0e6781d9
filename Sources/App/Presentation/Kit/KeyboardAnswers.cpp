#include "QuandrelMacApp/Presentation/Kit/MacKeyboardAnswers.hpp"

namespace quandrel {

std::optional<MacKeyPress> parseMacKeyPress(std::string_view text) {
    if (text == "return") {
        return MacKeyPress::returnKey;
    }
    if (text == "space") {
        return MacKeyPress::space;
    }
    if (text == "escape") {
        return MacKeyPress::escape;
    }
    return std::nullopt;
}

std::optional<MacKeyFocus> parseMacKeyFocus(std::string_view text) {
    if (text == "none") {
        return MacKeyFocus::none;
    }
    if (text == "default") {
        return MacKeyFocus::defaultButton;
    }
    if (text == "button") {
        return MacKeyFocus::button;
    }
    if (text == "control") {
        return MacKeyFocus::otherControl;
    }
    return std::nullopt;
}

std::string_view toString(MacKeyAnswer answer) {
    switch (answer) {
    case MacKeyAnswer::nothing:
        break;
    case MacKeyAnswer::focusedControl:
        return "focused";
    case MacKeyAnswer::defaultAction:
        return "default";
    case MacKeyAnswer::cancelAction:
        return "cancel";
    }
    return "nothing";
}

MacKeyAnswer keyboardAnswer(MacKeyPress key, MacKeyFocus focus, bool hasDefaultAction, bool hasCancelAction) {
    switch (key) {
    case MacKeyPress::escape:
        // Escape never presses the focused button: it backs out, whatever has the focus.
        return hasCancelAction ? MacKeyAnswer::cancelAction : MacKeyAnswer::nothing;
    case MacKeyPress::space:
        return focus == MacKeyFocus::button || focus == MacKeyFocus::defaultButton
                   ? MacKeyAnswer::focusedControl
                   : MacKeyAnswer::nothing;
    case MacKeyPress::returnKey:
        switch (focus) {
        case MacKeyFocus::button:
        case MacKeyFocus::defaultButton:
            return MacKeyAnswer::focusedControl;
        case MacKeyFocus::otherControl:
            // The control keeps its own Return; the surface's default never answers for it.
            return MacKeyAnswer::nothing;
        case MacKeyFocus::none:
            return hasDefaultAction ? MacKeyAnswer::defaultAction : MacKeyAnswer::nothing;
        }
        break;
    }
    return MacKeyAnswer::nothing;
}

} // namespace quandrel
