#pragma once

// Finding a workspace host by DNS-SD: the service contract and its TXT record,
// the routes a browse yields, the host's own advertisement, and the plaintext
// identity exchange that a client runs before it asks for a workspace.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/DNSSD/DnsSdService.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Platform/Network/NetworkEndpoint.hpp"
#include "Platform/Network/TcpConnection.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

// The one error enumeration of workspace discovery.
class DnsSdWorkspaceDiscoveryError : public Error {
public:
    enum class Case {
        browserFailed,
        connectionFailed,
        invalidService,
        invalidTXTRecord,
        invalidIdentity,
        localNetworkDenied,
        timeout,
        expiredInstance,
    };

    Case kind;
    std::string detail; // browserFailed, connectionFailed

    static DnsSdWorkspaceDiscoveryError browserFailed(std::string detail);
    static DnsSdWorkspaceDiscoveryError connectionFailed(std::string detail);
    static DnsSdWorkspaceDiscoveryError invalidService();
    static DnsSdWorkspaceDiscoveryError invalidTXTRecord();
    static DnsSdWorkspaceDiscoveryError invalidIdentity();
    static DnsSdWorkspaceDiscoveryError localNetworkDenied();
    static DnsSdWorkspaceDiscoveryError timeout();
    static DnsSdWorkspaceDiscoveryError expiredInstance();

    bool operator==(const DnsSdWorkspaceDiscoveryError& other) const {
        return kind == other.kind && detail == other.detail;
    }

private:
    DnsSdWorkspaceDiscoveryError(Case kind, std::string detail);
};

// ---- The DNS-SD contract ----

namespace DnsSdWorkspaceDiscoveryContract {

inline constexpr std::string_view serviceType = "_quandrl._tcp";
inline constexpr std::string_view txtVersionKey = "txtvers";
inline constexpr std::string_view txtVersion = "1";
inline constexpr std::string_view protocolVersionKey = "protovers";
inline constexpr std::string_view endpoint = "bridge";
inline constexpr std::string_view desktopRole = "desktop";
inline constexpr std::string_view resolveType = "workspace.discovery.resolve";
inline constexpr std::string_view identityType = "workspace.discovery.identity";
inline constexpr std::string_view endpointKind = "bridge_session";
inline constexpr std::string_view appRole = "desktop_unified";
inline constexpr std::string_view framing = "tcp.length-prefixed-json";
inline constexpr std::int64_t expirySeconds = 6;

// The only keys a TXT record may carry, all of them required.
const std::set<std::string>& requiredTXTKeys();

// The host's instance name: an ASCII hint of the display name (at most
// 63 bytes with the suffix), "-" and the first 8 characters of the identifier.
std::string serviceInstanceName(std::string_view displayName, std::string_view instanceID);

// The name to show for a browsed instance name: the host part without the
// identifier suffix and any collision suffix, or one of the caller's fallbacks.
std::string userFacingServiceName(std::string_view name, std::string_view instanceID,
                                  std::string_view nearbyWindowsComputerFallback,
                                  std::string_view nearbyComputerFallback);

// Building blocks of the above, open for tests.
std::string asciiServiceHint(std::string_view displayName);
bool isCollisionSuffix(std::string_view text);
// 22 to 64 bytes of A-Z, a-z, 0-9, "_" and "-".
bool isValidInstanceID(std::string_view text);

using TXTEntries = std::vector<std::pair<std::string, std::string>>;
// RFC 6763 record data to key and value pairs (keys lower-cased, unique);
// throws invalidTXTRecord for a malformed record.
TXTEntries decodeEntries(ByteView data);
// Pairs to record data; an entry over 255 bytes cannot be written and throws
// invalidTXTRecord.
Bytes encodeEntries(const TXTEntries& entries);

} // namespace DnsSdWorkspaceDiscoveryContract

// The five TXT entries of a workspace host.
struct DnsSdWorkspaceTXTRecord {
    std::string version;
    std::string protocolVersion;
    std::string endpoint;
    std::string role;
    std::string instanceID;

