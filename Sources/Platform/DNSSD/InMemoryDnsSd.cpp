#include "Platform/DNSSD/InMemoryDnsSd.hpp"
#include "Platform/Dispatch/CallOutsideLock.hpp"
#include "Platform/Dispatch/Dispatch.hpp"

#include <algorithm>
#include <netdb.h>

namespace quandrel::platform {

// ---- Browser ----

InMemoryDnsSdBrowser::InMemoryDnsSdBrowser(std::string type, std::string domain, StartObserver onStart)
    : type_(std::move(type)), domain_(std::move(domain)), onStart_(std::move(onStart)) {}

void InMemoryDnsSdBrowser::setStateHandler(StateHandler handler) {
    std::lock_guard lock(mutex_);
    stateHandler_ = std::move(handler);
}

void InMemoryDnsSdBrowser::setResultsHandler(ResultsHandler handler) {
    std::lock_guard lock(mutex_);
    resultsHandler_ = std::move(handler);
}

void InMemoryDnsSdBrowser::start(std::shared_ptr<NetworkQueue> queue) {
    {
        std::lock_guard lock(mutex_);
        if (started_ || cancelled_) {
            return;
        }
        started_ = true;
        queue_ = std::move(queue);
    }
    post([](InMemoryDnsSdBrowser& self) {
        platform::callOutsideLock(
            self.mutex_, [&] { return self.stateHandler_; }, DnsSdBrowserState::ready());
    });
    if (onStart_) {
        onStart_(shared_from_this());
    }
}

void InMemoryDnsSdBrowser::cancel() {
    std::shared_ptr<NetworkQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        queue = queue_;
    }
    if (!queue) {
        return;
    }
    queue->async([self = shared_from_this()] {
        platform::callOutsideLock(
            self->mutex_,
            [&] {
                self->resultsHandler_ = nullptr;
                return std::exchange(self->stateHandler_, nullptr);
            },
            DnsSdBrowserState::cancelled());
    });
}

bool InMemoryDnsSdBrowser::isStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

bool InMemoryDnsSdBrowser::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void InMemoryDnsSdBrowser::post(std::function<void(InMemoryDnsSdBrowser&)> delivery) {
    std::shared_ptr<NetworkQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (!started_ || cancelled_) {
            return;
        }
        queue = queue_;
    }
    queue->async([self = shared_from_this(), delivery = std::move(delivery)] {
        {
            std::lock_guard lock(self->mutex_);
            if (self->cancelled_) {
                return;
            }
        }
        delivery(*self);
    });
}

void InMemoryDnsSdBrowser::report(std::vector<DnsSdBrowseResult> results) {
    post([results = std::move(results)](InMemoryDnsSdBrowser& self) {
        platform::callOutsideLock(
            self.mutex_, [&] { return self.resultsHandler_; }, results);
    });
}

void InMemoryDnsSdBrowser::reportState(DnsSdBrowserState state) {
    post([state = std::move(state)](InMemoryDnsSdBrowser& self) {
        platform::callOutsideLock(
            self.mutex_, [&] { return self.stateHandler_; }, state);
    });
}

// ---- Registration ----

namespace {

class InMemoryDnsSdRegistration final : public DnsSdRegistration,
                                        public std::enable_shared_from_this<InMemoryDnsSdRegistration> {
public:
    InMemoryDnsSdRegistration(std::weak_ptr<InMemoryDnsSdBackend> backend, DnsSdServiceAdvertisement advertisement)
        : backend_(std::move(backend)), advertisement_(std::move(advertisement)) {}
    ~InMemoryDnsSdRegistration() override { withdraw(); }

    void setChangeHandler(ChangeHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    void start(std::shared_ptr<NetworkQueue> queue) override {
        auto backend = backend_.lock();
        {
            std::lock_guard lock(mutex_);
            if (started_ || cancelled_ || !backend) {
                return;
            }
            started_ = true;
        }
        auto name = backend->claimName(advertisement_.name);
        {
            std::lock_guard lock(mutex_);
            name_ = name;
        }
        queue->async([weak = weak_from_this(), name] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            platform::callOutsideLock(
                self->mutex_, [&]() -> ChangeHandler { return self->cancelled_ ? nullptr : self->handler_; },
                DnsSdRegistrationChange{DnsSdRegistrationChange::Kind::added, name, std::nullopt});
        });
    }

    void cancel() override {
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) {
                return;
            }
            cancelled_ = true;
            handler_ = nullptr;
        }
        withdraw();
    }

