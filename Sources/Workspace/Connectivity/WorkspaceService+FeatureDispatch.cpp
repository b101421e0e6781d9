// The dispatch of one received feature frame of the active workspace: frames of
// recently finished file operations are absorbed, and every other frame is handed
// to the one registered room whose receive() takes it (WorkspaceRooms.hpp,
// in its order); the feature snapshot is published when the room says so. What a
// frame needs beyond that (the negotiated capability, the current operation, the
// busy answers, the rows, the refusal of frames only a host sends) each room
// checks itself.
//
// Runs on the queue of the connection the frame came on, beside user operations on
// other threads. One lock at a time; decisions are made on snapshots copied out
// under their locks, and the coordinator checks the operation again under its own.

#include "Workspace/Connectivity/WorkspaceService.hpp"

#include <tuple>
#include <variant>

namespace quandrel {

namespace {

template <class Frame> bool receiveByItsRoom(const Frame&) {
    static_assert(sizeof(Frame) == 0, "every registered frame has a room that receives it");
    return false;
}

template <class Frame, class Room, class... Rest>
bool receiveByItsRoom(const Frame& frame, Room* room, Rest*... rest) {
    if constexpr (requires { room->receive(frame); }) {
        static_assert(!(requires { rest->receive(frame); } || ...), "one room receives each frame");
        return room->receive(frame);
    } else {
        return receiveByItsRoom(frame, rest...);
    }
}

} // namespace

void WorkspaceService::receiveFeatureCore(const FeatureFrame& frame) {
    if (anyReceiveSteps([&](ReceiveSteps& steps) { return steps.absorbRetired(frame); })) {
        return;
    }
    // The receive path normally holds it already; it is recursive, so holding it
    // here as well keeps the rule whatever the caller did.
    auto sendLifecycle = room<ClipboardRoom>().holdSendLifecycleFor(frame);

    const bool publish = std::visit(
        [&](const auto& received) {
            return std::apply([&](auto*... rooms) { return receiveByItsRoom(received, rooms...); },
                              rooms_.all());
        },
        frame);

    if (sendLifecycle.owns_lock()) {
        sendLifecycle.unlock(); // the feature handler is called with no lock of the service held
    }
    if (publish) {
        emitFeatures();
    }
}

} // namespace quandrel
