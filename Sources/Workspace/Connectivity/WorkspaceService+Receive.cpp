// Reception of workspace payloads: every payload of every workspace connection
// is read, dispatched by its type, and any failure on the way ends in one
// rejection procedure (a row, the fate of a pending connection, a notice). The
// session frames of a request or workspace count only on the connection bound
// to it: identifiers alone travel in plain during discovery and prove nothing.

#include "Workspace/Connectivity/WorkspaceService.hpp"

#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"

#include <tuple>

namespace quandrel {

namespace {

constexpr std::string_view otherConnectionText = "Workspace frame arrived on another connection.";
constexpr std::string_view plaintextText = "Workspace frames must arrive over the secure channel.";
constexpr std::string_view featureOldConnectionText = "Feature arrived on an old connection.";
constexpr std::string_view heartbeatText =
    "Workspace heartbeat did not arrive on the current Host connection.";

template <class... Cases> struct Overloaded : Cases... { using Cases::operator()...; };
template <class... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

template <class Frame, class Connection> void takeByItsRoom(const Frame&, const Connection&) {
    static_assert(sizeof(Frame) == 0, "every workspace frame left to the rooms has a room that takes it");
}

template <class Frame, class Connection, class Room, class... Rest>
void takeByItsRoom(const Frame& frame, const Connection& connection, Room* room, Rest*... rest) {
    if constexpr (requires { room->receiveWorkspaceFrame(frame, connection); }) {
        static_assert(!(requires { rest->receiveWorkspaceFrame(frame, connection); } || ...),
                      "one room takes each frame");
        room->receiveWorkspaceFrame(frame, connection);
    } else {
        takeByItsRoom(frame, connection, rest...);
    }
}

bool containsWord(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

void WorkspaceService::receive(Bytes payload, WorkspaceConnection::Protection protection,
                                         const ConnectionPointer& connection) {
    // A room may read a payload on a stage of its own (the files' write stage takes
    // every chunk, in arrival order, while the connection's queue opens the next one)
    // or answer it without a parse (Rooms/ReceiveSteps.hpp).
    const auto takenByARoom = [&](std::optional<std::string_view> frameType) {
        const ReceivedFramePayload received{
            payload, protection == WorkspaceConnection::Protection::sealed, frameType, connection};
        return anyReceiveSteps([&](ReceiveSteps& steps) {
            switch (steps.takePayload(received)) {
            case PayloadTake::passOn:
                return false;
            case PayloadTake::answered:
                return true;
            case PayloadTake::staged:
                steps.stage([this, payload = std::move(payload), protection, connection]() mutable {
                    receive(std::move(payload), protection, connection);
                });
                return true;
            }
            return false;
        });
    };
    if (takenByARoom(std::nullopt)) {
        return;
    }
    // Parsed once here; the decoders work on the parsed value (a binary chunk has
    // its own reader).
    std::string frameType = "unknown";
    bool nonEmptyObject = false;
    std::optional<platform::Json> json;
    std::exception_ptr parseError;
    if (!WorkspaceFileBinaryCodec::isBinary(payload)) {
        try {
            json = platform::parseJsonValue(stringOf(payload));
        } catch (...) {
            parseError = std::current_exception();
        }
    }
    if (json && json->is_object()) {
        nonEmptyObject = !json->empty();
        if (const auto type = json->find("type"); type != json->end() && type->is_string()) {
            frameType = type->get<std::string>(); // otherwise logged under "unknown"
        }
    }
    if (takenByARoom(frameType)) {
        return;
    }
    std::optional<WorkspaceFrameType> decoded;
    try {
        if (nonEmptyObject && frameType == DnsSdWorkspaceDiscoveryContract::resolveType) {
            receiveDiscoveryResolve(DnsSdWorkspaceIdentityResolve::decodeStrict(payload), connection);
            return;
        }
        if (protection == WorkspaceConnection::Protection::plaintext &&
            secureChannel_.mode == SecureChannelV1Mode::required) {
            throw WorkspaceWireError::malformed(std::string(plaintextText));
        }
        if (parseError) {
            std::rethrow_exception(parseError);
        }
        decoded = json ? WorkspaceWireValidator::decodeJson(*json, coordinator_->current())
                       : WorkspaceWireValidator::decode(payload, coordinator_->current());
        dispatch(*decoded, payload, connection);
    } catch (const std::exception& error) {
        if (!decoded && json && anyReceiveSteps([&](ReceiveSteps& steps) {
                return steps.answerRefused(*json, frameType, error, connection);
            })) {
            return; // answered as the frame's own failure, not the workspace's
        }
        rejectFrame(error, frameType, connection, decoded ? &*decoded : nullptr);
    }
}

void WorkspaceService::dispatch(const WorkspaceFrameType& frame, const Bytes& payload,
                                          const ConnectionPointer& connection) {
    std::visit(
        Overloaded{
            [&](const WorkspaceRequestFrame& request) { receiveRequest(request, connection); },
            [&](const WorkspaceStateFrame& state) {
                std::optional<WorkspaceLease> lease;
                bool sameConnection = false;
                {
                    std::lock_guard guard(lock_);
                    lease = recentlyEndedWorkspaceLease_;
                    sameConnection = recentlyEndedWorkspaceConnectionID_ == connection->identity();
                }
                if (isExactWorkspaceEndAcknowledgement(state, lease, sameConnection)) {
                    recordDiagnostic("workspace", "end_acknowledgement", "duplicate_ignored", "INFO",
                                     state.requestID);
                    return;
                }
                requireActiveConnection(connection, otherConnectionText);
                receiveState(state, connection);
            },
            [&](const WorkspaceConfirmFrame& confirm) {
                requireActiveConnection(connection, otherConnectionText);
                receiveConfirmation(confirm, connection);
            },
            [&](const WorkspaceCancelFrame& cancel) {
                requireActiveConnection(connection, otherConnectionText);
                receiveCancellation(cancel);
            },
            [&](const WorkspaceEndFrame& end) {
                requireActiveConnection(connection, otherConnectionText);
                WorkspaceWireValidator::validateEnd(end, coordinator_->current());
                applyRemoteWorkspaceEnd(end.sessionID, end.connectionInstanceID, true,
                                        end.endReason ==
                                            WorkspaceWireContract::applicationQuitEndReason);
            },
            [&](const WorkspaceKeepAliveFrame& keepAlive) {
                receiveKeepAlive(keepAlive, payload, connection);
            },
            [&](const FeatureFrame& feature) {
                requireActiveConnection(connection, featureOldConnectionText);
                receiveFeatureCore(feature);
            },
            // The screen's, the camera's and the viewer's frames of the workspace
            // channel: each to the one room that takes it (it checks the connection).
            [&](const auto& roomFrame) {
                std::apply([&](auto*... rooms) { takeByItsRoom(roomFrame, connection, rooms...); },
                           rooms_.all());
            },
        },
        frame);
}

void WorkspaceService::receiveKeepAlive(const WorkspaceKeepAliveFrame& frame,
                                                  const Bytes& payload, const ConnectionPointer& connection) {
    WorkspaceWireValidator::validateKeepAlive(frame, coordinator_->current());
    const auto snapshot = coordinator_->current();
    bool onActive = false;
    {
        std::lock_guard guard(lock_);
        onActive = activeConnection_ && activeConnection_ == connection;
    }
    if (snapshot.localRole == DesktopWorkspaceRole::host && onActive &&
        containsWord(hostCapabilities(), DiscoveryContract::workspaceHeartbeatEchoCapability)) {
        // A peer that sends and never reads must not fill this side's memory with
        // its own echoes: while the backlog is high, none is queued.
        if (connection->connection()->queuedSendBytes() > keepAliveEchoBacklogLimit) {
            std::size_t suppressed = 0;
            if (passRowThrottle("keepalive_echo_skipped", suppressed)) {
                recordDiagnostic(
                    "workspace", "keepalive", "echo_skipped", "WARN", frame.requestID,
                    {{"reason_code", "send_backlog_high"},
                     {"suppressed_rows", platform::decimal(static_cast<std::uint64_t>(suppressed))}});
            }
            return;
        }
        // The very bytes that came: every field unchanged.
        connection->sendPayload(payload);
        return;
    }
    throw WorkspaceWireError::stale(std::string(heartbeatText));
}

// rejectFrame: the rejection procedure (Reception/FrameRejection.cpp).

// receiveFeatureCore: the feature dispatch (WorkspaceService+FeatureDispatch.cpp).

// The screen's, the camera's and the viewer's frames: their rooms' receiveWorkspaceFrame().

} // namespace quandrel
