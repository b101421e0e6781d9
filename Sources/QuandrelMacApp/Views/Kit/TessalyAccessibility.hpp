#pragma once

// What Qt 6.4's accessible Qt Quick items leave unsaid: a disabled control is announced
// disabled (not enabled and sensitive while it takes no input), and an item with a
// boolean property `accessibleExpanded` is announced as an expander, expanded or
// collapsed (not as a checked box); a scroll bar Tab never stops on is no focus stop.

namespace quandrel {

class TessalyAccessibility {
public:
    // Once per process, before the first window is created.
    static void install();
};

} // namespace quandrel
