#include "Platform/Text/DisplayText.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

#include <algorithm>

namespace quandrel {

namespace {

// Two rows read alike when their names are drawn alike.
bool sharesName(const std::vector<NearbyComputerPresentation>& computers,
                const NearbyComputerPresentation& computer) {
    const auto name = platform::displayName(computer.displayName, computer.id);
    return std::any_of(
        computers.begin(), computers.end(), [&](const NearbyComputerPresentation& other) {
            return other.id != computer.id && platform::displayName(other.displayName, other.id) == name;
        });
}

} // namespace

std::vector<BrowseRow>
HomeView::nearbyComputers(const HomePresentation& home,
                                    const std::optional<WorkspaceEntryIntent>& entryIntent) {
    std::vector<BrowseRow> rows;
    const std::string lastID = home.nearbyComputers.empty() ? std::string() : home.nearbyComputers.back().id;
    for (const auto& computer : home.nearbyComputers) {
        BrowseRow row;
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
            row.unsupportedNote = Strings::nearbyTaskUnsupported();
        }
        row.accessibilityLabel = row.displayName;
        for (const std::string* line : {&row.detail, row.unsupportedNote ? &*row.unsupportedNote : nullptr}) {
            if (line && !line->empty()) {
                row.accessibilityLabel += ", " + *line;
            }
        }
        row.connectTitle = Strings::commonConnect();
        row.enabled = computer.canConnect;
        row.showsDivider = computer.id != lastID;
        rows.push_back(std::move(row));
    }
    return rows;
}

BrowsePage HomeView::browseDevicesSurface(const Inputs& inputs) const {
    BrowsePage page;
    page.heading = commercialHeading(Strings::nearbyEyebrow(), Strings::chooseComputerTitle(),
                                     Strings::chooseComputerSummary(), CommercialHeadingScale::compact);
    if (entryIntent_) {
        page.intentCard = intentComputerSelectionCard(*entryIntent_, inputs);
    }
    page.rows = nearbyComputers(inputs.home, entryIntent_);
    // While a search runs, an empty list means nothing yet, not that nobody is there.
    page.emptyTitle =
        inputs.home.isSearching ? Strings::statusSearching() : Strings::noNearbyComputersTitle();
    page.emptyDetail = Strings::noNearbyComputersDetail();
    page.backTitle = Strings::commonBack();
    page.searchTitle = inputs.home.searchActionTitle;
    page.searchEnabled = !inputs.home.isSearching;
    return page;
}

} // namespace quandrel
