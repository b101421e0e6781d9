#include "QuandrelMacApp/Presentation/Kit/MacStudioPanels.hpp"

namespace quandrel {

namespace {
constexpr std::array<std::string_view, 5> markNames = {"done", "current", "upcoming", "problem", "note"};
}

std::string_view toString(MacStudioPanelMark mark) {
    return markNames.at(static_cast<std::size_t>(mark));
}

MacStudioPanelMarkLook look(MacStudioPanelMark mark) {
    switch (mark) {
    case MacStudioPanelMark::done:
        return {"checkmark", 12, MacCommercialStyle::accent};
    case MacStudioPanelMark::current:
        return {"circle.fill", 11, MacCommercialStyle::accent};
    case MacStudioPanelMark::upcoming:
        return {"circle", 11, MacSystemColor::secondaryLabel};
    case MacStudioPanelMark::problem:
        return {"xmark", 12, MacSystemColor::red};
    case MacStudioPanelMark::note:
        return {"doc.text", 12, MacSystemColor::secondaryLabel};
    }
    return {"circle", 11, MacSystemColor::secondaryLabel};
}

HomeTaskRow::Look HomeTaskRow::look(bool hovered) {
    Look look;
    look.background = hovered ? MacCommercialStyle::soft : MacCommercialStyle::card;
    look.border = hovered ? MacCommercialStyle::accentLine : MacCommercialStyle::cardBorder;
    look.chevron =
        hovered ? MacCommercialStyle::accent : MacStyleColor{MacSystemColor::secondaryLabel.color, 0.5};
    look.chevronOffset = hovered ? 3 : 0;
    return look;
}

} // namespace quandrel
