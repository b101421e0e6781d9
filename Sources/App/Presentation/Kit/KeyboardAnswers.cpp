#include "App/Presentation/Kit/KeyboardAnswers.hpp"

namespace quandrel {

std::optional<KeyPress> parseKeyPress(std::string_view text) {
    if (text == "return") {
        return KeyPress::returnKey;
    }
    if (text == "space") {
        return KeyPress::space;
    }
    if (text == "escape") {
        return KeyPress::escape;
    }
    return std::nullopt;
}

std::optional<KeyFocus> parseKeyFocus(std::string_view text) {
    if (text == "none") {
        return KeyFocus::none;
    }
    if (text == "default") {
        return KeyFocus::defaultButton;
    }
    if (text == "button") {
        return KeyFocus::button;
    }
    if (text == "control") {
        return KeyFocus::otherControl;
    }
    return std::nullopt;
}

std::string_view toString(KeyAnswer answer) {
    switch (answer) {
    case KeyAnswer::nothing:
        break;
    case KeyAnswer::focusedControl:
        return "focused";
    case KeyAnswer::defaultAction:
        return "default";
    case KeyAnswer::cancelAction:
        return "cancel";
    }
    return "nothing";
}

KeyAnswer keyboardAnswer(KeyPress key, KeyFocus focus, bool hasDefaultAction, bool hasCancelAction) {
    switch (key) {
    case KeyPress::escape:
        // Escape never presses the focused button: it backs out, whatever has the focus.
        return hasCancelAction ? KeyAnswer::cancelAction : KeyAnswer::nothing;
    case KeyPress::space:
        return focus == KeyFocus::button || focus == KeyFocus::defaultButton
                   ? KeyAnswer::focusedControl
                   : KeyAnswer::nothing;
    case KeyPress::returnKey:
        switch (focus) {
        case KeyFocus::button:
        case KeyFocus::defaultButton:
            return KeyAnswer::focusedControl;
        case KeyFocus::otherControl:
            // The control keeps its own Return; the surface's default never answers for it.
            return KeyAnswer::nothing;
        case KeyFocus::none:
            return hasDefaultAction ? KeyAnswer::defaultAction : KeyAnswer::nothing;
        }
        break;
    }
    return KeyAnswer::nothing;
}

} // namespace quandrel
