#pragma once

// The lock-guarded state machine of the screen feature in both roles. As host it
// reserves a start, records the offer the runtime built, takes the client's
// first-render acknowledgement, swaps the offer when a mobile viewer resumes and
// runs both halves of a stop; as client it accepts the host's offer and records
// the first frame this machine rendered. It also holds the screen preferences and
// refuses to change them while an operation exists. It decides and records only:
// no input or output, and nothing is called while its lock (always the last
// lock taken) is held.

#include "Workspace/Screen/Screen.hpp"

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

class ScreenCoordinator {
public:
    using Environment = std::map<std::string, std::string>;
    // Whether this machine can create a live virtual display, from the resolved environment.
    using ExtendProbe = std::function<ExtendSupport(const Environment&)>;
    // Success is the reservation; a refusal is the transition.
    using Reservation = std::variant<ScreenStartReservation, ScreenTransition>;

    // With no virtual-display provider in this build, Extend is unavailable.
    static ExtendSupport noVirtualDisplayProbe(const Environment&) {
        return ExtendSupport::switchedOff;
    }

    // An initial rate other than 30 gives 60. Extend at 1920 x 1080 when the probe
    // says a virtual display can be made, Mirror otherwise.
    ScreenCoordinator(const Environment& environment, std::int64_t initialTargetFPS,
                                const ExtendProbe& extendProbe = noVirtualDisplayProbe);
    ScreenCoordinator(const ScreenCoordinator&) = delete;
    ScreenCoordinator& operator=(const ScreenCoordinator&) = delete;

    ScreenSnapshot snapshot() const;
    std::vector<ScreenMode> availableModes() const;
    ExtendSupport extendSupport() const { return extendSupport_; }

    // Stopped, cleared, preferences rebuilt with the host frame rate.
    void reset();
    ScreenTransition selectTargetFPS(std::int64_t fps);
    ScreenTransition configure(const DesktopWorkspaceSnapshot& workspace,
                                         ScreenMode mode,
                                         const std::optional<ScreenResolution>& resolution);
    Reservation reserveHostStart(const DesktopWorkspaceSnapshot& workspace);
    ScreenTransition completeHostStart(const std::string& reservationID,
                                                 const ScreenOfferFrame& offer);
    ScreenTransition acceptClientOffer(const ScreenOfferFrame& offer,
                                                 const DesktopWorkspaceSnapshot& workspace);
    ScreenTransition confirmFirstRenderedFrame(const ScreenStateFrame& state);
    // Host side: the viewer's stream of the share with `streamID` came (true) or went
    // (false). True when that changed the snapshot; a share that is not starting or
    // active, or another stream, changes nothing.
    bool recordViewerStream(const std::string& streamID, bool connected);
    ScreenTransition replaceHostOfferForResume(const ScreenOfferFrame& offer,
                                                         const DesktopWorkspaceSnapshot& workspace);
    // `byViewer`: the stop comes from the side that views the share.
    ScreenTransition beginStop(bool byViewer = false);
    // Completes a stop from any phase; with an error the phase becomes failed
    // (code invalidState) and the error's description is kept as lastError.
    ScreenTransition completeStop(const std::optional<std::string>& operationID,
                                            const std::exception* error = nullptr);

private:
    ScreenPreferences rebuiltPreferencesLocked() const;
    // The phase, with reservation, offer and lastError absent.
    void clearLocked(ScreenPhase phase);
    // The phase with the offer as the current one; no reservation or lastError.
    void recordOfferLocked(ScreenPhase phase, const ScreenOfferFrame& offer);
    ScreenTransition appliedLocked(std::string message) const;
    ScreenTransition refusedLocked(ScreenTransitionCode code, std::string message,
                                             ScreenRejectionKind kind) const;

    mutable std::mutex lock_;
    ScreenSnapshot value_;
    const ExtendSupport extendSupport_;
    const bool extendAvailable_;
    std::int64_t nextHostTargetFPS_;
};

} // namespace quandrel
