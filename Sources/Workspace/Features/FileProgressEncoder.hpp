#pragma once

// The progress frame a sender writes after every delivered chunk, encoded without
// building or writing a JSON object each time: the text around the two values
// that change is written once per send, and each frame only prints the two
// numbers into a buffer kept from the last one. Its bytes are exactly those of the
// frame's wire JSON. The receiver of a file keeps one for the owner it accepted,
// to read the frames a sender like this one writes without a JSON parse.

#include "Platform/Core/Bytes.hpp"
#include "Workspace/Features/FeatureWireContracts.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quandrel {

class FileProgressEncoder {
public:
    FileProgressEncoder(const OperationOwner& owner, std::int64_t totalBytes);

    // The wire JSON of FileProgressFrame(owner, bytesSent, totalBytes); valid
    // until the next call.
    ByteView encode(std::int64_t bytesSent);
    // The same, handed to `use` while no other call can write over it.
    template <class Use> void encode(std::int64_t bytesSent, Use&& use) {
        std::lock_guard guard(mutex_);
        use(encode(bytesSent));
    }

    // The byte count of `text` when it is exactly the frame encode() writes for that
    // count, and the count is no more than the total; nothing otherwise (any other
    // text, however valid, is for the general reader).
    std::optional<std::int64_t> read(ByteView text);
    // The percent a frame carries for that count, as encode() prints it.
    double percentOf(std::int64_t bytesSent) const;

private:
    std::int64_t totalBytes_;
    std::string before_;  // up to the value of "bytes_sent"
    std::string between_; // from after it up to the value of "percent"
    std::string after_;   // from after it to the end
    std::string text_;
    std::mutex mutex_;
};

} // namespace quandrel
