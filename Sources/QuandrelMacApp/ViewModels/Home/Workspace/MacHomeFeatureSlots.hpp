#pragma once

// The values the home's slots carry (Features/MacAppFeatureList.hpp) beside the pages' own:
// a fact of the active page's strip, a named text of the workspace values, and the
// pointer on the viewed picture. Main queue only.

#include "QuandrelMacApp/ViewModels/Home/Viewer/MacClientViewerValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeWorkspaceInputs.hpp"

#include <string>
#include <utility>

namespace quandrel {

struct MacHomeStripFact {
    std::string title;
    std::string value;
    bool emphasised = false;
    bool operator==(const MacHomeStripFact&) const = default;
};

using MacHomeNamedText = std::pair<std::string, std::string>;

// One pointer phase at (x, y) on the picture, with the area's size (points) and the
// frame's (pixels).
struct MacHomePicturePointer {
    enum class Phase { press, move, release };
    Phase phase = Phase::move;
    double x = 0;
    double y = 0;
    double areaWidth = 0;
    double areaHeight = 0;
    double imageWidth = 0;
    double imageHeight = 0;
};

} // namespace quandrel
