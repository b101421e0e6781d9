#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include <algorithm>

namespace quandrel {

namespace {

// Two rows read alike when their names are drawn alike.
bool sharesName(const std::vector<MacUnifiedNearbyComputerPresentation>& computers,
                const MacUnifiedNearbyComputerPresentation& computer) {
    const auto name = platform::displayName(computer.displayName, computer.id);
    return std::any_of(
        computers.begin(), computers.end(), [&](const MacUnifiedNearbyComputerPresentation& other) {
            return other.id != computer.id && platform::displayName(other.displayName, other.id) == name;
        });
}

} // namespace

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
        if (!computer.distinction.empty() && sharesName(home.nearbyComputers, computer)) {
            row.detail += " · " + platform::displayText(computer.distinction);
        }
        row.icon = computerIcon(computer.platformLabel == "Windows" ? "pc" : "macbook", 32);
        if (entryIntent && !computer.capabilities.empty() && !isSupported(*entryIntent, computer.capabilities)) {
            row.unsupportedNote = MacStrings::nearbyTaskUnsupported();
        }
        row.accessibilityLabel = row.displayName;
        for (const std::string* line : {&row.detail, row.unsupportedNote ? &*row.unsupportedNote : nullptr}) {
            if (line && !line->empty()) {
                row.accessibilityLabel += ", " + *line;
            }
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
    // While a search runs, an empty list means nothing yet, not that nobody is there.
    page.emptyTitle =
        inputs.home.isSearching ? MacStrings::statusSearching() : MacStrings::noNearbyComputersTitle();
    page.emptyDetail = MacStrings::noNearbyComputersDetail();
    page.backTitle = MacStrings::commonBack();
    page.searchTitle = inputs.home.searchActionTitle;
    page.searchEnabled = !inputs.home.isSearching;
    return page;
}

} // namespace quandrel
