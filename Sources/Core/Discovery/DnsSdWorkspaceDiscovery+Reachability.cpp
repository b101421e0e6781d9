#include "Core/Discovery/DnsSdWorkspaceDiscovery+Reachability.hpp"

#include "Platform/Dispatch/Dispatch.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+Browser.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace quandrel {

using Status = DnsSdWorkspaceReachabilityStatus;

// ---- Probe ----

DnsSdWorkspaceReachabilityProbe::DnsSdWorkspaceReachabilityProbe()
    : DnsSdWorkspaceReachabilityProbe(connecting(DnsSdDiscoveryEnvironment::system())) {}

DnsSdWorkspaceReachabilityProbe::DnsSdWorkspaceReachabilityProbe(EndpointProbe probe)
    : endpointProbe(std::move(probe)) {}

DnsSdWorkspaceReachabilityProbe DnsSdWorkspaceReachabilityProbe::connecting(DnsSdDiscoveryEnvironment environment) {
    return DnsSdWorkspaceReachabilityProbe(
        [environment = std::move(environment)](const platform::NetworkEndpoint& endpoint, double timeout) {
            return isReachable(endpoint, timeout, environment);
        });
}

DnsSdWorkspaceReachabilityResult
DnsSdWorkspaceReachabilityProbe::filterReachable(const std::vector<DnsSdWorkspaceService>& services,
                                                   double timeoutPerService,
                                                   const platform::TaskCancellation& cancellation) const {
    const std::size_t kept = std::min(services.size(), maximumServices);

    // The verdicts, filled by the child jobs in whatever order they end.
    struct Group {
        std::mutex mutex;
        std::condition_variable allDone;
        std::vector<std::optional<ServiceEvaluation>> verdicts;
        std::size_t remaining = 0;
    };
    auto group = std::make_shared<Group>();
    group->verdicts.resize(kept);
    group->remaining = kept;

    for (std::size_t i = 0; i < kept; ++i) {
        // Each job may block for up to two attempts; the pool grows a worker for it.
        platform::dispatchGlobal(platform::QualityOfService::userInitiated,
                                 [this, group, &services, &cancellation, timeoutPerService, i] {
                                     ServiceEvaluation verdict;
                                     if (!cancellation.isCancelled()) {
                                         verdict = reachableService(services[i], timeoutPerService);
                                     }
                                     std::lock_guard lock(group->mutex);
                                     group->verdicts[i] = std::move(verdict);
                                     if (--group->remaining == 0) {
                                         group->allDone.notify_all();
                                     }
                                 });
    }
    {
        std::unique_lock lock(group->mutex);
        group->allDone.wait(lock, [&] { return group->remaining == 0; });
    }

    DnsSdWorkspaceReachabilityResult result;
    result.discoveredCount = static_cast<std::int64_t>(services.size());
    result.probedCount = static_cast<std::int64_t>(kept);
    for (auto& verdict : group->verdicts) {
        if (verdict->service) {
            result.reachableServices.push_back(std::move(*verdict->service));
        }
        result.localNetworkDenied = result.localNetworkDenied || verdict->localNetworkDenied;
    }
    return result;
}

DnsSdWorkspaceReachabilityProbe::ServiceEvaluation
DnsSdWorkspaceReachabilityProbe::reachableService(const DnsSdWorkspaceService& service,
                                                    double timeoutPerService) const {
    const auto attempt = [&](const platform::NetworkEndpoint& endpoint) {
        try {
            return endpointProbe(endpoint, timeoutPerService);
        } catch (...) {
            // A probe that breaks its promise not to fail counts as no answer.
            return Status::unreachable;
        }
    };
    const auto verdict = [](Status status, const DnsSdWorkspaceService& candidate) {
        switch (status) {
        case Status::reachable:
            return ServiceEvaluation{candidate, false};
        case Status::localNetworkDenied:
            return ServiceEvaluation{std::nullopt, true};
        case Status::unreachable:
            break;
        }
        return ServiceEvaluation{std::nullopt, false};
    };

    const auto first = attempt(service.route.endpoint);
    if (first != Status::unreachable) {
        return verdict(first, service);
    }
    if (auto fallback = service.unscopedDnsSdRouteFallback()) {
        return verdict(attempt(fallback->route.endpoint), *fallback);
    }
    if (service.route.endpoint.asService() != nullptr) {
        return verdict(attempt(service.route.endpoint), service);
    }
    return ServiceEvaluation{std::nullopt, false};
}

