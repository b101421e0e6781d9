#include "Core/Discovery/DnsSdWorkspaceDiscovery+Watch.hpp"

#include "Core/Discovery/DnsSdWorkspaceDiscovery+Browser.hpp"

namespace quandrel {

std::shared_ptr<DnsSdWorkspaceWatch> DnsSdWorkspaceWatch::start(Report report,
                                                                 DnsSdDiscoveryEnvironment environment) {
    auto watch = std::make_shared<DnsSdWorkspaceWatch>(std::move(report), std::move(environment));
    watch->queue_->async([weak = std::weak_ptr<DnsSdWorkspaceWatch>(watch)] {
        if (const auto self = weak.lock()) {
            self->begin();
        }
    });
    return watch;
}

DnsSdWorkspaceWatch::DnsSdWorkspaceWatch(Report report, DnsSdDiscoveryEnvironment environment)
    : environment_(std::move(environment)), queue_(platform::NetworkQueue::make(queueLabel)),
      browser_(environment_.dnsSd->makeBrowser(std::string(DnsSdWorkspaceDiscoveryContract::serviceType), "")),
      report_(std::make_shared<const Report>(std::move(report))) {}

DnsSdWorkspaceWatch::~DnsSdWorkspaceWatch() { browser_->cancel(); }

void DnsSdWorkspaceWatch::stop() {
    queue_->async([browser = browser_] { browser->cancel(); });
    browser_->cancel();
}

void DnsSdWorkspaceWatch::begin() {
    std::weak_ptr<DnsSdWorkspaceWatch> weak = weak_from_this();
    browser_->setStateHandler([](const platform::DnsSdBrowserState&) {});
    browser_->setResultsHandler([weak](const std::vector<platform::DnsSdBrowseResult>& results) {
        if (const auto self = weak.lock()) {
            self->resultsChanged(results);
        }
    });
    browser_->start(queue_);
}

void DnsSdWorkspaceWatch::resultsChanged(const std::vector<platform::DnsSdBrowseResult>& results) {
    (*report_)(DnsSdWorkspaceBrowser::listedServices(results, environment_));
}

} // namespace quandrel
