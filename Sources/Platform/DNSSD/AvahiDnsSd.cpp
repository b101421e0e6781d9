// The system's DNS-SD over the Avahi client library.
//
// One threaded poll serves the process. Avahi objects are touched only with the
// poll's lock held: on the poll thread inside Avahi's callbacks (which run with
// the lock held), or from other threads through PollLock. Callbacks never call
// out: they post to the owner's queue, holding the owner weakly, so an owner is
// never destroyed on the poll thread. Each browse, advertisement and resolve has
// a client of its own, so a daemon that goes away ends exactly the work it
// served and the next piece of work connects afresh.

#include "Platform/DNSSD/DnsSd.hpp"
#include "Platform/Dispatch/CallOutsideLock.hpp"
#include "Platform/Dispatch/Dispatch.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <net/if.h>
#include <filesystem>
#include <tuple>
#include <utility>

namespace quandrel::platform {

namespace {

class PollLoop {
public:
    // Lives as long as the process: its thread serves every client.
    static PollLoop& shared() {
        static PollLoop* const loop = new PollLoop();
        return *loop;
    }

    bool isRunning() const { return poll_ != nullptr; }
    const AvahiPoll* api() const { return avahi_threaded_poll_get(poll_); }
    void lock() { avahi_threaded_poll_lock(poll_); }
    void unlock() { avahi_threaded_poll_unlock(poll_); }

private:
    PollLoop() {
        poll_ = avahi_threaded_poll_new();
        if (poll_ != nullptr && avahi_threaded_poll_start(poll_) < 0) {
            avahi_threaded_poll_free(poll_);
            poll_ = nullptr;
        }
    }

    AvahiThreadedPoll* poll_ = nullptr;
};

class PollLock {
public:
    explicit PollLock(PollLoop& loop) : loop_(loop) { loop_.lock(); }
    ~PollLock() { loop_.unlock(); }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    PollLoop& loop_;
};

NetworkError avahiError(int code) {
    if (code == AVAHI_ERR_ACCESS_DENIED) {
        return NetworkError::denied(EACCES);
    }
    if (code == AVAHI_ERR_NOT_PERMITTED) {
        return NetworkError::denied(EPERM);
    }
    return NetworkError::dns(code, avahi_strerror(code));
}

NetworkError pollUnavailable() { return NetworkError::dns(AVAHI_ERR_NO_MEMORY, avahi_strerror(AVAHI_ERR_NO_MEMORY)); }

const char* domainOrDefault(const std::string& domain) { return domain.empty() ? nullptr : domain.c_str(); }

std::optional<std::string> readFirstLine(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) {
        return std::nullopt;
    }
    return line;
}

NetworkInterface describeInterface(AvahiIfIndex index) {
    char buffer[IF_NAMESIZE] = {};
    if (index < 0 || if_indextoname(static_cast<unsigned>(index), buffer) == nullptr) {
        return {"if" + std::to_string(index), NetworkInterface::Type::other};
    }
    NetworkInterface interface{buffer, NetworkInterface::Type::other};
    const std::filesystem::path folder = std::filesystem::path("/sys/class/net") / interface.name;
    std::error_code ignored;
    const auto type = readFirstLine(folder / "type");
    if (type == "772") {
        interface.type = NetworkInterface::Type::loopback;
    } else if (std::filesystem::exists(folder / "wireless", ignored) ||
               std::filesystem::exists(folder / "phy80211", ignored)) {
        interface.type = NetworkInterface::Type::wifi;
    } else if (type == "1") {
        interface.type = NetworkInterface::Type::wiredEthernet;
    }
    return interface;
}

// A resolved record's entries arrive in wire order, while Avahi's own serializer
// expects the reverse order its builders produce: write the bytes here, in the
// order received.
Bytes serializeTXT(AvahiStringList* list) {
    Bytes bytes;
    for (AvahiStringList* entry = list; entry != nullptr; entry = avahi_string_list_get_next(entry)) {
        const std::size_t size = std::min<std::size_t>(avahi_string_list_get_size(entry), 255);
        const std::uint8_t* text = avahi_string_list_get_text(entry);
        bytes.push_back(static_cast<std::uint8_t>(size));
        bytes.insert(bytes.end(), text, text + size);
    }
    return bytes;
}

// ---- Browsing ----

class AvahiBrowser;

struct BrowseCore {
    using Key = std::tuple<std::string, std::string, std::string>; // name, type, domain