Status DnsSdWorkspaceReachabilityProbe::isReachable(const platform::NetworkEndpoint& endpoint, double timeout,
                                                      const DnsSdDiscoveryEnvironment& environment) {
    auto handle = std::make_shared<DnsSdCompletionHandle<Status>>();
    auto operation = std::make_shared<DnsSdReachabilityOperation>(
        endpoint, timeout, [handle](Status status) { handle->resume(status); }, environment);
    operation->start();
    operation.reset();
    return handle->wait();
}

// ---- One attempt ----

DnsSdReachabilityOperation::DnsSdReachabilityOperation(const platform::NetworkEndpoint& endpoint, double timeout,
                                                           Continuation continuation,
                                                           DnsSdDiscoveryEnvironment environment)
    : environment_(std::move(environment)), queue_(platform::NetworkQueue::make(queueLabel)),
      connection_(platform::TcpConnection::make(endpoint, DnsSdWorkspaceTCPParameters::make(endpoint), queue_)),
      timeout_(clampedTimeout(timeout)), continuation_(std::move(continuation)) {}

double DnsSdReachabilityOperation::clampedTimeout(double timeout) {
    return std::min(maximumTimeout, std::max(minimumTimeout, timeout));
}

Status DnsSdReachabilityOperation::status(const std::optional<platform::NetworkError>& error) {
    if (error && DnsSdBrowseOperation::isLocalNetworkPermissionDenied(*error)) {
        return Status::localNetworkDenied;
    }
    return Status::unreachable;
}

void DnsSdReachabilityOperation::start() {
    queue_->async([self = shared_from_this()] { self->begin(); });
}

void DnsSdReachabilityOperation::begin() {
    retainedSelf_ = shared_from_this();
    std::weak_ptr<DnsSdReachabilityOperation> weak = weak_from_this();
    connection_->setStateHandler([weak](const platform::ConnectionState& state) {
        if (auto self = weak.lock()) {
            self->stateChanged(state);
        }
    });
    timer_ = environment_.scheduleDeadline(queue_, platform::durationFromSeconds(timeout_), [weak] {
        if (auto self = weak.lock()) {
            self->finish(status(std::nullopt));
        }
    });
    connection_->start();
}

void DnsSdReachabilityOperation::stateChanged(const platform::ConnectionState& state) {
    using Kind = platform::ConnectionState::Kind;
    switch (state.kind) {
    case Kind::ready:
        finish(Status::reachable);
        break;
    case Kind::waiting:
        // Refused, unreachable or unresolved: the peer may still come; the deadline decides.
        if (status(state.error) == Status::localNetworkDenied) {
            finish(Status::localNetworkDenied);
        }
        break;
    case Kind::failed:
        finish(status(state.error));
        break;
    case Kind::cancelled:
        finish(Status::unreachable);
        break;
    case Kind::setup:
    case Kind::preparing:
        break;
    }
}

void DnsSdReachabilityOperation::finish(Status status) {
    if (finished_) {
        return;
    }
    finished_ = true;
    if (timer_) {
        timer_();
    }
    // No byte is sent: the host sees a connection that closes empty.
    connection_->setStateHandler(nullptr);
    connection_->cancel();
    auto continuation = std::exchange(continuation_, std::nullopt);
    if (continuation) {
        (*continuation)(status);
    }
    retainedSelf_.reset();
}

} // namespace quandrel
