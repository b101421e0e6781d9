#pragma once

// The signature pad, as host: the user locks a region and starts it, its stream
// is offered to the peer, the peer's strokes are posted into the target
// application, and every ending goes through one stop. The operation's exact
// owner is its offer: every later frame, stop and clean-up is matched against it.
//
// Its state is guarded by the service's lock (WorkspaceRoomHost). Starts
// and stops hold the room's stop lifecycle lock, taken before the service's lock;
// notices and the feature publication go out once it is released. Called on user
// threads (start, stop) and on the connection's queue (frames).

#include "Core/SignaturePad/SignaturePadProtocol.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/RoomFor.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"
#include "Workspace/Connectivity/Rooms/WorkspaceRoom.hpp"
#include "Workspace/Connectivity/Rooms/SignaturePad/SignaturePadRoomHost.hpp"
#include "Workspace/Features/SignaturePadSnapshot.hpp"
#include "Workspace/SignaturePad/SignaturePadRegion.hpp"
#include "Workspace/SignaturePad/SignaturePadRuntime.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class SignaturePadRoom final : public WorkspaceRoom, public ScreenEvents {
public:
    ScreenEvents* screenEvents() override { return this; }
    const ScreenEvents* screenEvents() const override { return this; }
    using Transition = SignaturePadTransition;

    SignaturePadRoom(WorkspaceRoomHost& host,
                               SignaturePadRoomHost& signaturePadHost,
                               SignaturePadSystem system,
                               std::unique_ptr<SignaturePadRuntime> runtime);

    // ---- The user's start and stop ----

    // Locks the region (root-window points on `displayID`), starts its stream,
    // offers it to the peer and waits for the peer's confirmation. Strokes go to
    // `targetProcessIdentifier`, or to the frontmost application when none is
    // given. Blocks up to the stream's start-up time.
    Transition start(const platform::Rect& region, std::uint32_t displayID,
                     std::optional<std::int32_t> targetProcessIdentifier);
    // The one stop every ending goes through. `expectedOffer`: the operation
    // meant, which must still be the running one.
    Transition stop(std::string_view reason, bool notifyPeer,
                    const std::optional<SignaturePadOfferFrame>& expectedOffer);
    // Stops, telling the peer, the pad riding on this screen operation, if one does.
    void stopOnScreen(const std::string& screenOperationID);
    // Whether a signature is being taken.
    bool isActive() const;
    // The locked region of the running operation.
    std::optional<SignaturePadRegion> activeRegion() const;
    // Answers a peer's "reselect_region" stop with the same reason; a failure is only logged.
    void sendReselectionReceipt(const SignaturePadOfferFrame& offer);

    // ---- The peer's frames ----

    void receiveState(const SignaturePadStateFrame& frame);
    void receiveInputBatch(const SignaturePadInputBatchFrame& frame);
    void receiveStop(const SignaturePadStopFrame& frame);
    void receiveRegionRequest(const SignaturePadRegionRequestFrame& frame);

    // ---- The service's feature stop ----

    // Held by every start and stop; the feature stop holds it across its whole
    // clean-up, so that no signature pad stop interleaves with it.
    std::mutex& stopLifecycleLock() const { return stopLifecycleLock_; }
    // With the stop lifecycle lock held: closes input and stops the region
    // stream. Never fails (a stream that stays is stopped by the next attempt).
    void closeInputAndStream();
    // Under serviceLock(): forgets the operation.
    void clearLocked() override;
    // The service's destructor: the stream, then input. Never fails.
    void shutDown() override;
    std::string_view terminationOwner() const override { return "signature"; }
    void releaseForTermination() override { runtime_->stop(); }
    void markTerminationFailed(TerminationFailures& failures) const override {
        failures.signature = true;
    }

    SignaturePadRuntime& runtime() const { return *runtime_; }

    // ---- The feature dispatch's entry: one overload per registered frame; true when
    // the feature snapshot is to be published. Throws the refusals ----

    // A peer never offers a pad: this machine is the host.
    [[noreturn]] bool receive(const SignaturePadOfferFrame& offer);
    // A refused request is a warning row, and the snapshot is still published.
    bool receive(const SignaturePadRegionRequestFrame& request);
    bool receive(const SignaturePadStateFrame& state) {
        receiveState(state);
        return true;
    }
    bool receive(const SignaturePadInputBatchFrame& batch) {
        receiveInputBatch(batch);
        return true;
    }
    bool receive(const SignaturePadStopFrame& stop) {
        receiveStop(stop);
        return true;
    }

    // ---- Its lifecycle steps (WorkspaceRoom) ----

    std::unique_lock<std::mutex> holdStopLifecycle() override { return std::unique_lock(stopLifecycleLock_); }
    void endOperations(const RoomStop&) override { closeInputAndStream(); }
    void screenOperationEnded(const std::string& screenOperationID) override {
        stopOnScreen(screenOperationID);
    }
    bool holdsPointer() const override { return isActive(); }

    // No offer, region or stop is remembered. Takes its stop lifecycle lock, then
    // the service lock.
    void forgetSession() override;

