#pragma once

// This machine as viewer of a peer's shared screen: the viewer's state, the
// coordinator that decides every change of it (pure state, no input or output),
// and the runtime that receives and decodes the media of one viewer operation.

#include "Platform/Core/Error.hpp"
#include "Core/Display/DisplayStreamH264LivePreview.hpp"
#include "Workspace/Screen/ScreenWire.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quandrel {

enum class ViewerPhase {
    unavailable,
    available,
    connecting,
    waitingForFirstFrame,
    rendering,
    stopped,
    failed
};

namespace ViewerPhases {
inline constexpr std::array allCases = {
    ViewerPhase::unavailable, ViewerPhase::available,
    ViewerPhase::connecting,  ViewerPhase::waitingForFirstFrame,
    ViewerPhase::rendering,   ViewerPhase::stopped,
    ViewerPhase::failed};
}

std::string_view toString(ViewerPhase phase);
std::optional<ViewerPhase> parseViewerPhase(std::string_view rawValue);

struct ViewerSnapshot {
    ViewerPhase phase = ViewerPhase::unavailable;
    std::optional<std::string> viewerOperationID;
    std::optional<ScreenOfferFrame> offer;
    // The latest picture of the current operation, compared by its own equality.
    std::shared_ptr<const DisplayStreamDecodedRenderImage> renderImage;
    std::int64_t decodedFrameCount = 0;
    std::int64_t packetCount = 0;
    std::int64_t keyframeCount = 0;
    std::optional<std::string> lastError;

    static ViewerSnapshot unavailable() { return {}; }

    bool operator==(const ViewerSnapshot& other) const;
};

enum class ViewerTransitionCode {
    applied,
    invalidWorkspace,
    wrongRole,
    invalidState,
    staleOperation
};

struct ViewerTransition {
    ViewerTransitionCode code = ViewerTransitionCode::invalidState;
    ViewerSnapshot snapshot;
    std::string message;

    bool applied() const { return code == ViewerTransitionCode::applied; }
    bool operator==(const ViewerTransition&) const = default;
};

// A refusal of begin().
class ViewerTransitionError : public Error {
public:
    explicit ViewerTransitionError(ViewerTransition transition)
        : Error(transition.message), transition(std::move(transition)) {}
    ViewerTransition transition;
    bool operator==(const ViewerTransitionError& other) const {
        return transition == other.transition;
    }
};

// Every operation checks and changes the snapshot under one lock and calls nothing.
class ViewerCoordinator {
public:
    static constexpr std::string_view operationIDPrefix = "viewer-";

    ViewerCoordinator() = default;
    ViewerCoordinator(const ViewerCoordinator&) = delete;
    ViewerCoordinator& operator=(const ViewerCoordinator&) = delete;

    ViewerSnapshot snapshot() const;
    // An accepted offer of the active client workspace replaces the whole state.
    ViewerTransition offerAvailable(const ScreenOfferFrame& offer,
                                              const DesktopWorkspaceSnapshot& workspace);
    // A new viewer operation on the current offer: its identifier, or the refusal.
    std::variant<std::string, ViewerTransitionError>
    begin(const DesktopWorkspaceSnapshot& workspace);
    ViewerTransition connected(std::string_view operationID);
    ViewerTransition record(std::string_view operationID, const ScreenOfferFrame& offer,
                                      const DisplayStreamDecodedPreviewFrame& frame);
    // `errorDescription` is the text of the error that ended the receive.
    ViewerTransition fail(std::string_view operationID, std::string_view errorDescription);
    // Ends the viewer operation; with `clearScreen` also forgets the offer. Never refuses.
    ViewerTransition close(bool clearScreen);

private:
    ViewerTransition refuse(ViewerTransitionCode code, std::string_view message) const;

    mutable std::mutex lock_;
    ViewerSnapshot value_;
};

// The media side of one viewer operation: receives the offer's display stream
// on a background task (the global pool), decodes it and reports through three
// callbacks, which run on that task, one after another.
class ViewerRuntime {
public:
    using ConnectedCallback = std::function<void(const std::string& operationID)>;
    using FrameCallback =
        std::function<void(const std::string& operationID, const ScreenOfferFrame& offer,
                           const DisplayStreamDecodedPreviewFrame& frame)>;
    // No error for a normal end of the stream or a stopped operation. A decoder
    // error ends the operation twice: with the error, then without one once the
    // cancelled receive returns.
    using CompletionCallback = std::function<void(const std::string& operationID, std::exception_ptr error)>;

    // Seconds the media connection may take to open, and that its link may stay
    // silent before the view ends (a shorter drop is ridden out).
    static constexpr double connectTimeout = 12.0;
    // Packets the receive keeps: the decoder reads only the latest, so a long
    // viewing session holds no history.
    static constexpr std::int64_t retainedPacketLimit = 1;

    ViewerRuntime();
    ~ViewerRuntime(); // stops the running receive
    ViewerRuntime(const ViewerRuntime&) = delete;
    ViewerRuntime& operator=(const ViewerRuntime&) = delete;

    // Stops any running operation first; returns at once.
    void start(const std::string& operationID, const ScreenOfferFrame& offer,
               ConnectedCallback onConnected, FrameCallback onFrame, CompletionCallback onCompletion);
    // Cancels the media receive and forgets the operation; safe when nothing runs.
    void stop();
    // The operation whose receive is current, if any.
    std::optional<std::string> currentOperationID() const;

private:
    // What the background task may still reach after the runtime is gone: it
    // holds this weakly.
    struct State {
        std::mutex lock;
        std::shared_ptr<DisplayStreamBinaryTcpCancellation> cancellation;
        std::optional<std::string> operationID;
    };
    std::shared_ptr<State> state_;
};

} // namespace quandrel
