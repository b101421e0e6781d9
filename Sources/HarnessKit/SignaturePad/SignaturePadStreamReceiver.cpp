#include "HarnessKit/SignaturePad/SignaturePadStreamReceiver.hpp"

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include <condition_variable>
#include <optional>
#include <thread>
#include <utility>

namespace quandrel {

struct SignaturePadStreamReceiver::Task {
    std::mutex lock;
    std::condition_variable finishedChanged;
    std::optional<std::thread::id> thread;
    bool finished = false;

    void markFinished() {
        {
            std::lock_guard guard(lock);
            finished = true;
        }
        finishedChanged.notify_all();
    }
};

namespace {

// The first failure found while handling frames; later ones do not replace it.
class SignaturePadStreamReceiverCallbackFailure {
public:
    void keep(std::exception_ptr error) {
        std::lock_guard guard(lock_);
        if (!error_) {
            error_ = std::move(error);
        }
    }
    std::exception_ptr error() const {
        std::lock_guard guard(lock_);
        return error_;
    }

private:
    mutable std::mutex lock_;
    std::exception_ptr error_;
};

// Thrown by the frame handling to end its own receive. Kept apart from the
// owner's token: cancelling that one would make the failure indistinguishable
// from the owner's stop, and the owner would never hear of it.
struct FrameHandlingStopped {};

bool matchesOffer(const DisplayStreamStart& start, const SignaturePadOfferFrame& offer) {
    return start.sessionId == offer.sessionID && start.streamId == offer.streamID &&
           start.codec == offer.codec && start.transport == offer.transport &&
           start.width == offer.sourceWidth && start.height == offer.sourceHeight;
}

struct ReceiveContext {
    SignaturePadOfferFrame offer;
    std::shared_ptr<DisplayStreamBinaryTcpCancellation> token;
    SignaturePadStreamReceiver::FrameCallback onFrame;
    SignaturePadStreamReceiver::CompletedCallback onCompleted;
    SignaturePadStreamReceiver::FailureCallback onFailure;

    // Silent once the owner cancelled.
    void report(std::exception_ptr error) const {
        if (!token->isCancelled() && onFailure) {
            onFailure(std::move(error));
        }
    }

    void receive() const {
        // An offer that skipped the validator may carry any port: refuse it here
        // rather than let it wrap into another port.
        if (offer.mediaPort < 1 || offer.mediaPort > 65535) {
            report(std::make_exception_ptr(TabletWorkspaceError::invalidEndpoint()));
            return;
        }
        const auto port = static_cast<std::uint16_t>(offer.mediaPort);
        platform::UniqueFd socket;
        try {
            socket = connectToHost(offer.mediaHost, port, SignaturePadStreamReceiver::connectTimeout);
        } catch (...) {
            report(std::current_exception());
            return;
        }
        if (!token->registerSocket(socket.get())) {
            platform::shutdownBoth(socket.get());
            return; // cancelled before the receive began: nothing to say
        }
        // Unregistered before the descriptor is closed, on every path.
        struct Registration {
            const std::shared_ptr<DisplayStreamBinaryTcpCancellation>& token;
            platform::UniqueFd& socket;
            ~Registration() {
                token->unregisterSocket(socket.get());
                socket.reset();
            }
        };

        SignaturePadStreamReceiverCallbackFailure failure;
        DisplayStreamH264LivePreviewSession session(false, DisplayStreamLivePreviewRenderSurface::cgImage);
        const auto onPacket = [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
            if (!matchesOffer(progress.start, offer)) {
                failure.keep(std::make_exception_ptr(TabletWorkspaceError::staleOwner()));
                throw FrameHandlingStopped{};
            }
            std::optional<DisplayStreamDecodedPreviewFrame> frame;
            try {
                frame = session.render(progress);
            } catch (...) {
                failure.keep(std::current_exception());
                throw FrameHandlingStopped{};
            }
            if (!frame || !onFrame || token->isCancelled()) {
                return;
            }
            try {
                onFrame(*frame);
            } catch (...) {
                // An owner's callback must not throw; if it does, the receive ends as failed.
                failure.keep(std::current_exception());
                throw FrameHandlingStopped{};
            }
        };

        std::exception_ptr receiveError;
        {
            const Registration registration{token, socket};
            try {
                DisplayStreamBinaryReceive::receiveBinaryDisplayStream(socket.get(), offer.mediaHost, port, 0,
                                                                       nullptr, onPacket);
            } catch (const FrameHandlingStopped&) {
                // The kept failure is reported below.
            } catch (...) {
                receiveError = std::current_exception();
            }
        }
        if (token->isCancelled()) {
            return; // the owner's stop, whatever ended the receive
        }
        if (auto kept = failure.error()) {
            report(std::move(kept));
        } else if (receiveError) {
            report(std::move(receiveError));
        } else if (onCompleted) {
            onCompleted();
        }
    }
};

} // namespace

SignaturePadStreamReceiver::SignaturePadStreamReceiver(
    SignaturePadOfferFrame offer, std::shared_ptr<DisplayStreamBinaryTcpCancellation> cancellation,
    FrameCallback onFrame, CompletedCallback onCompleted, FailureCallback onFailure)
    : offer_(std::move(offer)),
      cancellation_(cancellation ? std::move(cancellation)
                                 : std::make_shared<DisplayStreamBinaryTcpCancellation>()),
      onFrame_(std::move(onFrame)), onCompleted_(std::move(onCompleted)), onFailure_(std::move(onFailure)) {}

SignaturePadStreamReceiver::~SignaturePadStreamReceiver() {
    cancel();
    std::vector<std::shared_ptr<Task>> started;
    {
        std::lock_guard guard(lock_);
        started.swap(started_);
    }
    for (const auto& task : started) {
        std::unique_lock guard(task->lock);
        if (task->thread == std::this_thread::get_id()) {
            continue; // released from its own callback: it ends on its own
        }
        task->finishedChanged.wait(guard, [&] { return task->finished; });
    }
}

void SignaturePadStreamReceiver::start() {
    auto task = std::make_shared<Task>();
    {
        std::lock_guard guard(lock_);
        if (task_) {
            return;
        }
        std::erase_if(started_, [](const std::shared_ptr<Task>& started) {
            std::lock_guard taskGuard(started->lock);
            return started->finished;
        });
        task_ = task;
        started_.push_back(task);
    }
    auto context = std::make_shared<ReceiveContext>(
        ReceiveContext{offer_, cancellation_, onFrame_, onCompleted_, onFailure_});
    platform::dispatchGlobal(platform::QualityOfService::userInitiated, [task, context]() mutable {
        {
            std::lock_guard guard(task->lock);
            task->thread = std::this_thread::get_id();
        }
        try {
            context->receive();
        } catch (...) {
            context->report(std::current_exception());
        }
        // The copies of the owner's callbacks go before anyone may learn the end.
        context.reset();
        task->markFinished();
    });
}

void SignaturePadStreamReceiver::cancel() {
    cancellation_->cancel();
    std::lock_guard guard(lock_);
    task_.reset();
}

bool SignaturePadStreamReceiver::isRunning() const {
    std::lock_guard guard(lock_);
    for (const auto& task : started_) {
        std::lock_guard taskGuard(task->lock);
        if (!task->finished) {
            return true;
        }
    }
    return false;
}

} // namespace quandrel