    // The host's own record; throws invalidTXTRecord when the trimmed identifier
    // is not a valid instance identifier.
    static DnsSdWorkspaceTXTRecord forInstanceID(std::string_view instanceID);
    // A browsed record's bytes, strictly checked; any deviation throws invalidTXTRecord.
    static DnsSdWorkspaceTXTRecord fromNetworkData(ByteView data);

    // txtvers, protovers, role, ep, sid, in that order.
    Bytes networkData() const;

    bool operator==(const DnsSdWorkspaceTXTRecord&) const = default;
};

// ---- Routes, advertisement and connection parameters ----

struct DnsSdWorkspaceServiceRoute {
    platform::NetworkEndpoint endpoint;
    std::string instanceID;

    // The interface of a service endpoint bound to one, else "none".
    std::string interfaceName() const;

    bool operator==(const DnsSdWorkspaceServiceRoute&) const = default;
};

// One browsed route to a workspace host.
struct DnsSdWorkspaceService {
    DnsSdWorkspaceServiceRoute route;
    std::string serviceName;
    std::chrono::system_clock::time_point discoveredAt;

    // Throws invalidService for a result that is no "_quandrl._tcp" service with a
    // TXT record, and invalidTXTRecord for a record that fails its checks.
    static DnsSdWorkspaceService fromResult(const platform::DnsSdBrowseResult& result,
                                            std::chrono::system_clock::time_point discoveredAt);
    // One service per non-loopback interface of an unbound result (or the
    // result alone); errors as fromResult.
    static std::vector<DnsSdWorkspaceService> routes(const platform::DnsSdBrowseResult& result,
                                                     std::chrono::system_clock::time_point discoveredAt);

    // instanceID "|" endpoint description.
    std::string id() const;
    DnsSdWorkspaceService replacingRouteEndpoint(platform::NetworkEndpoint endpoint) const;
    // The same service without its interface, for a route bound to one.
    std::optional<DnsSdWorkspaceService> unscopedDnsSdRouteFallback() const;

    bool operator==(const DnsSdWorkspaceService&) const = default;
};

struct DnsSdWorkspaceIPv4Route {
    std::string host; // dotted decimal, no zone
    std::uint16_t port = 0;

    bool operator==(const DnsSdWorkspaceIPv4Route&) const = default;
};

namespace DnsSdWorkspaceConnectionRoute {
// The IPv4 host and port of a host-and-port endpoint ("%zone" dropped); nothing
// for names, IPv6, service endpoints and no endpoint. Nothing is resolved.
std::optional<DnsSdWorkspaceIPv4Route> ipv4HostPort(const std::optional<platform::NetworkEndpoint>& endpoint);
} // namespace DnsSdWorkspaceConnectionRoute

namespace DnsSdWorkspaceAdvertisement {
// The workspace listener's service; throws invalidTXTRecord for an invalid identifier.
platform::DnsSdServiceAdvertisement listenerService(std::string_view displayName,
                                                    std::string_view instanceID);
} // namespace DnsSdWorkspaceAdvertisement

namespace DnsSdWorkspaceTCPParameters {
// Plain IPv4 TCP, bound to the route's interface when it names one; no
// keep-alive.
platform::TcpParameters make(const platform::NetworkEndpoint& endpoint);
} // namespace DnsSdWorkspaceTCPParameters

// ---- The identity exchange ----

// "workspace.discovery.resolve", client to host.
struct DnsSdWorkspaceIdentityResolve {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string clientDeviceID;
    std::string instanceID;
    std::string nonce;

    static DnsSdWorkspaceIdentityResolve make(std::string requestID, std::string clientDeviceID,
                                              std::string instanceID, std::string nonce);
    static const std::set<std::string>& wireKeys();

