// The files room's receiving pipeline: the write stage that takes received chunks
// apart, writes, verifies and commits them in arrival order, and the digest workers
// that check a binary packet ahead of it.

#include "Workspace/Connectivity/Rooms/Files/FilesRoom.hpp"

#include "Platform/Host/SystemFacts.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Workspace/Features/FeatureWireContracts+Validator.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace quandrel {

namespace {

// The operation a checked chunk names; empty when it names none.
std::string operationIDOf(const WorkspaceFileCheckedPacket& packet) {
    if (packet.fields) {
        return std::string(packet.fields->operationID);
    }
    const auto found =
        packet.metadata.is_object() ? packet.metadata.find("operation_id") : packet.metadata.end();
    return found != packet.metadata.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

void FilesRoom::enqueueReceiveStep(std::function<void()> step, std::size_t places) {
    StageQueue* target = nullptr;
    {
        std::lock_guard guard(host_.serviceLock());
        if (!writeStage_) {
            writeStage_ = std::make_unique<StageQueue>("com.vorn.quandrel.mac-unified.files.receive");
        }
        target = writeStage_.get(); // lives as long as the room
    }
    const auto free = target->free;
    // Places beyond the stage's capacity are never all free: a larger step takes what it can.
    places = std::clamp<std::size_t>(places, 1, StageQueue::capacity);
    std::size_t counted = 0;
    const auto deadline = std::chrono::steady_clock::now() + StageQueue::patience;
    while (counted < places && free->waitUntil(deadline)) {
        ++counted;
    }
    target->queue.async([lifetime = host_.weakHost(), free, counted, step = std::move(step)] {
        if (const auto alive = lifetime.lock()) {
            try {
                step();
            } catch (...) {
                // The step reports its own failures; nothing may end the queue.
            }
        }
        for (std::size_t i = 0; i < counted; ++i) {
            free->signal();
        }
    });
}

FilesRoom::CheckWorkers::CheckWorkers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        queues.push_back(
            std::make_unique<platform::DispatchQueue>("com.vorn.quandrel.mac-unified.files.digest"));
    }
}

void FilesRoom::CheckWorkers::async(platform::DispatchWork work) {
    queues[next.fetch_add(1, std::memory_order_relaxed) % queues.size()]->async(std::move(work));
}

void FilesRoom::checkBinaryPacketsOnStage(const ConnectionPointer& connection) {
    // A packet is checked (its metadata parsed and its bytes hashed once, never
    // copied on the way) on the digest workers, then taken in the wire's order,
    // decoded and written on the write stage. The packets of one read share one step
    // there, so the stage is woken once per read rather than once per chunk; a
    // stage of its own between the digests and the writes cost more in hand-offs
    // than its decoding saved the writer.
    using Checked = std::vector<std::shared_ptr<const WorkspaceFileCheckedPacket>>;
    // The most whole chunk records one read of the connection brings (it reads up to
    // 256 KiB at a time): the places a step takes.
    constexpr std::size_t packetsPerRead =
        platform::TcpConnection::maximumInPlaceReceiveLength / WorkspaceFileBinaryCodec::maxChunkBytes;
    auto collected = std::make_shared<Checked>(); // touched on the write stage only
    auto onCheckedPacket = [collected](std::shared_ptr<const WorkspaceFileCheckedPacket> packet) {
        collected->push_back(std::move(packet));
    };
    // Each chunk of a read is decoded and its owner checked once, against one
    // workspace snapshot it then goes on with; a refusal comes in its turn.
    const auto takeChecked = [](Checked packets, const ConnectionPointer& connection,
                                FilesRoom& room) {
        const auto workspace = room.host_.coordinator().currentShared(); // never null
        for (auto& packet : packets) {
            std::optional<WorkspaceFrameType> frame;
            try {
                frame.emplace(std::in_place_type<FeatureFrame>,
                              FeatureWireValidator::decodeCheckedChunk(packet, *workspace));
                room.receiveCheckedChunk(
                    std::get<FileChunkFrame>(std::get<FeatureFrame>(*frame)), *workspace,
                    connection);
            } catch (const std::exception& error) {
                const std::string operationID = operationIDOf(*packet);
                if (!frame && !operationID.empty() &&
                    room.failIncomingByRefusedChunk(operationID, std::current_exception(), connection)) {
                    continue;
                }
                // As any binary payload: its type is not read from text.
                room.filesHost_.rejectReceivedFrame(error, "unknown", connection, frame ? &*frame : nullptr);
            }
        }
    };
    std::shared_ptr<CheckWorkers> workers;
    {
        std::lock_guard guard(host_.serviceLock());
        workers = checkWorkers_.lock();
        if (!workers) {
            // A digest takes a core: the chunks of a fast link keep three busy, and a
            // small machine keeps a core for everything else.
            const auto cores = std::max(1U, platform::usableProcessorCount());
            workers = std::make_shared<CheckWorkers>(std::clamp(cores - 1, 1U, 3U));
            checkWorkers_ = workers;
        }
    }
    connection->transport()->setBinaryPacketExecutor(
        [weakRoom = weak(), from = std::weak_ptr(connection), collected,
         takeChecked](std::function<void()> job) {
            const auto room = weakRoom.lock();
            if (!room) {
                return; // nobody would take the packets apart: they are dropped
            }
            const auto target = room.room;
            room->enqueueReceiveStep(
                [job = std::move(job), collected, from, takeChecked, target] {
                    job();
                    Checked packets;
                    packets.swap(*collected);
                    auto connection = from.lock();
                    if (packets.empty() || !connection) {
                        return;
                    }
                    takeChecked(std::move(packets), connection, *target);
                },
                packetsPerRead);
        },
        std::move(onCheckedPacket),
        [workers](std::function<void()> work) { workers->async(std::move(work)); });
}

bool FilesRoom::isOnWriteStage() const {
    std::lock_guard guard(host_.serviceLock());
    return writeStage_ && writeStage_->queue.isCurrent();
}

} // namespace quandrel
