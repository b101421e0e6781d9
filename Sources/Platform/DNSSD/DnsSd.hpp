#pragma once

// DNS-SD browsing, advertising and service resolution, behind one backend: the
// system's (Avahi) or an in-memory one that tests script.

#include "Platform/DNSSD/DnsSdService.hpp"
#include "Platform/Network/NetworkEndpoint.hpp"
#include "Platform/Network/NetworkError.hpp"
#include "Platform/Network/NetworkQueue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

// The life of a browse. `waiting` is not final (the browse goes on); `failed`
// ends it; `cancelled` is the last state, reported once after cancel().
struct DnsSdBrowserState {
    enum class Kind { setup, ready, waiting, failed, cancelled };

    Kind kind = Kind::setup;
    std::optional<NetworkError> error; // waiting and failed

    static DnsSdBrowserState setup() { return {Kind::setup, std::nullopt}; }
    static DnsSdBrowserState ready() { return {Kind::ready, std::nullopt}; }
    static DnsSdBrowserState waiting(NetworkError error) { return {Kind::waiting, std::move(error)}; }
    static DnsSdBrowserState failed(NetworkError error) { return {Kind::failed, std::move(error)}; }
    static DnsSdBrowserState cancelled() { return {Kind::cancelled, std::nullopt}; }

    bool operator==(const DnsSdBrowserState&) const = default;
};

// Browses one service type over IPv4 on every interface. Every handler runs on
// the queue given to start(), one at a time. The results handler receives the
// whole current set after every change: one result per instance (name, type,
// domain) with the interfaces it was seen on and the raw bytes of its TXT record.
// An instance appears once its TXT record was looked up (a failed lookup leaves
// it without a record).
class DnsSdBrowser {
public:
    using StateHandler = std::function<void(const DnsSdBrowserState& state)>;
    using ResultsHandler = std::function<void(const std::vector<DnsSdBrowseResult>& results)>;

    virtual ~DnsSdBrowser() = default;

    // Set before start(); a report that arrives while none is set is dropped.
    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void setResultsHandler(ResultsHandler handler) = 0;
    // Begins browsing. Later calls do nothing.
    virtual void start(std::shared_ptr<NetworkQueue> queue) = 0;
    // Stops browsing. Idempotent. The state handler then sees `cancelled` once and
    // nothing else; called on the browser's queue the cut is exact.
    virtual void cancel() = 0;
};

// What happened to an advertisement: it is `added` under `name` (which a name
// collision may have changed), `removed` (withdrawn by the system, or never
// placed; `error` says why), or `other`: a state that is neither placed nor
// withdrawn (another machine answered for the name, which is being placed anew).
struct DnsSdRegistrationChange {
    enum class Kind { added, removed, other };

    Kind kind = Kind::added;
    std::string name;
    std::optional<NetworkError> error;

    bool operator==(const DnsSdRegistrationChange&) const = default;
};

// Advertises one service on every interface over IPv4 while it runs. A name that
// another advertisement already holds is changed to "Name (2)", "Name (3)", ...
// (see nextCollisionName) until one is free. The handler runs on the queue given
// to start().
class DnsSdRegistration {
public:
    using ChangeHandler = std::function<void(const DnsSdRegistrationChange& change)>;

    virtual ~DnsSdRegistration() = default;

    virtual void setChangeHandler(ChangeHandler handler) = 0;
    // Places the advertisement. Later calls do nothing.
    virtual void start(std::shared_ptr<NetworkQueue> queue) = 0;
    // Withdraws it. Idempotent; no change is reported afterwards.
    virtual void cancel() = 0;
};

class DnsSdBackend : public ServiceEndpointResolver {
public:
    // An empty domain is the default one.
    virtual std::shared_ptr<DnsSdBrowser> makeBrowser(std::string type, std::string domain) = 0;
    virtual std::shared_ptr<DnsSdRegistration> makeRegistration(DnsSdServiceAdvertisement advertisement,
                                                                std::uint16_t port) = 0;
    // ServiceEndpointResolver::resolve: the IPv4 address and port of a service
    // instance, looked up on its interface when it names one.
};

// The system's DNS-SD (the Avahi daemon over D-Bus), made on first use. Without a
// daemon, browses fail and registrations report `removed`; a daemon that goes
// away ends every browse with `failed` and removes every advertisement. Refusals
// by the daemon's access policy are `denied` errors.
std::shared_ptr<DnsSdBackend> systemDnsSdBackend();

// Lets connections to service endpoints resolve through the system's DNS-SD,
// unless another resolver is already installed.
void useSystemDnsSdForServiceEndpoints();

// The name an advertisement takes after a collision: "Studio" -> "Studio (2)",
// "Studio (2)" -> "Studio (3)"; the base is shortened (at a character boundary)
// so the name stays within the 63 bytes of one DNS label.
std::string nextCollisionName(std::string_view name);

// The longest instance name, in bytes.
inline constexpr std::size_t maximumServiceNameLength = 63;

} // namespace quandrel::platform
