#pragma once

// A DNS-SD backend that tests script: browsers report what the test tells them,
// services resolve to the addresses the test sets, advertisements live in a
// table of names.

#include "Platform/DNSSD/DnsSd.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quandrel::platform {

class InMemoryDnsSdBrowser final : public DnsSdBrowser, public std::enable_shared_from_this<InMemoryDnsSdBrowser> {
public:
    using StartObserver = std::function<void(const std::shared_ptr<InMemoryDnsSdBrowser>& browser)>;

    InMemoryDnsSdBrowser(std::string type, std::string domain, StartObserver onStart = {});

    void setStateHandler(StateHandler handler) override;
    void setResultsHandler(ResultsHandler handler) override;
    void start(std::shared_ptr<NetworkQueue> queue) override;
    void cancel() override;

    const std::string& type() const { return type_; }
    const std::string& domain() const { return domain_; }
    bool isStarted() const;
    bool isCancelled() const;

    // Delivered on the browser's queue in call order; dropped before start() and
    // once cancelled.
    void report(std::vector<DnsSdBrowseResult> results);
    void reportState(DnsSdBrowserState state);

private:
    void post(std::function<void(InMemoryDnsSdBrowser&)> delivery);

    const std::string type_;
    const std::string domain_;
    const StartObserver onStart_;
    mutable std::mutex mutex_;
    StateHandler stateHandler_;
    ResultsHandler resultsHandler_;
    std::shared_ptr<NetworkQueue> queue_;
    bool started_ = false;
    bool cancelled_ = false;
};

class InMemoryDnsSdBackend final : public DnsSdBackend, public std::enable_shared_from_this<InMemoryDnsSdBackend> {
public:
    using BrowserStartHandler = std::function<void(const std::shared_ptr<InMemoryDnsSdBrowser>& browser)>;

    std::shared_ptr<DnsSdBrowser> makeBrowser(std::string type, std::string domain) override;
    std::shared_ptr<DnsSdRegistration> makeRegistration(DnsSdServiceAdvertisement advertisement,
                                                        std::uint16_t port) override;
    // Completes on another thread with the addresses set for exactly this
    // endpoint, or a `dns` error when none are set.
    void resolve(const ServiceEndpoint& service, Completion completion) override;

    // Runs on the thread that starts a browser, right after it started.
    void setBrowserStartHandler(BrowserStartHandler handler);
    std::vector<std::shared_ptr<InMemoryDnsSdBrowser>> browsers() const;

    void setAddresses(const ServiceEndpoint& service, std::vector<HostPortEndpoint> addresses);
    void setResolveError(const ServiceEndpoint& service, NetworkError error);
    std::vector<ServiceEndpoint> resolvedServices() const; // every resolve asked for, in order

    // Names of the advertisements in place, in the order placed.
    std::vector<std::string> advertisedNames() const;

    // For the registrations: takes a free name ("Name (2)" ... when taken), or
    // gives one back.
    std::string claimName(const std::string& name);
    void releaseName(const std::string& name);

private:
    mutable std::mutex mutex_;
    BrowserStartHandler browserStartHandler_;
    std::vector<std::shared_ptr<InMemoryDnsSdBrowser>> browsers_;
    std::vector<std::pair<ServiceEndpoint, std::vector<HostPortEndpoint>>> addresses_;
    std::vector<std::pair<ServiceEndpoint, NetworkError>> resolveErrors_;
    std::vector<ServiceEndpoint> resolved_;
    std::vector<std::string> names_;
};

} // namespace quandrel::platform