    // Exactly the six keys, else invalidIdentity; JSON and type errors are
    // platform::JsonReadError.
    static DnsSdWorkspaceIdentityResolve decodeStrict(ByteView payload);
    // The host's check; throws invalidIdentity, or expiredInstance for a
    // well-formed request that names another instance.
    void validate(std::string_view expectedInstanceID, std::string_view localHostDeviceID) const;

    platform::Json toJson() const;
    Bytes jsonData() const; // compact, as the peers' default encoder writes
    static DnsSdWorkspaceIdentityResolve fromJson(const platform::Json& json);

    bool operator==(const DnsSdWorkspaceIdentityResolve&) const = default;
};

// "workspace.discovery.identity", host to client.
struct DnsSdWorkspaceIdentity {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string instanceID;
    std::string nonce;
    std::string hostDeviceID;
    std::string displayName;
    std::string platform;
    std::string appRole;
    std::string endpointKind;
    std::string framing;
    std::vector<std::string> capabilities;
    std::string host;
    std::int64_t port = 0;
    std::string sessionTarget;
    std::int64_t expiresInSeconds = 0;

    // The host's reply to a request, from its own values; checks nothing.
    static DnsSdWorkspaceIdentity make(const DnsSdWorkspaceIdentityResolve& resolve, std::string hostDeviceID,
                                       std::string displayName, std::string platform,
                                       const std::vector<std::string>& capabilities, std::string host,
                                       std::uint16_t port);
    static const std::set<std::string>& wireKeys();

    static DnsSdWorkspaceIdentity decodeStrict(ByteView payload);
    // The client's contract check against its request; throws invalidIdentity.
    void validate(const DnsSdWorkspaceIdentityResolve& resolve,
                  std::chrono::system_clock::time_point now) const;
    // The contract check, then the reply's host and port against the IPv4
    // address and port the connection reached.
    void validate(const DnsSdWorkspaceIdentityResolve& resolve, std::string_view expectedHost,
                  std::uint16_t expectedPort, std::chrono::system_clock::time_point now) const;

    platform::Json toJson() const;
    Bytes jsonData() const;
    static DnsSdWorkspaceIdentity fromJson(const platform::Json& json);

    bool operator==(const DnsSdWorkspaceIdentity&) const = default;
};

// Holds the connection on which an identity was obtained until someone takes
// it; a connection nobody took is cancelled when the holder goes.
class DnsSdWorkspaceResolvedConnection {
public:
    explicit DnsSdWorkspaceResolvedConnection(std::shared_ptr<platform::TcpConnection> connection);
    ~DnsSdWorkspaceResolvedConnection();
    DnsSdWorkspaceResolvedConnection(const DnsSdWorkspaceResolvedConnection&) = delete;
    DnsSdWorkspaceResolvedConnection& operator=(const DnsSdWorkspaceResolvedConnection&) = delete;

    // The connection the first time, nothing afterwards.
    std::shared_ptr<platform::TcpConnection> take();

private:
    std::mutex lock_;
    std::shared_ptr<platform::TcpConnection> connection_;
};

struct DnsSdResolvedWorkspaceIdentity {
    DnsSdWorkspaceService service;
    DnsSdWorkspaceIdentity identity;
    std::chrono::system_clock::time_point resolvedAt;
    std::shared_ptr<DnsSdWorkspaceResolvedConnection> connection; // shared by every copy

    // Throws std::invalid_argument unless the identity names the route's instance.
    DnsSdResolvedWorkspaceIdentity(DnsSdWorkspaceService service, DnsSdWorkspaceIdentity identity,
                                   std::chrono::system_clock::time_point resolvedAt,
                                   std::shared_ptr<DnsSdWorkspaceResolvedConnection> connection);

    std::chrono::system_clock::time_point expiresAt() const;

    // The connection is not compared.
    bool operator==(const DnsSdResolvedWorkspaceIdentity& other) const {
        return service == other.service && identity == other.identity && resolvedAt == other.resolvedAt;
    }
};

} // namespace quandrel
