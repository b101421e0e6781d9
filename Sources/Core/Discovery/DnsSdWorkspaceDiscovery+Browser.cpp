#include "Core/Discovery/DnsSdWorkspaceDiscovery+Browser.hpp"

#include "Platform/Text/Collation.hpp"

#include <algorithm>
#include <cerrno>

namespace quandrel {

namespace {

// The DNS-SD API's "policy denied" status.
constexpr int dnsServicePolicyDenied = -65570;

} // namespace

// ---- Browser ----

DnsSdWorkspaceBrowser::DnsSdWorkspaceBrowser() : DnsSdWorkspaceBrowser(DnsSdDiscoveryEnvironment::system()) {}

DnsSdWorkspaceBrowser::DnsSdWorkspaceBrowser(DnsSdDiscoveryEnvironment environment)
    : environment_(std::move(environment)) {}

DnsSdWorkspaceBrowseResult DnsSdWorkspaceBrowser::browseWithDiagnostics(double timeout) const {
    auto handle = std::make_shared<DnsSdCompletionHandle<DnsSdBrowseOperation::Outcome>>();
    auto operation = std::make_shared<DnsSdBrowseOperation>(
        timeout, [handle](DnsSdBrowseOperation::Outcome outcome) { handle->resume(std::move(outcome)); },
        environment_);
    operation->start();
    operation.reset();
    return handle->wait().get();
}

std::vector<DnsSdWorkspaceService> DnsSdWorkspaceBrowser::browse(double timeout) const {
    return browseWithDiagnostics(timeout).services;
}

void DnsSdWorkspaceBrowser::sortServices(std::vector<DnsSdWorkspaceService>& services) {
    const platform::CaseInsensitiveCollator collator;
    std::stable_sort(services.begin(), services.end(),
                     [&](const DnsSdWorkspaceService& a, const DnsSdWorkspaceService& b) {
                         if (const int order = collator.compare(a.serviceName, b.serviceName); order != 0) {
                             return order < 0;
                         }
                         return a.route.interfaceName() < b.route.interfaceName();
                     });
}

std::vector<DnsSdWorkspaceService> DnsSdWorkspaceBrowser::listedServices(
    const std::vector<platform::DnsSdBrowseResult>& results, const DnsSdDiscoveryEnvironment& environment) {
    std::vector<DnsSdWorkspaceService> collected;
    for (const auto& result : results) {
        try {
            auto routes = DnsSdWorkspaceService::routes(result, environment.now());
            collected.insert(collected.end(), std::make_move_iterator(routes.begin()),
                             std::make_move_iterator(routes.end()));
        } catch (const std::exception&) {
            // Not a valid route of ours.
        }
    }
    sortServices(collected);
    return collected;
}

// ---- One browse ----

DnsSdBrowseOperation::DnsSdBrowseOperation(double timeout, Continuation continuation,
                                               DnsSdDiscoveryEnvironment environment)
    : environment_(std::move(environment)), queue_(platform::NetworkQueue::make(queueLabel)),
      browser_(environment_.dnsSd->makeBrowser(std::string(DnsSdWorkspaceDiscoveryContract::serviceType), "")),
      timeout_(clampedTimeout(timeout)), continuation_(std::move(continuation)) {}

double DnsSdBrowseOperation::clampedTimeout(double timeout) {
    return std::min(DnsSdWorkspaceBrowser::maximumTimeout, std::max(DnsSdWorkspaceBrowser::minimumTimeout, timeout));
}

bool DnsSdBrowseOperation::isLocalNetworkPermissionDenied(const platform::NetworkError& error) {
    switch (error.kind) {
    case platform::NetworkError::Case::denied:
    case platform::NetworkError::Case::posix:
        return error.code == EPERM || error.code == EACCES;
    case platform::NetworkError::Case::dns:
        return error.code == dnsServicePolicyDenied;
    }
    return false;
}

DnsSdWorkspaceDiscoveryError DnsSdBrowseOperation::discoveryError(const platform::NetworkError& error) {
    if (isLocalNetworkPermissionDenied(error)) {
        return DnsSdWorkspaceDiscoveryError::localNetworkDenied();
    }
    return DnsSdWorkspaceDiscoveryError::browserFailed(error.description());
}

void DnsSdBrowseOperation::start() {
    // Every step runs on the browse's queue, the one place its state is touched.
    queue_->async([self = shared_from_this()] { self->begin(); });
}

void DnsSdBrowseOperation::begin() {
    retainedSelf_ = shared_from_this();
    std::weak_ptr<DnsSdBrowseOperation> weak = weak_from_this();
    browser_->setStateHandler([weak](const platform::DnsSdBrowserState& state) {
        if (auto self = weak.lock()) {
            self->stateChanged(state);
        }
    });
    browser_->setResultsHandler([weak](const std::vector<platform::DnsSdBrowseResult>& results) {
        if (auto self = weak.lock()) {
            self->resultsChanged(results);
        }
    });
    deadlineTimer_ = environment_.scheduleDeadline(queue_, platform::durationFromSeconds(timeout_), [weak] {
        if (auto self = weak.lock()) {
            self->finish(self->currentResults());
        }
    });
    browser_->start(queue_);
}

void DnsSdBrowseOperation::stateChanged(const platform::DnsSdBrowserState& state) {
    using Kind = platform::DnsSdBrowserState::Kind;
    switch (state.kind) {
    case Kind::failed: {
        const auto error = state.error.value_or(platform::NetworkError::dns(0, "The browser failed."));
        finish(Outcome::failure(std::make_exception_ptr(discoveryError(error))));
        break;
    }
    case Kind::waiting:
        if (state.error && isLocalNetworkPermissionDenied(*state.error)) {
            finish(Outcome::failure(std::make_exception_ptr(DnsSdWorkspaceDiscoveryError::localNetworkDenied())));
        }
        break;
    case Kind::cancelled:
        if (!finished_) {
            finish(currentResults());
        }
        break;
    case Kind::setup:
    case Kind::ready:
        break;
    }
}

void DnsSdBrowseOperation::resultsChanged(const std::vector<platform::DnsSdBrowseResult>& results) {
    if (finished_) {
        return;
    }
    dnsSdResultCount_ = static_cast<std::int64_t>(results.size());
    // Another service type or a record that fails its checks: counted, not listed.
    results_ = DnsSdWorkspaceBrowser::listedServices(results, environment_);
}

DnsSdBrowseOperation::Outcome DnsSdBrowseOperation::currentResults() const {
    return Outcome::success(DnsSdWorkspaceBrowseResult{results_, dnsSdResultCount_});
}

void DnsSdBrowseOperation::finish(Outcome outcome) {
    if (finished_) {
        return;
    }
    finished_ = true;
    if (deadlineTimer_) {
        deadlineTimer_();
    }
    browser_->cancel();
    auto continuation = std::exchange(continuation_, std::nullopt);
    if (continuation) {
        (*continuation)(std::move(outcome));
    }
    retainedSelf_.reset();
}

} // namespace quandrel
