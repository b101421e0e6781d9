#pragma once

// The lock-guarded state machine of the screen feature in both roles. As host it
// reserves a start, records the offer the runtime built, takes the client's
// first-render acknowledgement, swaps the offer when a mobile viewer resumes and
// runs both halves of a stop; as client it accepts the host's offer and records
// the first frame this machine rendered. It also holds the screen preferences and
// refuses to change them while an operation exists. It decides and records only:
// no input or output, and nothing is called while its lock (always the last
// lock taken) is held.

#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quandrel {

class MacUnifiedScreenCoordinator {
public:
    using Environment = std::map<std::string, std::string>;
    // Whether this machine can create a live virtual display, from the resolved environment.
    using ExtendProbe = std::function<MacUnifiedExtendSupport(const Environment&)>;
    // Success is the reservation; a refusal is the transition.
    using Reservation = std::variant<MacUnifiedScreenStartReservation, MacUnifiedScreenTransition>;

    // With no virtual-display provider in this build, Extend is unavailable.
    static MacUnifiedExtendSupport noVirtualDisplayProbe(const Environment&) {
        return MacUnifiedExtendSupport::switchedOff;
    }

    // An initial rate other than 30 gives 60. Extend at 1920 x 1080 when the probe
    // says a virtual display can be made, Mirror otherwise.
    MacUnifiedScreenCoordinator(const Environment& environment, std::int64_t initialTargetFPS,
                                const ExtendProbe& extendProbe = noVirtualDisplayProbe);
    MacUnifiedScreenCoordinator(const MacUnifiedScreenCoordinator&) = delete;
    MacUnifiedScreenCoordinator& operator=(const MacUnifiedScreenCoordinator&) = delete;

    MacUnifiedScreenSnapshot snapshot() const;
    std::vector<MacUnifiedScreenMode> availableModes() const;
    MacUnifiedExtendSupport extendSupport() const { return extendSupport_; }

    // Stopped, cleared, preferences rebuilt with the host frame rate.
    void reset();
    MacUnifiedScreenTransition selectTargetFPS(std::int64_t fps);
    MacUnifiedScreenTransition configure(const MacDesktopWorkspaceSnapshot& workspace,
                                         MacUnifiedScreenMode mode,
                                         const std::optional<MacUnifiedScreenResolution>& resolution);
    Reservation reserveHostStart(const MacDesktopWorkspaceSnapshot& workspace);
    MacUnifiedScreenTransition completeHostStart(const std::string& reservationID,
                                                 const MacUnifiedScreenOfferFrame& offer);
    MacUnifiedScreenTransition acceptClientOffer(const MacUnifiedScreenOfferFrame& offer,
                                                 const MacDesktopWorkspaceSnapshot& workspace);
    MacUnifiedScreenTransition confirmFirstRenderedFrame(const MacUnifiedScreenStateFrame& state);
    // Host side: the viewer's stream of the share with `streamID` came (true) or went
    // (false). True when that changed the snapshot; a share that is not starting or
    // active, or another stream, changes nothing.
    bool recordViewerStream(const std::string& streamID, bool connected);
    MacUnifiedScreenTransition replaceHostOfferForResume(const MacUnifiedScreenOfferFrame& offer,
                                                         const MacDesktopWorkspaceSnapshot& workspace);
    // `byViewer`: the stop comes from the side that views the share.
    MacUnifiedScreenTransition beginStop(bool byViewer = false);
    // Completes a stop from any phase; with an error the phase becomes failed
    // (code invalidState) and the error's description is kept as lastError.
    MacUnifiedScreenTransition completeStop(const std::optional<std::string>& operationID,
                                            const std::exception* error = nullptr);

private:
    MacUnifiedScreenPreferences rebuiltPreferencesLocked() const;
    // The phase, with reservation, offer and lastError absent.
    void clearLocked(MacUnifiedScreenPhase phase);
    // The phase with the offer as the current one; no reservation or lastError.
    void recordOfferLocked(MacUnifiedScreenPhase phase, const MacUnifiedScreenOfferFrame& offer);
    MacUnifiedScreenTransition appliedLocked(std::string message) const;
    MacUnifiedScreenTransition refusedLocked(MacUnifiedScreenTransitionCode code, std::string message,
                                             MacUnifiedScreenRejectionKind kind) const;

    mutable std::mutex lock_;
    MacUnifiedScreenSnapshot value_;
    const MacUnifiedExtendSupport extendSupport_;
    const bool extendAvailable_;
    std::int64_t nextHostTargetFPS_;
};

} // namespace quandrel
