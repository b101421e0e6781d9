#include "QuandrelApple/Discovery/BonjourWorkspaceDiscovery+Browser.hpp"

#include "Platform/Text/Collation.hpp"

#include <algorithm>
#include <cerrno>

namespace quandrel {

namespace {

// The DNS-SD API's "policy denied" status.
constexpr int dnsServicePolicyDenied = -65570;

} // namespace

// ---- Browser ----

BonjourWorkspaceBrowser::BonjourWorkspaceBrowser() : BonjourWorkspaceBrowser(BonjourDiscoveryEnvironment::system()) {}

BonjourWorkspaceBrowser::BonjourWorkspaceBrowser(BonjourDiscoveryEnvironment environment)
    : environment_(std::move(environment)) {}

BonjourWorkspaceBrowseResult BonjourWorkspaceBrowser::browseWithDiagnostics(double timeout) const {
    auto handle = std::make_shared<BonjourCompletionHandle<BonjourBrowseOperation::Outcome>>();
    auto operation = std::make_shared<BonjourBrowseOperation>(
        timeout, [handle](BonjourBrowseOperation::Outcome outcome) { handle->resume(std::move(outcome)); },
        environment_);
    operation->start();
    operation.reset();
    return handle->wait().get();
}

std::vector<BonjourWorkspaceService> BonjourWorkspaceBrowser::browse(double timeout) const {
    return browseWithDiagnostics(timeout).services;
}

void BonjourWorkspaceBrowser::sortServices(std::vector<BonjourWorkspaceService>& services) {
    const platform::CaseInsensitiveCollator collator;
    std::stable_sort(services.begin(), services.end(),
                     [&](const BonjourWorkspaceService& a, const BonjourWorkspaceService& b) {
                         if (const int order = collator.compare(a.serviceName, b.serviceName); order != 0) {
                             return order < 0;
                         }
                         return a.route.interfaceName() < b.route.interfaceName();
                     });
}

// ---- One browse ----

BonjourBrowseOperation::BonjourBrowseOperation(double timeout, Continuation continuation,
                                               BonjourDiscoveryEnvironment environment)
    : environment_(std::move(environment)), queue_(platform::NetworkQueue::make(queueLabel)),
      browser_(environment_.dnsSd->makeBrowser(std::string(BonjourWorkspaceDiscoveryContract::serviceType), "")),
      timeout_(clampedTimeout(timeout)), continuation_(std::move(continuation)) {}

double BonjourBrowseOperation::clampedTimeout(double timeout) {
    return std::min(BonjourWorkspaceBrowser::maximumTimeout, std::max(BonjourWorkspaceBrowser::minimumTimeout, timeout));
}

bool BonjourBrowseOperation::isLocalNetworkPermissionDenied(const platform::NetworkError& error) {
    switch (error.kind) {
    case platform::NetworkError::Case::denied:
    case platform::NetworkError::Case::posix:
        return error.code == EPERM || error.code == EACCES;
    case platform::NetworkError::Case::dns:
        return error.code == dnsServicePolicyDenied;
    }
    return false;
}

BonjourWorkspaceDiscoveryError BonjourBrowseOperation::discoveryError(const platform::NetworkError& error) {
    if (isLocalNetworkPermissionDenied(error)) {
        return BonjourWorkspaceDiscoveryError::localNetworkDenied();
    }
    return BonjourWorkspaceDiscoveryError::browserFailed(error.description());
}

void BonjourBrowseOperation::start() {
    // Every step runs on the browse's queue, the one place its state is touched.
    queue_->async([self = shared_from_this()] { self->begin(); });
}

void BonjourBrowseOperation::begin() {
    retainedSelf_ = shared_from_this();
    std::weak_ptr<BonjourBrowseOperation> weak = weak_from_this();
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

void BonjourBrowseOperation::stateChanged(const platform::DnsSdBrowserState& state) {
    using Kind = platform::DnsSdBrowserState::Kind;
    switch (state.kind) {
    case Kind::failed: {
        const auto error = state.error.value_or(platform::NetworkError::dns(0, "The browser failed."));
        finish(Outcome::failure(std::make_exception_ptr(discoveryError(error))));
        break;
    }
    case Kind::waiting:
        if (state.error && isLocalNetworkPermissionDenied(*state.error)) {
            finish(Outcome::failure(std::make_exception_ptr(BonjourWorkspaceDiscoveryError::localNetworkDenied())));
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

void BonjourBrowseOperation::resultsChanged(const std::vector<platform::DnsSdBrowseResult>& results) {
    if (finished_) {
        return;
    }
    bonjourResultCount_ = static_cast<std::int64_t>(results.size());
    std::vector<BonjourWorkspaceService> collected;
    for (const auto& result : results) {
        try {
            auto routes = BonjourWorkspaceService::routes(result, environment_.now());
            collected.insert(collected.end(), std::make_move_iterator(routes.begin()),
                             std::make_move_iterator(routes.end()));
        } catch (const std::exception&) {
            // Another service type or a record that fails its checks: counted, not listed.
        }
    }
    BonjourWorkspaceBrowser::sortServices(collected);
    results_ = std::move(collected);
}

BonjourBrowseOperation::Outcome BonjourBrowseOperation::currentResults() const {
    return Outcome::success(BonjourWorkspaceBrowseResult{results_, bonjourResultCount_});
}

void BonjourBrowseOperation::finish(Outcome outcome) {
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
