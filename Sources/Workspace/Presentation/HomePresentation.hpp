#pragma once

#include <string>
#include <vector>

// What the idle home shows about this computer and the computers nearby. The
// texts arrive localized and formatted; these values only carry them.
namespace quandrel {

struct LocalComputerPresentation {
    std::string displayName;
    std::string availabilityText;        // in use, connectable, or this computer only
    std::string nextScreenConfiguration; // what the next screen share will use

    bool operator==(const LocalComputerPresentation&) const = default;
};

// One row of the nearby list; `id` is unique within a list and keeps the row's
// identity across updates while its other fields change.
struct NearbyComputerPresentation {
    std::string id;
    std::string displayName;
    std::string platformLabel;
    std::string detail;
    bool canConnect = false;
    std::vector<std::string> capabilities; // as announced, possibly empty
    // What tells this computer from another of the same name: its address, or a
    // short form of its instance identifier; empty when nothing is known.
    std::string distinction;

    bool operator==(const NearbyComputerPresentation&) const = default;
};

struct HomePresentation {
    std::string statusTitle;
    LocalComputerPresentation localComputer;
    std::vector<NearbyComputerPresentation> nearbyComputers; // in display order
    bool isSearching = false;
    std::string searchActionTitle;

    bool operator==(const HomePresentation&) const = default;
};

} // namespace quandrel
