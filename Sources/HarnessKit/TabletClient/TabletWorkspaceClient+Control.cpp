#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include "Platform/Json/Json.hpp"

#include <algorithm>

namespace quandrel {

namespace {

bool contains(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

TabletControlRequestFrame
TabletWorkspaceClient::requestControl(const TabletScreenOfferFrame& offer) {
    validateCurrentScreen(offer);
    if (!(endpoint_.platform() == "windows" || endpoint_.platform() == "macos") ||
        !contains(endpoint_.capabilities(), ProtocolConstants::Capabilities::inputReceive) ||
        !contains(clientCapabilities_, ProtocolConstants::Capabilities::inputTouch)) {
        throw TabletWorkspaceError::invalidFrame("This exact Workspace cannot request Touch Control.");
    }
    std::string uuid = platform::Uuid::random().lowercaseString();
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    const TabletControlRequestFrame request(
        offer, "control-" + uuid, TabletWorkspaceContract::controlInputKind(clientCapabilities_));
    {
        std::lock_guard guard(lock_);
        if (currentControlRequest_) {
            throw TabletWorkspaceError::staleOwner();
        }
        currentControlRequest_ = request;
        controlApprovalActive_ = false;
        controlInputSuspendedForLifecycle_ = false;
        controlInputEpoch_ = platform::Uuid::random();
        controlInputActive_ = false;
        pendingControlInput_.reset();
    }
    try {
        send(request);
    } catch (...) {
        std::lock_guard guard(lock_);
        if (currentControlRequest_ == request) {
            currentControlRequest_.reset();
        }
        throw;
    }
    return request;
}

void TabletWorkspaceClient::sendControlInputBatch(
    const TabletControlRequestFrame& request,
    const std::vector<TabletControlInputSample>& samples) {
    TabletControlWireValidator::validate(samples);
    validateCurrentControl(request, true);
    {
        std::lock_guard guard(lock_);
        if (currentControlRequest_ != request || !controlInputActive_) {
            throw TabletWorkspaceError::staleOwner();
        }
        if (controlInputSendInFlightRequest_) {
            if (pendingControlInput_ && pendingControlInput_->request != request) {
                throw TabletWorkspaceError::staleOwner();
            }
            auto merged =
                mergePendingControlInput(pendingControlInput_ ? pendingControlInput_->samples
                                                              : std::vector<TabletControlInputSample>{},
                                         samples);
            pendingControlInput_ = PendingControlInput{request, std::move(merged)};
            return;
        }
        controlInputSendInFlightRequest_ = request;
    }
    try {
        sendControlInputBatchFrame(request, samples);
    } catch (...) {
        std::lock_guard guard(lock_);
        if (controlInputSendInFlightRequest_ == request) {
            controlInputSendInFlightRequest_.reset();
            pendingControlInput_.reset();
        }
        throw;
    }
}

void TabletWorkspaceClient::sendControlInputBatchFrame(
    const TabletControlRequestFrame& request,
    const std::vector<TabletControlInputSample>& samples) {
    const Bytes bytes = encodeFrame(TabletControlInputBatchFrame(request, samples).toJson());
    const std::weak_ptr<TabletWorkspaceClient> weak = weak_from_this();
    transport_->send(bytes, [weak, request](std::exception_ptr error) {
        if (auto self = weak.lock()) {
            self->controlInputSendCompleted(request, error);
        }
    });
}

void TabletWorkspaceClient::controlInputSendCompleted(const TabletControlRequestFrame& request,
                                                           std::exception_ptr error) {
    if (error) {
        bool ours = false;
        {
            std::lock_guard guard(lock_);
            if (controlInputSendInFlightRequest_ == request) {
                controlInputSendInFlightRequest_.reset();
                pendingControlInput_.reset();
                ours = true;
            }
        }
        if (ours) {
            emitGuardedClosed(describe(error));
        }
        return;
    }
    std::optional<PendingControlInput> next;
    {
        std::lock_guard guard(lock_);
        if (controlInputSendInFlightRequest_ != request) {
            return;
        }
        controlInputSendInFlightRequest_.reset();
        if (pendingControlInput_ && pendingControlInput_->request == currentControlRequest_ &&
            controlInputActive_) {
            next = std::move(pendingControlInput_);
            controlInputSendInFlightRequest_ = next->request;
        }
        pendingControlInput_.reset();
    }
    if (!next) {
        return;
    }
    try {
        sendControlInputBatchFrame(next->request, next->samples);
    } catch (const std::exception& failure) {
        {
            std::lock_guard guard(lock_);
            if (controlInputSendInFlightRequest_ == next->request) {
                controlInputSendInFlightRequest_.reset();
                pendingControlInput_.reset();
            }
        }
        emitGuardedClosed(failure.what());
    }
}

std::vector<TabletControlInputSample> TabletWorkspaceClient::mergePendingControlInput(
    const std::vector<TabletControlInputSample>& pending,
    const std::vector<TabletControlInputSample>& incoming) {
    std::vector<TabletControlInputSample> merged = pending;
    for (const auto& sample : incoming) {
        if (sample.phase == "moved") {
            std::erase_if(merged, [&](const TabletControlInputSample& kept) {
                return kept.phase == "moved" && kept.contactID == sample.contactID &&
                       kept.source == sample.source;
            });
        }
        merged.push_back(sample);
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const auto& a, const auto& b) { return a.eventID < b.eventID; });
    TabletControlWireValidator::validate(merged);
    return merged;
}

void TabletWorkspaceClient::suspendControlInput(
    const TabletControlRequestFrame& request,
    const std::vector<TabletControlInputSample>& cancellationSamples) {
    validateCurrentControl(request, false);
    std::optional<Bytes> cancellation;
    if (!cancellationSamples.empty()) {
        TabletControlWireValidator::validate(cancellationSamples);
        if (!std::all_of(cancellationSamples.begin(), cancellationSamples.end(),
                         [](const auto& sample) { return sample.phase == "cancelled"; })) {
            throw TabletWorkspaceError::invalidFrame(
                "Lifecycle input suspension accepts only contact cancellation samples.");
        }
        cancellation = encodeFrame(TabletControlInputBatchFrame(request, cancellationSamples).toJson());
    }
    platform::Uuid epoch = platform::Uuid::random();
    {
        std::lock_guard guard(lock_);
        controlInputSuspendedForLifecycle_ = true;
        controlInputActive_ = false;
        pendingControlInput_.reset();
        controlInputSendInFlightRequest_.reset();
        controlInputEpoch_ = platform::Uuid::random();
        epoch = controlInputEpoch_;
    }
    if (!cancellation) {
        return;
    }
    const std::weak_ptr<TabletWorkspaceClient> weak = weak_from_this();
    const auto stillThisEpoch = [this, epoch] {
        std::lock_guard guard(lock_);
        return controlInputEpoch_ == epoch;
    };
    try {
        transport_->send(*cancellation, [weak, epoch](std::exception_ptr error) {
            auto self = weak.lock();
            if (!error || !self) {
                return;
            }
            bool current = false;
            {
                std::lock_guard guard(self->lock_);
                current = self->controlInputEpoch_ == epoch;
            }
            if (current) {
                self->emitGuardedClosed(describe(error));
            }
        });
    } catch (const std::exception& failure) {
        if (stillThisEpoch()) {
            emitGuardedClosed(failure.what());
        }
    }
}

void TabletWorkspaceClient::restoreRetainedControlInput(const TabletControlRequestFrame& request) {
    validateCurrentControl(request, false);
    std::lock_guard guard(lock_);
    if (!controlApprovalActive_ || !controlInputSuspendedForLifecycle_) {
        throw TabletWorkspaceError::staleOwner();
    }
    controlInputEpoch_ = platform::Uuid::random();
    controlInputSuspendedForLifecycle_ = false;
    pendingControlInput_.reset();
    controlInputSendInFlightRequest_.reset();
    controlInputActive_ = true;
}

bool TabletWorkspaceClient::restoreControlInputAfterInactive(
    const TabletControlRequestFrame& request) {
    validateCurrentControl(request, false);
    std::lock_guard guard(lock_);
    if (!controlInputSuspendedForLifecycle_) {
        throw TabletWorkspaceError::staleOwner();
    }
    controlInputEpoch_ = platform::Uuid::random();
    controlInputSuspendedForLifecycle_ = false;
    pendingControlInput_.reset();
    controlInputSendInFlightRequest_.reset();
    controlInputActive_ = controlApprovalActive_;
    return controlApprovalActive_;
}

void TabletWorkspaceClient::stopControl(const TabletControlRequestFrame& request,
                                             const std::string& reason) {
    validateCurrentControl(request, false);
    {
        std::lock_guard guard(lock_);
        resetControlInput();
    }
    std::exception_ptr failure;
    try {
        send(TabletControlStopFrame(request, identity_.deviceID, reason));
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard guard(lock_);
        clearCurrentControl(request);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TabletWorkspaceClient::resetControlInput() {
    controlInputActive_ = false;
    controlApprovalActive_ = false;
    controlInputSuspendedForLifecycle_ = false;
    controlInputEpoch_ = platform::Uuid::random();
    controlInputSendInFlightRequest_.reset();
    pendingControlInput_.reset();
}

// The control record as the dispatch, the screen and stopControl clear it.
void TabletWorkspaceClient::clearCurrentControl(const TabletControlRequestFrame& request) {
    if (currentControlRequest_ != request) {
        return;
    }
    currentControlRequest_.reset();
    resetControlInput();
}

} // namespace quandrel