private:
    friend struct SignaturePadServiceTestAccess; // tests replace the region stream and injector
    friend struct WorkspaceServiceTestAccess;
    friend struct FeatureDispatchTestAccess;

    static constexpr std::string_view category = "signature_pad";
    static constexpr std::string_view reselectRegion = "reselect_region";
    static constexpr std::string_view injectionFailed = "injection_failed";

    // What a start checked and found: the workspace, the connection and its two
    // ends' addresses, and the process strokes go to.
    struct StartPlan;
    // The refusal, or none with the plan filled in.
    std::optional<Transition> checkStart(StartPlan& plan,
                                         std::optional<std::int32_t> targetProcessIdentifier) const;
    // Starts the stream, makes the offer current and sends it with the first state.
    void beginStart(const StartPlan& plan, const platform::Rect& region, std::uint32_t displayID);
    struct PendingEmits;
    // After a start that failed: releases what it held and answers why.
    Transition failStart(const StartPlan& plan, const std::exception& error, PendingEmits& pending);
    // The input batch's delivery mode against the operation's; throws the refusals.
    void claimDeliveryMode(const SignaturePadInputBatchFrame& frame, const std::string& mode, bool draft);

    // The machine's answers: the injected ones, else the system's.
    bool screenCaptureAllowed() const;
    SignaturePadRegion resolveRegion(const platform::Rect& rect, std::uint32_t displayID) const;
    bool isCurrentTopology(const SignaturePadRegion& region) const;
    // The "stale_frame" row of a frame of another or an earlier operation.
    void recordStaleFrame(const std::string& signatureOperationID, std::string_view frameType);
    std::int64_t nowNanosecondsSince1970() const;

    WorkspaceRoomHost& host_;
    SignaturePadRoomHost& signaturePadHost_;
    SignaturePadSystem system_;
    std::unique_ptr<SignaturePadInputInjector> injector_;
    std::unique_ptr<SignaturePadRuntime> runtime_;
    mutable std::mutex stopLifecycleLock_;

    // Guarded by host_.serviceLock().
    std::optional<SignaturePadOfferFrame> offer_;
    std::optional<std::string> stopReason_;
    std::optional<SignaturePadOfferFrame> lastReselectionOffer_;
    std::optional<SignaturePadRegion> region_;
    std::optional<std::int32_t> targetProcessIdentifier_;
    bool reusesScreenStream_ = false;
    std::optional<std::string> deliveryMode_;
    std::optional<std::string> draftApplyID_;
    bool draftFinalBatchReceived_ = false;
};

template <> struct RoomFor<FeatureRegistry::SignaturePad> {
    using type = SignaturePadRoom;
};

} // namespace quandrel
