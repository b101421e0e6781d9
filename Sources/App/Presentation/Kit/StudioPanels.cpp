#include "App/Presentation/Kit/StudioPanels.hpp"

namespace quandrel {

namespace {
constexpr std::array<std::string_view, 5> markNames = {"done", "current", "upcoming", "problem", "note"};
}

std::string_view toString(StudioPanelMark mark) {
    return markNames.at(static_cast<std::size_t>(mark));
}

StudioPanelMarkLook look(StudioPanelMark mark) {
    switch (mark) {
    case StudioPanelMark::done:
        return {"checkmark", 12, CommercialStyle::accent};
    case StudioPanelMark::current:
        return {"circle.fill", 11, CommercialStyle::accent};
    case StudioPanelMark::upcoming:
        return {"circle", 11, SystemColor::secondaryLabel};
    case StudioPanelMark::problem:
        return {"xmark", 12, SystemColor::red};
    case StudioPanelMark::note:
        return {"doc.text", 12, SystemColor::secondaryLabel};
    }
    return {"circle", 11, SystemColor::secondaryLabel};
}

HomeTaskRow::Look HomeTaskRow::look(bool hovered) {
    Look look;
    look.background = hovered ? CommercialStyle::soft : CommercialStyle::card;
    look.border = hovered ? CommercialStyle::accentLine : CommercialStyle::cardBorder;
    look.chevron =
        hovered ? CommercialStyle::accent : StyleColor{SystemColor::secondaryLabel.color, 0.5};
    look.chevronOffset = hovered ? 3 : 0;
    return look;
}

} // namespace quandrel