    struct Slot {
        BrowseCore* core = nullptr;
        Key key;
        AvahiIfIndex interface = AVAHI_IF_UNSPEC;
        AvahiServiceResolver* resolver = nullptr;
    };

    struct Entry {
        std::vector<AvahiIfIndex> interfaces; // in the order first seen
        std::map<AvahiIfIndex, std::unique_ptr<Slot>> slots;
        std::optional<Bytes> txtRecord;
        bool looked = false; // a TXT lookup has finished (found or failed)
    };

    std::weak_ptr<AvahiBrowser> owner;
    std::shared_ptr<NetworkQueue> queue;
    std::string type;
    std::string domain;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    std::map<Key, Entry> entries;
    bool failed = false;

    void postState(DnsSdBrowserState state);
    void postResults();

    void fail(const NetworkError& error) {
        if (failed) {
            return;
        }
        failed = true;
        postState(DnsSdBrowserState::failed(error));
    }

    void startBrowsing(AvahiClient* activeClient) {
        if (browser != nullptr || failed) {
            return;
        }
        browser = avahi_service_browser_new(activeClient, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type.c_str(),
                                            domainOrDefault(domain), AvahiLookupFlags(0), browseCallback, this);
        if (browser == nullptr) {
            fail(avahiError(avahi_client_errno(activeClient)));
            return;
        }
        postState(DnsSdBrowserState::ready());
    }

    void itemAdded(AvahiClient* activeClient, AvahiIfIndex interface, Key key) {
        auto& entry = entries[key];
        if (std::find(entry.interfaces.begin(), entry.interfaces.end(), interface) == entry.interfaces.end()) {
            entry.interfaces.push_back(interface);
        }
        if (entry.slots.contains(interface)) {
            return;
        }
        auto slot = std::make_unique<Slot>(Slot{this, key, interface, nullptr});
        const auto& [name, serviceType, serviceDomain] = key;
        slot->resolver = avahi_service_resolver_new(activeClient, interface, AVAHI_PROTO_INET, name.c_str(),
                                                    serviceType.c_str(), serviceDomain.c_str(), AVAHI_PROTO_INET,
                                                    AVAHI_LOOKUP_NO_ADDRESS, resolveCallback, slot.get());
        if (slot->resolver == nullptr) {
            // The instance is listed without a record rather than hidden.
            entry.looked = true;
        }
        entry.slots.emplace(interface, std::move(slot));
        if (entry.looked) {
            postResults();
        }
    }

    void itemRemoved(AvahiIfIndex interface, const Key& key) {
        const auto found = entries.find(key);
        if (found == entries.end()) {
            return;
        }
        auto& entry = found->second;
        if (const auto slot = entry.slots.find(interface); slot != entry.slots.end()) {
            if (slot->second->resolver != nullptr) {
                avahi_service_resolver_free(slot->second->resolver);
            }
            entry.slots.erase(slot);
        }
        std::erase(entry.interfaces, interface);
        const bool wasListed = entry.looked;
        if (entry.interfaces.empty()) {
            entries.erase(found);
        }
        if (wasListed) {
            postResults();
        }
    }

    static void browseCallback(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol /*protocol*/,
                               AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                               AvahiLookupResultFlags /*flags*/, void* userdata) {
        auto* core = static_cast<BrowseCore*>(userdata);
        if (core->failed) {
            return;
        }
        switch (event) {
        case AVAHI_BROWSER_NEW:
            core->itemAdded(avahi_service_browser_get_client(browser), interface, Key{name, type, domain});
            break;
        case AVAHI_BROWSER_REMOVE:
            core->itemRemoved(interface, Key{name, type, domain});
            break;
        case AVAHI_BROWSER_FAILURE:
            core->fail(avahiError(avahi_client_errno(avahi_service_browser_get_client(browser))));
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        }
    }