private:
    void withdraw() {
        std::optional<std::string> name;
        {
            std::lock_guard lock(mutex_);
            name.swap(name_);
        }
        if (auto backend = backend_.lock(); backend && name) {
            backend->releaseName(*name);
        }
    }

    const std::weak_ptr<InMemoryDnsSdBackend> backend_;
    const DnsSdServiceAdvertisement advertisement_;
    std::mutex mutex_;
    ChangeHandler handler_;
    std::optional<std::string> name_;
    bool started_ = false;
    bool cancelled_ = false;
};

} // namespace

// ---- Backend ----

std::shared_ptr<DnsSdBrowser> InMemoryDnsSdBackend::makeBrowser(std::string type, std::string domain) {
    auto browser = std::make_shared<InMemoryDnsSdBrowser>(
        std::move(type), std::move(domain), [weak = weak_from_this()](const auto& started) {
            if (auto self = weak.lock()) {
                platform::callOutsideLock(
                    self->mutex_, [&] { return self->browserStartHandler_; }, started);
            }
        });
    std::lock_guard lock(mutex_);
    browsers_.push_back(browser);
    return browser;
}

std::shared_ptr<DnsSdRegistration> InMemoryDnsSdBackend::makeRegistration(DnsSdServiceAdvertisement advertisement,
                                                                          std::uint16_t /*port*/) {
    return std::make_shared<InMemoryDnsSdRegistration>(weak_from_this(), std::move(advertisement));
}

void InMemoryDnsSdBackend::resolve(const ServiceEndpoint& service, Completion completion) {
    std::vector<HostPortEndpoint> addresses;
    std::optional<NetworkError> error = NetworkError::dns(EAI_NONAME, "No such service.");
    {
        std::lock_guard lock(mutex_);
        resolved_.push_back(service);
        for (const auto& [known, found] : addresses_) {
            if (known == service) {
                addresses = found;
                error.reset();
            }
        }
        for (const auto& [known, failure] : resolveErrors_) {
            if (known == service) {
                addresses.clear();
                error = failure;
            }
        }
    }
    dispatchGlobal(QualityOfService::utility,
                   [completion = std::move(completion), addresses = std::move(addresses),
                    error = std::move(error)]() mutable { completion(std::move(addresses), std::move(error)); });
}

void InMemoryDnsSdBackend::setBrowserStartHandler(BrowserStartHandler handler) {
    std::lock_guard lock(mutex_);
    browserStartHandler_ = std::move(handler);
}

std::vector<std::shared_ptr<InMemoryDnsSdBrowser>> InMemoryDnsSdBackend::browsers() const {
    std::lock_guard lock(mutex_);
    return browsers_;
}

void InMemoryDnsSdBackend::setAddresses(const ServiceEndpoint& service, std::vector<HostPortEndpoint> addresses) {
    std::lock_guard lock(mutex_);
    std::erase_if(addresses_, [&](const auto& entry) { return entry.first == service; });
    addresses_.emplace_back(service, std::move(addresses));
}

void InMemoryDnsSdBackend::setResolveError(const ServiceEndpoint& service, NetworkError error) {
    std::lock_guard lock(mutex_);
    std::erase_if(resolveErrors_, [&](const auto& entry) { return entry.first == service; });
    resolveErrors_.emplace_back(service, std::move(error));
}

std::vector<ServiceEndpoint> InMemoryDnsSdBackend::resolvedServices() const {
    std::lock_guard lock(mutex_);
    return resolved_;
}

std::vector<std::string> InMemoryDnsSdBackend::advertisedNames() const {
    std::lock_guard lock(mutex_);
    return names_;
}

std::string InMemoryDnsSdBackend::claimName(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::string candidate = name;
    while (std::find(names_.begin(), names_.end(), candidate) != names_.end()) {
        candidate = nextCollisionName(candidate);
    }
    names_.push_back(candidate);
    return candidate;
}

void InMemoryDnsSdBackend::releaseName(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (const auto found = std::find(names_.begin(), names_.end(), name); found != names_.end()) {
        names_.erase(found);
    }
}

} // namespace quandrel::platform
