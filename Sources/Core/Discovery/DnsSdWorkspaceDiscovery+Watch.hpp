#pragma once

// Browsing DNS-SD for workspace hosts until told to stop: a list on screen follows
// hosts that withdraw their record or place it again.

#include "Core/Discovery/DnsSdWorkspaceDiscovery+Operations.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace quandrel {

class DnsSdWorkspaceWatch : public std::enable_shared_from_this<DnsSdWorkspaceWatch> {
public:
    // Every valid route of the latest report, each time the browser's set changes.
    using Report = std::function<void(std::vector<DnsSdWorkspaceService> services)>;

    static constexpr const char* queueLabel = "com.vornik.quandrel.bonjour.watch";

    // Begins at once. Reports come on the watch's own queue; a browser that fails
    // ends the watch without a report.
    static std::shared_ptr<DnsSdWorkspaceWatch> start(Report report,
                                                      DnsSdDiscoveryEnvironment environment =
                                                          DnsSdDiscoveryEnvironment::system());

    DnsSdWorkspaceWatch(Report report, DnsSdDiscoveryEnvironment environment);
    ~DnsSdWorkspaceWatch();
    DnsSdWorkspaceWatch(const DnsSdWorkspaceWatch&) = delete;
    DnsSdWorkspaceWatch& operator=(const DnsSdWorkspaceWatch&) = delete;

    // No report after it returns when called on the watch's queue; idempotent.
    void stop();

private:
    void begin();
    void resultsChanged(const std::vector<platform::DnsSdBrowseResult>& results);

    const DnsSdDiscoveryEnvironment environment_;
    const std::shared_ptr<platform::NetworkQueue> queue_;
    const std::shared_ptr<platform::DnsSdBrowser> browser_;
    std::shared_ptr<const Report> report_; // touched only on queue_
};

} // namespace quandrel
