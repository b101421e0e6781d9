#pragma once

// Still display frames over the legacy display service: the blocking client of
// a PC host's frame port and its loopback checks. Every message is one JSON
// "display.frame" behind the 4-byte length prefix.

#include "Platform/Core/Bytes.hpp"
#include "Core/ClientShell/ClipboardClientState.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/Protocol/ClientIdentity.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/ClientShell/DisplayFrameTcpClientResult.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quandrel {

struct DisplayFrameTcpClient {
    static constexpr std::uint16_t defaultPort = 48223;

    FrameCodec codec;

    // Reads exactly one frame; anything after it is not read.
    DisplayFrameTcpClientResult connect(std::string_view host, std::uint16_t port, double timeout) const;
    // Delivers every frame until the peer closes between frames; returns how many.
    std::int64_t receiveStream(std::string_view host, std::uint16_t port, double timeout,
                               const std::function<void(const DisplayFrameTcpClientResult&)>& onFrame) const;
};

// One JSON payload through the preview checks and a fresh client shell model
// under the given identity; no input or output.
DisplayFrameTcpClientResult makeDisplayFrameTcpClientResult(ByteView framePayload, std::string_view host,
                                                            std::uint16_t port, std::string_view deviceId,
                                                            std::string_view displayName);

struct DisplayFrameTcpLoopbackReceiverResult {
    DisplayFramePreview preview;
    std::int64_t receivedFrameBytes = 0;
    DisplayPreviewPhase state = DisplayPreviewPhase::idle;
    std::int64_t encodedFrameBytes = 0; // length prefix included

    bool operator==(const DisplayFrameTcpLoopbackReceiverResult&) const = default;
};

struct DisplayFrameTcpConnectSmokeResult {
    DisplayFrameTcpClientResult client;
    std::int64_t encodedFrameBytes = 0;

    bool operator==(const DisplayFrameTcpConnectSmokeResult&) const = default;
};

// The sample frame of the artifact self-check, sent from the calling thread and
// received on a worker.
struct DisplayFrameTcpLoopbackReceiver {
    FrameCodec codec;

    DisplayFrameTcpLoopbackReceiverResult run(double timeout) const;
};

// The sample frame sent from a worker and received by the client on the calling
// thread, connecting with the time-out.
namespace DisplayFrameTcpConnectSmoke {
DisplayFrameTcpConnectSmokeResult run(double timeout);
}

// The sample frame re-encoded and framed, as the checks send it.
Bytes encodedSampleDisplayFrame(const FrameCodec& codec);

} // namespace quandrel