    static void resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex /*interface*/,
                                AvahiProtocol /*protocol*/, AvahiResolverEvent event, const char* /*name*/,
                                const char* /*type*/, const char* /*domain*/, const char* /*hostName*/,
                                const AvahiAddress* /*address*/, std::uint16_t /*port*/, AvahiStringList* txt,
                                AvahiLookupResultFlags /*flags*/, void* userdata) {
        auto* slot = static_cast<Slot*>(userdata);
        auto* core = slot->core;
        const auto found = core->entries.find(slot->key);
        if (core->failed || found == core->entries.end()) {
            return;
        }
        auto& entry = found->second;
        if (event == AVAHI_RESOLVER_FOUND) {
            entry.txtRecord = serializeTXT(txt);
        } else {
            // A failed lookup is not retried while the instance stays listed.
            avahi_service_resolver_free(resolver);
            slot->resolver = nullptr;
        }
        entry.looked = true;
        core->postResults();
    }

    static void clientCallback(AvahiClient* activeClient, AvahiClientState state, void* userdata) {
        auto* core = static_cast<BrowseCore*>(userdata);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            core->startBrowsing(activeClient);
            break;
        case AVAHI_CLIENT_FAILURE:
            core->fail(avahiError(avahi_client_errno(activeClient)));
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }
};

class AvahiBrowser final : public DnsSdBrowser, public std::enable_shared_from_this<AvahiBrowser> {
public:
    AvahiBrowser(std::string type, std::string domain) : type_(std::move(type)), domain_(std::move(domain)) {}
    ~AvahiBrowser() override { release(); }

    void setStateHandler(StateHandler handler) override {
        std::lock_guard lock(mutex_);
        stateHandler_ = std::move(handler);
    }

    void setResultsHandler(ResultsHandler handler) override {
        std::lock_guard lock(mutex_);
        resultsHandler_ = std::move(handler);
    }

    void start(std::shared_ptr<NetworkQueue> queue) override {
        {
            std::lock_guard lock(mutex_);
            if (started_ || cancelRequested_) {
                return;
            }
            started_ = true;
            queue_ = queue;
        }
        auto core = std::make_unique<BrowseCore>();
        core->owner = weak_from_this();
        core->queue = queue;
        core->type = type_;
        core->domain = domain_;
        auto& loop = PollLoop::shared();
        if (!loop.isRunning()) {
            core->fail(pollUnavailable());
        } else {
            PollLock lock(loop);
            int error = 0;
            core->client = avahi_client_new(loop.api(), AvahiClientFlags(0), BrowseCore::clientCallback,
                                            core.get(), &error);
            if (core->client == nullptr) {
                core->fail(avahiError(error));
            }
        }
        adopt(std::move(core));
    }

    void cancel() override {
        std::shared_ptr<NetworkQueue> queue;
        {
            std::lock_guard lock(mutex_);
            if (cancelRequested_) {
                return;
            }
            cancelRequested_ = true;
            queue = queue_;
        }
        release();
        if (queue) {
            queue->async([weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->deliverState(DnsSdBrowserState::cancelled());
                }
            });
        }
    }

    void deliverState(const DnsSdBrowserState& state) {
        platform::callOutsideLock(
            mutex_,
            [&]() -> StateHandler {
                if (state.kind == DnsSdBrowserState::Kind::cancelled) {
                    resultsHandler_ = nullptr;
                    return std::exchange(stateHandler_, nullptr);
                }
                return cancelRequested_ ? nullptr : stateHandler_;
            },
            state);
    }

    void deliverResults(const std::vector<DnsSdBrowseResult>& results) {
        platform::callOutsideLock(
            mutex_, [&]() -> ResultsHandler { return cancelRequested_ ? nullptr : resultsHandler_; },
            results);
    }

