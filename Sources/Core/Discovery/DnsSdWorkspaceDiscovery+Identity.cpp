#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <algorithm>
#include <stdexcept>

namespace quandrel {

using platform::Json;
using platform::JsonObjectReader;

namespace {

constexpr std::string_view sessionTargetScheme = "bridge-session://";

// One JSON object with exactly the message's keys; a bare scalar is the
// parser's error, any other shape or key set is no identity message.
Json strictObject(ByteView payload, const std::set<std::string>& keys) {
    const Json value = platform::parseJsonValue(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    if (!value.is_object() && !value.is_array()) {
        throw platform::JsonReadError::invalidJson(
            "The top-level JSON value is neither an object nor an array.");
    }
    if (!value.is_object() || value.size() != keys.size()) {
        throw DnsSdWorkspaceDiscoveryError::invalidIdentity();
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!keys.contains(it.key())) {
            throw DnsSdWorkspaceDiscoveryError::invalidIdentity();
        }
    }
    return value;
}

bool isBlank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

void require(bool condition) {
    if (!condition) {
        throw DnsSdWorkspaceDiscoveryError::invalidIdentity();
    }
}

std::string sessionTargetOf(std::string_view host, std::int64_t port) {
    return std::string(sessionTargetScheme) + std::string(host) + ":" + platform::decimal(port);
}

} // namespace

// ---- Request ----

DnsSdWorkspaceIdentityResolve DnsSdWorkspaceIdentityResolve::make(std::string requestID,
                                                                  std::string clientDeviceID,
                                                                  std::string instanceID, std::string nonce) {
    return {std::string(DnsSdWorkspaceDiscoveryContract::resolveType),
            std::string(ProtocolConstants::version),
            std::move(requestID),
            std::move(clientDeviceID),
            std::move(instanceID),
            std::move(nonce)};
}

const std::set<std::string>& DnsSdWorkspaceIdentityResolve::wireKeys() {
    static const std::set<std::string> keys = {
        "type", "protocol_version", "request_id", "client_device_id", "instance_id", "nonce"};
    return keys;
}

DnsSdWorkspaceIdentityResolve DnsSdWorkspaceIdentityResolve::decodeStrict(ByteView payload) {
    return fromJson(strictObject(payload, wireKeys()));
}

void DnsSdWorkspaceIdentityResolve::validate(std::string_view expectedInstanceID,
                                             std::string_view localHostDeviceID) const {
    require(type == DnsSdWorkspaceDiscoveryContract::resolveType);
    require(protocolVersion == ProtocolConstants::version);
    require(!isBlank(requestID) && requestID.size() <= 128);
    require(!isBlank(clientDeviceID) && clientDeviceID.size() <= 256);
    require(clientDeviceID != localHostDeviceID);
    try {
        (void)DnsSdWorkspaceTXTRecord::forInstanceID(instanceID);
    } catch (const DnsSdWorkspaceDiscoveryError&) {
        throw DnsSdWorkspaceDiscoveryError::invalidIdentity();
    }
    require(DnsSdWorkspaceDiscoveryContract::isValidInstanceID(nonce));
    // Compared as sent: a host that renewed its identifier answers the old one as expired.
    if (instanceID != expectedInstanceID) {
        throw DnsSdWorkspaceDiscoveryError::expiredInstance();
    }
}

Json DnsSdWorkspaceIdentityResolve::toJson() const {
    Json json = Json::object();
    json["type"] = type;
    json["protocol_version"] = protocolVersion;
    json["request_id"] = requestID;
    json["client_device_id"] = clientDeviceID;
    json["instance_id"] = instanceID;
    json["nonce"] = nonce;
    return json;
}

Bytes DnsSdWorkspaceIdentityResolve::jsonData() const {
    return bytesOf(platform::writeJson(toJson()));
}

DnsSdWorkspaceIdentityResolve DnsSdWorkspaceIdentityResolve::fromJson(const Json& json) {
    const JsonObjectReader reader(json);
    return {reader.requiredString("type"),        reader.requiredString("protocol_version"),
            reader.requiredString("request_id"),  reader.requiredString("client_device_id"),
            reader.requiredString("instance_id"), reader.requiredString("nonce")};
}

// ---- Reply ----

DnsSdWorkspaceIdentity DnsSdWorkspaceIdentity::make(const DnsSdWorkspaceIdentityResolve& resolve,
                                                    std::string hostDeviceID, std::string displayName,
                                                    std::string platform,
                                                    const std::vector<std::string>& capabilities,
                                                    std::string host, std::uint16_t port) {
    std::vector<std::string> words(capabilities);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    DnsSdWorkspaceIdentity identity;
    identity.type = std::string(DnsSdWorkspaceDiscoveryContract::identityType);
    identity.protocolVersion = std::string(ProtocolConstants::version);
    identity.requestID = resolve.requestID;
    identity.instanceID = resolve.instanceID;
    identity.nonce = resolve.nonce;
    identity.hostDeviceID = std::move(hostDeviceID);
    identity.displayName = std::move(displayName);
    identity.platform = std::move(platform);
    identity.appRole = std::string(DnsSdWorkspaceDiscoveryContract::appRole);
    identity.endpointKind = std::string(DnsSdWorkspaceDiscoveryContract::endpointKind);
    identity.framing = std::string(DnsSdWorkspaceDiscoveryContract::framing);
    identity.capabilities = std::move(words);
    identity.sessionTarget = sessionTargetOf(host, port);
    identity.host = std::move(host);
    identity.port = port;
    identity.expiresInSeconds = DnsSdWorkspaceDiscoveryContract::expirySeconds;
    return identity;
}

const std::set<std::string>& DnsSdWorkspaceIdentity::wireKeys() {
    static const std::set<std::string> keys = {"type",           "protocol_version",
                                               "request_id",     "instance_id",
                                               "nonce",          "host_device_id",
                                               "display_name",   "platform",
                                               "app_role",       "endpoint_kind",
                                               "framing",        "capabilities",
                                               "host",           "port",
                                               "session_target", "expires_in_seconds"};
    return keys;
}

DnsSdWorkspaceIdentity DnsSdWorkspaceIdentity::decodeStrict(ByteView payload) {
    return fromJson(strictObject(payload, wireKeys()));
}

void DnsSdWorkspaceIdentity::validate(const DnsSdWorkspaceIdentityResolve& resolve,
                                      std::chrono::system_clock::time_point /*now*/) const {
    namespace Contract = DnsSdWorkspaceDiscoveryContract;
    require(type == Contract::identityType && protocolVersion == ProtocolConstants::version);
    require(requestID == resolve.requestID && instanceID == resolve.instanceID && nonce == resolve.nonce);
    require(!isBlank(hostDeviceID) && hostDeviceID.size() <= 256 && hostDeviceID != resolve.clientDeviceID);
    require(!isBlank(displayName) && displayName.size() <= 128);
    require(platform == "windows" || platform == "macos");
    require(appRole == Contract::appRole && endpointKind == Contract::endpointKind &&
            framing == Contract::framing);
    require(std::find(capabilities.begin(), capabilities.end(), "workspace.host") != capabilities.end());
    std::set<std::string_view> seen;
    for (const auto& word : capabilities) {
        require(!isBlank(word) && seen.insert(word).second);
    }
    require(!isBlank(host) && host.size() <= 255 && port >= 1 && port <= 65'535);
    require(sessionTarget == sessionTargetOf(host, port));
    require(expiresInSeconds >= 1 && expiresInSeconds <= 120);
}

void DnsSdWorkspaceIdentity::validate(const DnsSdWorkspaceIdentityResolve& resolve,
                                      std::string_view expectedHost, std::uint16_t expectedPort,
                                      std::chrono::system_clock::time_point now) const {
    validate(resolve, now);
    const auto replied = platform::parseIPv4Address(host);
    const auto reached = platform::parseIPv4Address(expectedHost);
    require(replied && reached && *replied == *reached && port == expectedPort);
}

Json DnsSdWorkspaceIdentity::toJson() const {
    Json json = Json::object();
    json["type"] = type;
    json["protocol_version"] = protocolVersion;
    json["request_id"] = requestID;
    json["instance_id"] = instanceID;
    json["nonce"] = nonce;
    json["host_device_id"] = hostDeviceID;
    json["display_name"] = displayName;
    json["platform"] = platform;
    json["app_role"] = appRole;
    json["endpoint_kind"] = endpointKind;
    json["framing"] = framing;
    json["capabilities"] = capabilities;
    json["host"] = host;
    json["port"] = port;
    json["session_target"] = sessionTarget;
    json["expires_in_seconds"] = expiresInSeconds;
    return json;
}

Bytes DnsSdWorkspaceIdentity::jsonData() const {
    return bytesOf(platform::writeJson(toJson()));
}

DnsSdWorkspaceIdentity DnsSdWorkspaceIdentity::fromJson(const Json& json) {
    const JsonObjectReader reader(json);
    DnsSdWorkspaceIdentity identity;
    identity.type = reader.requiredString("type");
    identity.protocolVersion = reader.requiredString("protocol_version");
    identity.requestID = reader.requiredString("request_id");
    identity.instanceID = reader.requiredString("instance_id");
    identity.nonce = reader.requiredString("nonce");
    identity.hostDeviceID = reader.requiredString("host_device_id");
    identity.displayName = reader.requiredString("display_name");
    identity.platform = reader.requiredString("platform");
    identity.appRole = reader.requiredString("app_role");
    identity.endpointKind = reader.requiredString("endpoint_kind");
    identity.framing = reader.requiredString("framing");
    identity.capabilities = reader.requiredStringArray("capabilities");
    identity.host = reader.requiredString("host");
    identity.port = reader.required<std::int64_t>("port");
    identity.sessionTarget = reader.requiredString("session_target");
    identity.expiresInSeconds = reader.required<std::int64_t>("expires_in_seconds");
    return identity;
}

// ---- The kept connection and the result ----

DnsSdWorkspaceResolvedConnection::DnsSdWorkspaceResolvedConnection(
    std::shared_ptr<platform::TcpConnection> connection)
    : connection_(std::move(connection)) {}

DnsSdWorkspaceResolvedConnection::~DnsSdWorkspaceResolvedConnection() {
    std::shared_ptr<platform::TcpConnection> untaken;
    {
        std::lock_guard guard(lock_);
        untaken = std::move(connection_);
    }
    if (untaken) {
        untaken->cancel();
    }
}

std::shared_ptr<platform::TcpConnection> DnsSdWorkspaceResolvedConnection::take() {
    std::lock_guard guard(lock_);
    return std::exchange(connection_, nullptr);
}

DnsSdResolvedWorkspaceIdentity::DnsSdResolvedWorkspaceIdentity(
    DnsSdWorkspaceService service, DnsSdWorkspaceIdentity identity,
    std::chrono::system_clock::time_point resolvedAt,
    std::shared_ptr<DnsSdWorkspaceResolvedConnection> connection)
    : service(std::move(service)), identity(std::move(identity)), resolvedAt(resolvedAt),
      connection(std::move(connection)) {
    if (this->identity.instanceID != this->service.route.instanceID) {
        throw std::invalid_argument("A resolved identity must name the instance of its route.");
    }
}

std::chrono::system_clock::time_point DnsSdResolvedWorkspaceIdentity::expiresAt() const {
    // Bounded so that a value no validated reply carries cannot overflow the clock.
    constexpr std::int64_t bound = 1'000'000'000;
    return resolvedAt + std::chrono::seconds(std::clamp(identity.expiresInSeconds, -bound, bound));
}

} // namespace quandrel
