#pragma once

// The steps a room takes on the service's receive path, around the general reader
// (Connectivity/WorkspaceService+Receive.cpp): a payload it reads on a
// stage of its own or answers without a parse, a frame the reader refused that it
// answers rather than failing the workspace, a retired operation's frame it keeps
// quiet, and a new connection whose packets it checks on its stage. A room declares
// them by deriving from this beside Rooms/WorkspaceRoom.hpp; the service
// finds such rooms in the registry's order, and the first that takes a payload or a
// frame has it. No lock is held when a step runs.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Workspace/Features/FeatureWireContracts+Validator.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class WorkspaceConnection;

// A payload as the receive path has it: before it is parsed (`frameType` none) and
// once more with its "type" ("unknown" when it has none).
struct ReceivedFramePayload {
    ByteView payload;
    bool sealed = false; // it came over the secure channel
    std::optional<std::string_view> frameType;
    const std::shared_ptr<WorkspaceConnection>& connection;
};

enum class PayloadTake {
    passOn,   // the general reader goes on with it
    answered, // the room handled it in place
    staged,   // the room's stage receives it again (stage())
};

class ReceiveSteps {
public:
    using ConnectionPointer = std::shared_ptr<WorkspaceConnection>;

    // On the connection's queue or the room's stage.
    virtual PayloadTake takePayload(const ReceivedFramePayload& received) = 0;
    // Runs `receiveAgain` (the whole receive path, for a payload takePayload() staged)
    // on the room's stage, after what was handed to it before.
    virtual void stage(std::function<void()> receiveAgain) = 0;
    // A frame the reader refused (`error`, the exception in flight) before it was
    // decoded; true when the room answered it and the workspace goes on.
    virtual bool answerRefused(const platform::Json& frame, std::string_view frameType,
                               const std::exception& error, const ConnectionPointer& connection) = 0;
    // A decoded feature frame of an operation the room retired; true: no room receives it.
    virtual bool absorbRetired(const FeatureFrame& frame) = 0;
    // A new connection's events are about to reach the service.
    virtual void connectionRouted(const ConnectionPointer& connection) = 0;

protected:
    ~ReceiveSteps() = default;
};

} // namespace quandrel