private:
    // Frees the Avahi objects; no callback of theirs runs afterwards.
    void release() {
        std::unique_ptr<BrowseCore> core;
        {
            std::lock_guard lock(mutex_);
            core = std::move(core_);
        }
        if (core && core->client != nullptr) {
            PollLock lock(PollLoop::shared());
            avahi_client_free(core->client); // frees its browser and resolvers too
        }
    }

    // Keeps the core unless cancel() came while it was being made.
    void adopt(std::unique_ptr<BrowseCore> core) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelRequested_) {
                core_ = std::move(core);
                return;
            }
        }
        if (core->client != nullptr) {
            PollLock lock(PollLoop::shared());
            avahi_client_free(core->client);
        }
    }

    const std::string type_;
    const std::string domain_;
    std::mutex mutex_;
    StateHandler stateHandler_;
    ResultsHandler resultsHandler_;
    std::shared_ptr<NetworkQueue> queue_;
    std::unique_ptr<BrowseCore> core_;
    bool started_ = false;
    bool cancelRequested_ = false;
};

void BrowseCore::postState(DnsSdBrowserState state) {
    queue->async([owner = owner, state = std::move(state)] {
        if (auto self = owner.lock()) {
            self->deliverState(state);
        }
    });
}

void BrowseCore::postResults() {
    std::vector<DnsSdBrowseResult> results;
    for (const auto& [key, entry] : entries) {
        if (!entry.looked) {
            continue;
        }
        const auto& [name, serviceType, serviceDomain] = key;
        DnsSdBrowseResult result{NetworkEndpoint::service(name, serviceType, serviceDomain), entry.txtRecord, {}};
        for (const auto interface : entry.interfaces) {
            result.interfaces.push_back(describeInterface(interface));
        }
        results.push_back(std::move(result));
    }
    queue->async([owner = owner, results = std::move(results)] {
        if (auto self = owner.lock()) {
            self->deliverResults(results);
        }
    });
}

// ---- Advertising ----

class AvahiRegistration;

struct RegistrationCore {
    // Collisions renamed in one go before the daemon is asked again.
    static constexpr int maximumRenames = 100;

    std::weak_ptr<AvahiRegistration> owner;
    std::shared_ptr<NetworkQueue> queue;
    DnsSdServiceAdvertisement advertisement;
    std::uint16_t port = 0;
    std::string name;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    bool added = false;
    bool finished = false;

    void post(DnsSdRegistrationChange change);

    void finish(const NetworkError& error) {
        if (finished) {
            return;
        }
        finished = true;
        added = false;
        post({DnsSdRegistrationChange::Kind::removed, name, error});
    }

    void withdrawn(DnsSdRegistrationChange::Kind kind = DnsSdRegistrationChange::Kind::removed) {
        if (added) {
            added = false;
            post({kind, name, std::nullopt});
        }
    }

