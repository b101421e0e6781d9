#pragma once

// What an incoming camera or screen is for, chosen on the approval surfaces
// before Allow: watch it here in the casting window, or use it as the virtual
// camera. The choice lives in the model, so every surface showing the picker
// agrees; these are the rows and the rule a tap follows.

#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct CameraPurposeOption {
    bool direct = false; // the value the choice writes to the model
    std::string title;
    std::string detail;
    std::string symbol;
    std::string identifier; // accessibility identifier, the control's objectName
    bool enabled = true;    // drawn at half opacity and not choosable otherwise
    bool selected = false;

    bool operator==(const CameraPurposeOption&) const = default;
};

struct CameraPurposePickerPresentation {
    bool shown = false; // nothing at all is drawn otherwise
    std::string header;
    std::vector<CameraPurposeOption> options; // watch, then virtual
    std::string nextStep;
    std::optional<std::string> unavailable; // only while the virtual camera cannot be used

    bool operator==(const CameraPurposePickerPresentation&) const = default;
};

namespace CameraPurposePicker {

inline constexpr const char* watchIdentifier = "camera.purpose.watch";
inline constexpr const char* virtualIdentifier = "camera.purpose.virtual";

CameraPurposePickerPresentation presentation(bool canChoosePurpose, bool canUseVirtual,
                                                bool useDirectView);

// The value a tap on the option writes, read from the model's current state (not
// a view's copy of it): nothing once choosing closed or for a disabled option.
std::optional<bool> choice(bool canChoosePurpose, bool canUseVirtual, bool direct);

} // namespace CameraPurposePicker

// The container the approval surfaces put around their content: as tall as the
// content up to a limit, scrolling beyond it.
struct CastingApprovalBody {
    static constexpr double initialMeasuredHeight = 300;

    double maxHeight = 0;
    double measuredHeight = initialMeasuredHeight; // follows the content from the first layout on

    double height() const;
    bool scrolls() const { return measuredHeight > maxHeight; }
};

} // namespace quandrel
