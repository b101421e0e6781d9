#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

namespace quandrel {

std::vector<MacBrowseRow>
MacUnifiedHomeView::nearbyComputers(const MacUnifiedHomePresentation& home,
                                    const std::optional<WorkspaceEntryIntent>& entryIntent) {
    std::vector<MacBrowseRow> rows;
    const std::string lastID = home.nearbyComputers.empty() ? std::string() : home.nearbyComputers.back().id;
    for (const auto& computer : home.nearbyComputers) {
        MacBrowseRow row;
        row.id = computer.id;
        // A browsed name is whatever any device on the network announced: a control,
        // direction override or invisible character in it must not split, reorder or
        // hide what the user reads, and a name with nothing to see is its id.
        row.displayName = platform::displayName(computer.displayName, computer.id);
        row.detail = platform::displayText(computer.detail);
        row.icon = computerIcon(computer.platformLabel == "Windows" ? "pc" : "macbook", 32);
        if (entryIntent && !computer.capabilities.empty() && !isSupported(*entryIntent, computer.capabilities)) {
            row.unsupportedNote = MacStrings::nearbyTaskUnsupported();
        }
        row.connectTitle = MacStrings::commonConnect();
        row.enabled = computer.canConnect;
        row.showsDivider = computer.id != lastID;
        rows.push_back(std::move(row));
    }
    return rows;
}

MacBrowsePage MacUnifiedHomeView::browseDevicesSurface(const Inputs& inputs) const {
    MacBrowsePage page;
    page.heading = commercialHeading(MacStrings::nearbyEyebrow(), MacStrings::chooseComputerTitle(),
                                     MacStrings::chooseComputerSummary(), CommercialHeadingScale::compact);
    if (entryIntent_) {
        page.intentCard = intentComputerSelectionCard(*entryIntent_, inputs);
    }
    page.rows = nearbyComputers(inputs.home, entryIntent_);
    page.emptyTitle = MacStrings::noNearbyComputersTitle();
    page.emptyDetail = MacStrings::noNearbyComputersDetail();
    page.backTitle = MacStrings::commonBack();
    page.searchTitle = inputs.home.searchActionTitle;
    page.searchEnabled = !inputs.home.isSearching;
    return page;
}

} // namespace quandrel