    void place(AvahiClient* activeClient) {
        if (finished) {
            return;
        }
        if (group == nullptr) {
            group = avahi_entry_group_new(activeClient, groupCallback, this);
            if (group == nullptr) {
                finish(avahiError(avahi_client_errno(activeClient)));
                return;
            }
        }
        if (!avahi_entry_group_is_empty(group)) {
            return;
        }
        AvahiStringList* txt = nullptr;
        if (!advertisement.txtRecord.empty() &&
            avahi_string_list_parse(advertisement.txtRecord.data(), advertisement.txtRecord.size(), &txt) < 0) {
            finish(avahiError(AVAHI_ERR_INVALID_RECORD));
            return;
        }
        int result = AVAHI_ERR_COLLISION;
        for (int attempt = 0; attempt < maximumRenames && result == AVAHI_ERR_COLLISION; ++attempt) {
            // Another client of this machine holds the name: Avahi refuses it at once.
            result = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                          AvahiPublishFlags(0), name.c_str(),
                                                          advertisement.type.c_str(),
                                                          domainOrDefault(advertisement.domain), nullptr, port, txt);
            if (result == AVAHI_ERR_COLLISION) {
                name = nextCollisionName(name);
            }
        }
        avahi_string_list_free(txt);
        if (result >= 0) {
            result = avahi_entry_group_commit(group);
        }
        if (result < 0) {
            finish(avahiError(result));
        }
    }

    static void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
        auto* core = static_cast<RegistrationCore*>(userdata);
        if (core->finished) {
            return;
        }
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            if (!core->added) {
                core->added = true;
                core->post({DnsSdRegistrationChange::Kind::added, core->name, std::nullopt});
            }
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Another machine answered for the name.
            core->withdrawn(DnsSdRegistrationChange::Kind::other);
            core->name = nextCollisionName(core->name);
            avahi_entry_group_reset(group);
            core->place(avahi_entry_group_get_client(group));
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            core->finish(avahiError(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    static void clientCallback(AvahiClient* activeClient, AvahiClientState state, void* userdata) {
        auto* core = static_cast<RegistrationCore*>(userdata);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            core->place(activeClient);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is being (re)claimed: the daemon dropped our entries;
            // they return once it runs again. Another machine holding it is a
            // collision, not a plain withdrawal.
            core->withdrawn(state == AVAHI_CLIENT_S_COLLISION ? DnsSdRegistrationChange::Kind::other
                                                              : DnsSdRegistrationChange::Kind::removed);
            if (core->group != nullptr) {
                avahi_entry_group_reset(core->group);
            }
            break;
        case AVAHI_CLIENT_FAILURE:
            core->finish(avahiError(avahi_client_errno(activeClient)));
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }
};

class AvahiRegistration final : public DnsSdRegistration, public std::enable_shared_from_this<AvahiRegistration> {
public:
    AvahiRegistration(DnsSdServiceAdvertisement advertisement, std::uint16_t port)
        : advertisement_(std::move(advertisement)), port_(port) {}
    ~AvahiRegistration() override { release(); }

    void setChangeHandler(ChangeHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    void start(std::shared_ptr<NetworkQueue> queue) override {
        {
            std::lock_guard lock(mutex_);
            if (started_ || cancelRequested_) {
                return;
            }
            started_ = true;
        }
        auto core = std::make_unique<RegistrationCore>();
        core->owner = weak_from_this();
        core->queue = std::move(queue);
        core->advertisement = advertisement_;
        core->port = port_;
        core->name = advertisement_.name;
        auto& loop = PollLoop::shared();
        if (!loop.isRunning()) {
            core->finish(pollUnavailable());
        } else {
            PollLock lock(loop);
            int error = 0;
            core->client = avahi_client_new(loop.api(), AvahiClientFlags(0), RegistrationCore::clientCallback,
                                            core.get(), &error);
            if (core->client == nullptr) {
                core->finish(avahiError(error));
            }
        }
        adopt(std::move(core));
    }

    void cancel() override {
        {
            std::lock_guard lock(mutex_);
            if (cancelRequested_) {
                return;
            }
            cancelRequested_ = true;
            handler_ = nullptr;
        }
        release();
    }

    void deliver(const DnsSdRegistrationChange& change) {
        platform::callOutsideLock(
            mutex_, [&]() -> ChangeHandler { return cancelRequested_ ? nullptr : handler_; }, change);
    }

private:
    void release() {
        std::unique_ptr<RegistrationCore> core;
        {
            std::lock_guard lock(mutex_);
            core = std::move(core_);
        }
        if (core && core->client != nullptr) {
            PollLock lock(PollLoop::shared());
            avahi_client_free(core->client); // withdraws the entry group
        }
    }

    void adopt(std::unique_ptr<RegistrationCore> core) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelRequested_) {
                core_ = std::move(core);
                return;
            }
        }
        if (core->client != nullptr) {
            PollLock lock(PollLoop::shared());
            avahi_client_free(core->client);
        }
    }

    const DnsSdServiceAdvertisement advertisement_;
    const std::uint16_t port_;
    std::mutex mutex_;
    ChangeHandler handler_;
    std::unique_ptr<RegistrationCore> core_;
    bool started_ = false;
    bool cancelRequested_ = false;
};

void RegistrationCore::post(DnsSdRegistrationChange change) {
    queue->async([owner = owner, change = std::move(change)] {
        if (auto self = owner.lock()) {
            self->deliver(change);
        }
    });
}

// ---- Resolving ----

struct ResolveJob {
    ServiceEndpointResolver::Completion completion;
    AvahiClient* client = nullptr;
    bool launched = false;
    bool settled = false;
    std::vector<HostPortEndpoint> addresses;
    std::optional<NetworkError> error;

