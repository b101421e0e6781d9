#pragma once

// The client end of a signature pad's region stream: connects to the media
// address of the offer, checks that the stream is the one the offer announced,
// decodes it and hands each picture to its owner until the stream ends, fails or
// the owner cancels.

#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Core/Display/DisplayStreamH264LivePreview.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"
#include "Core/SignaturePad/SignaturePadProtocol.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quandrel {

class SignaturePadStreamReceiver {
public:
    using FrameCallback = std::function<void(const DisplayStreamDecodedPreviewFrame&)>;
    using CompletedCallback = std::function<void()>;
    using FailureCallback = std::function<void(std::exception_ptr)>;

    static constexpr double connectTimeout = 12.0;

    // The callbacks run on the receive's own thread, never under a lock of ours.
    SignaturePadStreamReceiver(SignaturePadOfferFrame offer,
                               std::shared_ptr<DisplayStreamBinaryTcpCancellation> cancellation,
                               FrameCallback onFrame, CompletedCallback onCompleted,
                               FailureCallback onFailure);
    // Ends the receive silently, as cancel() does, and waits for it unless called
    // from one of its own callbacks.
    ~SignaturePadStreamReceiver();
    SignaturePadStreamReceiver(const SignaturePadStreamReceiver&) = delete;
    SignaturePadStreamReceiver& operator=(const SignaturePadStreamReceiver&) = delete;

    // Starts the receive once; again only after cancel().
    void start();
    // The owner's stop: the receive ends and reports nothing.
    void cancel();

    // Whether a receive started here is still running (for the owner's teardown).
    bool isRunning() const;

private:
    struct Task;

    const SignaturePadOfferFrame offer_;
    const std::shared_ptr<DisplayStreamBinaryTcpCancellation> cancellation_;
    const FrameCallback onFrame_;
    const CompletedCallback onCompleted_;
    const FailureCallback onFailure_;

    mutable std::mutex lock_;
    std::shared_ptr<Task> task_;                 // the current receive, until cancel()
    std::vector<std::shared_ptr<Task>> started_; // every receive not yet seen finished
};

} // namespace quandrel