    // On the poll thread: the first outcome wins; the client goes away on another
    // thread (never inside its own callback), then the completion runs.
    void settle(std::vector<HostPortEndpoint> found, std::optional<NetworkError> failure) {
        if (settled) {
            return;
        }
        settled = true;
        addresses = std::move(found);
        error = std::move(failure);
        if (launched) {
            dispatchGlobal(QualityOfService::utility, [this] { finish(); });
        }
    }

    void finish() {
        if (client != nullptr) {
            PollLock lock(PollLoop::shared());
            avahi_client_free(client);
            client = nullptr;
        }
        auto done = std::move(completion);
        auto found = std::move(addresses);
        auto failure = std::move(error);
        delete this;
        done(std::move(found), std::move(failure));
    }

    static void clientCallback(AvahiClient* activeClient, AvahiClientState state, void* userdata) {
        if (state == AVAHI_CLIENT_FAILURE) {
            static_cast<ResolveJob*>(userdata)->settle({}, avahiError(avahi_client_errno(activeClient)));
        }
    }

    static void resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex /*interface*/,
                                AvahiProtocol /*protocol*/, AvahiResolverEvent event, const char* /*name*/,
                                const char* /*type*/, const char* /*domain*/, const char* /*hostName*/,
                                const AvahiAddress* address, std::uint16_t port, AvahiStringList* /*txt*/,
                                AvahiLookupResultFlags /*flags*/, void* userdata) {
        auto* job = static_cast<ResolveJob*>(userdata);
        if (event == AVAHI_RESOLVER_FOUND && address != nullptr && address->proto == AVAHI_PROTO_INET) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            job->settle({HostPortEndpoint{text, port}}, std::nullopt);
        } else if (event == AVAHI_RESOLVER_FOUND) {
            job->settle({}, NetworkError::dns(AVAHI_ERR_INVALID_ADDRESS, "The service has no IPv4 address."));
        } else {
            job->settle({}, avahiError(avahi_client_errno(avahi_service_resolver_get_client(resolver))));
        }
    }
};

class AvahiBackend final : public DnsSdBackend {
public:
    std::shared_ptr<DnsSdBrowser> makeBrowser(std::string type, std::string domain) override {
        return std::make_shared<AvahiBrowser>(std::move(type), std::move(domain));
    }

    std::shared_ptr<DnsSdRegistration> makeRegistration(DnsSdServiceAdvertisement advertisement,
                                                        std::uint16_t port) override {
        return std::make_shared<AvahiRegistration>(std::move(advertisement), port);
    }

    void resolve(const ServiceEndpoint& service, Completion completion) override {
        AvahiIfIndex interface = AVAHI_IF_UNSPEC;
        if (service.interfaceName) {
            const unsigned index = if_nametoindex(service.interfaceName->c_str());
            if (index == 0) {
                completion({}, NetworkError::posix(ENODEV));
                return;
            }
            interface = static_cast<AvahiIfIndex>(index);
        }
        auto& loop = PollLoop::shared();
        if (!loop.isRunning()) {
            completion({}, pollUnavailable());
            return;
        }
        auto* job = new ResolveJob();
        job->completion = std::move(completion);
        {
            PollLock lock(loop);
            int error = 0;
            job->client = avahi_client_new(loop.api(), AvahiClientFlags(0), ResolveJob::clientCallback, job, &error);
            if (job->client == nullptr) {
                job->settle({}, avahiError(error));
            } else if (!job->settled &&
                       avahi_service_resolver_new(job->client, interface, AVAHI_PROTO_INET, service.name.c_str(),
                                                  service.type.c_str(), domainOrDefault(service.domain),
                                                  AVAHI_PROTO_INET, AvahiLookupFlags(0), ResolveJob::resolveCallback,
                                                  job) == nullptr) {
                job->settle({}, avahiError(avahi_client_errno(job->client)));
            }
            if (!job->settled) {
                job->launched = true;
                return;
            }
            if (job->client != nullptr) {
                avahi_client_free(job->client);
                job->client = nullptr;
            }
        }
        job->finish();
    }
};

} // namespace

std::shared_ptr<DnsSdBackend> systemDnsSdBackend() {
    static const std::shared_ptr<DnsSdBackend> backend = std::make_shared<AvahiBackend>();
    return backend;
}

} // namespace quandrel::platform
