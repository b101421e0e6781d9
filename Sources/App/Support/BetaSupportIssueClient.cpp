#include "App/Support/BetaSupportIssueClient.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Crypto/P256.hpp"
#include "Platform/Host/SystemFacts.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "App/Text/Strings.hpp"
#include "Workspace/Identity/DeviceIdentityStore.hpp"
#include "Workspace/Product/DeploymentProfile.hpp"
#include "Workspace/Product/ProductIdentity.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace quandrel {

namespace {

using platform::CancellationError;
using platform::HttpError;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::HttpSession;
using platform::TaskCancellation;
using SortedJson = nlohmann::json; // a std::map: keys in ascending byte (code point) order

constexpr std::int64_t bundleMaximumBytes = SupportUploadPolicy::diagnosticReserveBytes;
constexpr std::int64_t screenshotMaximumBytes = SupportUploadPolicy::maximumScreenshotBytes;
constexpr std::int64_t totalMaximumBytes = SupportUploadPolicy::maximumTotalBytes;
constexpr std::size_t maximumPathnameCharacters = 1'024;

SupportReportingError invalidResponse() {
    return SupportReportingError::transport(Strings::betaSupportInvalidResponse());
}

void checkCancellation(const TaskCancellation& cancellation) {
    if (cancellation.isCancelled()) {
        throw CancellationError();
    }
}

std::string compactSorted(const SortedJson& value) {
    return platform::writeJson(value, platform::JsonWriteOptions::log());
}

std::optional<platform::Json> parsedObject(ByteView body) {
    try {
        return platform::parseJsonObject(textViewOf(body));
    } catch (const platform::JsonReadError&) {
        return std::nullopt;
    }
}

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c);
    });
    return text;
}

std::size_t codePointCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct Attachment {
    std::string name;
    std::string contentType;
    Bytes data;
};

bool startsWith(const Bytes& data, std::initializer_list<std::uint8_t> signature) {
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

SortedJson fileEntry(const Attachment& attachment, const std::string& sha256) {
    SortedJson entry = SortedJson::object();
    entry["byte_length"] = static_cast<std::int64_t>(attachment.data.size());
    entry["content_type"] = attachment.contentType;
    entry["filename"] = attachment.name;
    entry["sha256"] = sha256;
    return entry;
}

void defaultSleep(double seconds, const TaskCancellation& cancellation) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        checkCancellation(cancellation);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    checkCancellation(cancellation);
}

} // namespace

// ---- Errors and identity ----

SupportHTTPFailure::SupportHTTPFailure(long s, std::optional<std::string> c, std::string m)
    : Error(m), status(s), code(std::move(c)), message(std::move(m)) {}

struct SupportKeychainSigningIdentity::Key {
    platform::P256PrivateKey privateKey;
};

SupportKeychainSigningIdentity::SupportKeychainSigningIdentity(std::string deviceID,
                                                                     std::shared_ptr<const Key> key,
                                                                     Bytes publicKey)
    : deviceID_(std::move(deviceID)), key_(std::move(key)), publicKey_(std::move(publicKey)) {}

Bytes SupportKeychainSigningIdentity::jsonWebKey(ByteView x963) {
    SortedJson jwk = SortedJson::object();
    jwk["crv"] = "P-256";
    jwk["kty"] = "EC";
    jwk["x"] = platform::base64UrlEncodeUnpadded(x963.subspan(1, 32));
    jwk["y"] = platform::base64UrlEncodeUnpadded(x963.subspan(33, 32));
    return bytesOf(compactSorted(jwk));
}

std::shared_ptr<const SupportKeychainSigningIdentity>
SupportKeychainSigningIdentity::loadOrCreate(platform::Keychain& keychain, std::string deviceID) {
    if (platform::trimWhitespaceAndNewlines(deviceID).empty()) {
        throw SupportReportingError::identityUnavailable();
    }
    // The user asked for this report, so a locked keyring may ask to be unlocked.
    const platform::KeychainQuery query{std::string(keychainService), std::string(keychainAccount), true};
    Bytes scalar;
    platform::KeychainStatus status = keychain.copyData(query, scalar);
    if (status == platform::KeychainStatusCode::itemNotFound) {
        const auto made = platform::P256PrivateKey::generate();
        Bytes fresh = made.rawScalar();
        status = keychain.add(query, fresh, platform::KeychainItemAttributes{});
        platform::secureZero(fresh);
        if (status == platform::KeychainStatusCode::duplicateItem) {
            status = keychain.copyData(query, scalar); // another process made it first
        } else if (status == platform::KeychainStatusCode::success) {
            status = keychain.copyData(query, scalar); // use what the keychain holds
        }
    }
    if (status != platform::KeychainStatusCode::success) {
        platform::secureZero(scalar);
        throw SupportReportingError::identityUnavailable();
    }
    try {
        auto key = std::make_shared<const Key>(Key{platform::P256PrivateKey::fromRawScalar(scalar)});
        platform::secureZero(scalar);
        Bytes publicKey = jsonWebKey(key->privateKey.publicKey().x963Representation());
        return std::shared_ptr<const SupportKeychainSigningIdentity>(
            new SupportKeychainSigningIdentity(std::move(deviceID), std::move(key), std::move(publicKey)));
    } catch (const platform::CryptoError&) {
        // A damaged stored key is left as it is: a new one would be another device to the service.
        platform::secureZero(scalar);
        throw SupportReportingError::identityUnavailable();
    }
}

Bytes SupportKeychainSigningIdentity::sign(ByteView canonicalRequest) const {
    try {
        return key_->privateKey.signature(canonicalRequest);
    } catch (const platform::CryptoError&) {
        throw SupportReportingError::identityUnavailable();
    }
}

BetaSupportIssueClient::IdentityProvider SupportKeychainSigningIdentity::deviceProvider() {
    return []() -> std::shared_ptr<const SupportSigningIdentity> {
        std::string deviceID;
        std::shared_ptr<platform::Keychain> keychain;
        try {
            deviceID = DeviceIdentityStore::makeDefault()->loadOrCreate().deviceID;
            keychain = platform::openUserKeychain();
        } catch (const std::exception&) {
            throw SupportReportingError::identityUnavailable();
        }
        return loadOrCreate(*keychain, std::move(deviceID));
    };
}

BetaSupportServiceSettings BetaSupportServiceSettings::configured() {
    BetaSupportServiceSettings settings;
    settings.apiOrigin = std::string(DeploymentProfile::apiOrigin);
    settings.uploadHosts = SupportUploadHosts::configured();
    return settings;
}

// ---- Client ----

BetaSupportIssueClient::BetaSupportIssueClient(std::shared_ptr<SupportUploadCache> uploadCache,
                                                     Environment environment)
    : uploadCache_(std::move(uploadCache)), environment_(std::move(environment)) {
    if (!environment_.identity) {
        environment_.identity = SupportKeychainSigningIdentity::deviceProvider();
    }
    if (!environment_.sleep) {
        environment_.sleep = defaultSleep;
    }
    if (!environment_.now) {
        environment_.now = [] { return std::chrono::system_clock::now(); };
    }
    if (environment_.useBuildIdentity) {
        environment_.osVersion = platform::currentSystemFacts().osVersion;
        environment_.productKey = ProductIdentity::current();
    }
    environment_.settings.http.maximumResponseBytes = maximumResponseBytes;
}

platform::HttpSession BetaSupportIssueClient::makeSession() const {
    return HttpSession(environment_.settings.http);
}

std::string BetaSupportIssueClient::canonicalRequest(ByteView body, std::string_view path,
                                                        std::string_view deviceID, std::string_view timestamp,
                                                        std::string_view nonce) {
    std::string text(canonicalRequestVersion);
    for (const std::string_view part : {path, deviceID, timestamp, nonce}) {
        text += '\n';
        text += part;
    }
    text += '\n';
    text += hexEncodeLower(platform::sha256(body));
    return text;
}

Bytes BetaSupportIssueClient::sendSignedJSON(const Bytes& body, const std::string& path,
                                                const std::string& deviceID,
                                                const std::optional<std::string>& idempotencyKey,
                                                const SupportSigningIdentity& signingIdentity,
                                                const HttpSession& session,
                                                const TaskCancellation& cancellation) const {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(environment_.now().time_since_epoch()).count();
    const std::string timestamp = platform::decimal(static_cast<std::int64_t>(seconds));
    const std::string nonce = platform::base64UrlEncodeUnpadded(platform::randomBytes(16));
    const std::string canonical = canonicalRequest(body, path, deviceID, timestamp, nonce);
    const Bytes signature = signingIdentity.sign(bytesOf(canonical));

    HttpRequest request;
    request.method = "POST";
    request.url = environment_.settings.apiOrigin + path;
    request.body = body;
    request.timeout = requestTimeout;
    request.headers = {
        {"Content-Type", "application/json"},
        {"Accept", "application/json"},
        {"x-tessaly-proof-version", std::string(proofVersion)},
        {"x-tessaly-timestamp", timestamp},
        {"x-tessaly-nonce", nonce},
        {"x-tessaly-signature", platform::base64UrlEncodeUnpadded(signature)},
    };
    if (idempotencyKey) {
        request.headers.push_back({"Idempotency-Key", *idempotencyKey});
    }
    HttpResponse response = boundedResponse(request, session, cancellation);
    checkCancellation(cancellation);
    if (response.statusCode >= 200 && response.statusCode <= 299) {
        return std::move(response.body);
    }
    throw SupportHTTPFailure(response.statusCode, errorCode(response.body),
                                errorMessage(response.body, response.statusCode));
}

HttpResponse BetaSupportIssueClient::boundedResponse(const HttpRequest& request,
                                                        const HttpSession& session,
                                                        const TaskCancellation& cancellation) {
    try {
        HttpResponse response = session.perform(request, cancellation);
        if (response.body.size() > maximumResponseBytes) {
            throw invalidResponse();
        }
        return response;
    } catch (const HttpError& error) {
        if (error.kind == HttpError::Case::responseTooLarge) {
            throw invalidResponse();
        }
        throw;
    }
}

std::optional<std::string> BetaSupportIssueClient::errorCode(ByteView body) {
    const auto object = parsedObject(body);
    if (!object) {
        return std::nullopt;
    }
    const auto error = object->find("error");
    if (error == object->end() || !error->is_object()) {
        return std::nullopt;
    }
    const auto code = error->find("code");
    if (code == error->end() || !code->is_string()) {
        return std::nullopt;
    }
    return code->get<std::string>();
}

std::string BetaSupportIssueClient::errorMessage(ByteView body, long statusCode) {
    if (errorCode(body) == std::optional<std::string>("DEVICE_PROOF_INVALID")) {
        return Strings::betaSupportIdentityInvalid();
    }
    return statusCode == 409 ? Strings::betaSupportConflict() : Strings::betaSupportSubmitFailed();
}

bool BetaSupportIssueClient::isRetryable(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const SupportHTTPFailure*>(&error)) {
        return failure->status == 429 || failure->status >= 500;
    }
    if (const auto* http = dynamic_cast<const HttpError*>(&error)) {
        return http->isTransient();
    }
    return false;
}

bool BetaSupportIssueClient::isRetryable(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isRetryable(e);
    } catch (...) {
        return false;
    }
}

BetaSupportIssueResult BetaSupportIssueClient::parseV2Result(ByteView body) {
    if (body.size() > maximumResponseBytes) {
        throw invalidResponse();
    }
    const auto object = parsedObject(body);
    if (!object) {
        throw invalidResponse();
    }
    auto nonEmptyText = [&](const char* key) -> std::string {
        const auto it = object->find(key);
        if (it == object->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
            throw invalidResponse();
        }
        return it->get<std::string>();
    };
    BetaSupportIssueResult result;
    result.supportReference = nonEmptyText("support_reference");
    result.status = nonEmptyText("status");
    const auto linked = object->find("redmine_linked");
    result.redmineLinked = linked != object->end() && linked->is_boolean() && linked->get<bool>();
    const auto url = object->find("redmine_issue_url");
    if (url != object->end() && url->is_string()) {
        result.redmineIssueURL = SupportUploadPolicy::safeIssueURL(url->get_ref<const std::string&>());
    }
    if (result.redmineLinked && !result.redmineIssueURL) {
        throw invalidResponse();
    }
    return result;
}

void BetaSupportIssueClient::waitBeforeAttempt(int attempt, const TaskCancellation& cancellation) const {
    checkCancellation(cancellation);
    environment_.sleep(static_cast<double>(attempt), cancellation);
    checkCancellation(cancellation);
}

// ---- Submission ----

std::string BetaSupportIssueClient::mapCategory(std::string_view category) {
    const std::string lower = platform::lowercased(category);
    if (lower.find("update") != std::string::npos) {
        return "update";
    }
    if (lower.find("crash") != std::string::npos) {
        return "crash";
    }
    return "other";
}

std::string BetaSupportIssueClient::buildSummary(const SupportReportDraft& draft) {
    std::string summary = draft.summary.empty() ? draft.whatHappened : draft.summary;
    if (!draft.whatHappened.empty() && summary.find(draft.whatHappened) == std::string::npos) {
        summary += "\n\nWhat happened: " + draft.whatHappened;
    }
    return platform::prefixCharacters(summary, 2000);
}

bool BetaSupportIssueClient::hasPendingSubmission(const std::string& reportID) const {
    return uploadCache_->reportBody(reportID).has_value();
}

namespace {

// The diagnostics bundle as its attachment: a zip archive within its bound.
Attachment bundleAttachment(const std::filesystem::path& bundleURL) {
    Bytes bundle;
    try {
        bundle = SupportUploadPolicy::readBoundedFile(bundleURL, bundleMaximumBytes);
    } catch (const std::exception&) {
        throw SupportReportingError::transport(Strings::betaSupportBundleInvalid());
    }
    if (bundle.size() < 4 || static_cast<std::int64_t>(bundle.size()) > bundleMaximumBytes ||
        !startsWith(bundle, {0x50, 0x4B})) {
        throw SupportReportingError::transport(Strings::betaSupportBundleInvalid());
    }
    return {bundleURL.filename().string(), "application/zip", std::move(bundle)};
}

// A screenshot as the attachment numbered `number`: a PNG or JPEG image, by its
// name and its first bytes, within its bound.
Attachment screenshotAttachment(const std::filesystem::path& url, std::size_t number) {
    Bytes data;
    try {
        data = SupportUploadPolicy::readBoundedFile(url, screenshotMaximumBytes);
    } catch (const std::exception&) {
        throw SupportReportingError::transport(Strings::supportInvalidScreenshot());
    }
    std::string extension = url.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    extension = lowerAscii(extension);
    std::string contentType;
    bool signatureMatches = false;
    if (extension == "png") {
        contentType = "image/png";
        signatureMatches = startsWith(data, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
    } else if (extension == "jpg" || extension == "jpeg") {
        contentType = "image/jpeg";
        signatureMatches = startsWith(data, {0xFF, 0xD8, 0xFF});
    } else {
        throw SupportReportingError::transport(Strings::supportScreenshotInvalid());
    }
    if (!signatureMatches || data.empty() ||
        static_cast<std::int64_t>(data.size()) > screenshotMaximumBytes) {
        throw SupportReportingError::transport(Strings::supportScreenshotInvalid());
    }
    char text[8];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(number));
    return {"screenshot-" + std::string(text) + "." + extension, contentType, std::move(data)};
}

// The bundle, then the screenshots (at most four), all read and checked before
// anything is sent, and together within the total bound.
std::vector<Attachment> readAttachments(const std::filesystem::path& bundleURL,
                                        const std::vector<std::filesystem::path>& screenshotURLs) {
    if (screenshotURLs.size() > 4) {
        throw SupportReportingError::transport(Strings::supportScreenshotMaximum());
    }
    std::vector<Attachment> attachments;
    attachments.push_back(bundleAttachment(bundleURL));
    for (const auto& url : screenshotURLs) {
        attachments.push_back(screenshotAttachment(url, attachments.size()));
    }
    std::int64_t totalBytes = 0;
    for (const auto& attachment : attachments) {
        totalBytes += static_cast<std::int64_t>(attachment.data.size());
    }
    if (totalBytes > totalMaximumBytes) {
        throw SupportReportingError::transport(Strings::supportUploadTooLarge());
    }
    return attachments;
}

// The report object, its values taken once, now.
SortedJson reportObject(const SupportReportDraft& draft,
                        const std::vector<SupportReportSourceDescriptor>& sources,
                        const BetaSupportIssueClient::Environment& environment) {
    SortedJson metadata = SortedJson::object();
    metadata["app_version"] = draft.appVersion;
    metadata["feature"] = "support";
    metadata["host_platform"] = "macos";
    for (const auto& source : sources) {
        if (source.source == "mobile") {
            metadata["mobile_platform"] = source.platform;
            break;
        }
    }
    metadata["origin_platform"] = "macos";
    metadata["os_version"] = environment.osVersion;
    metadata["product_key"] = environment.productKey.value_or(std::string(ProductIdentity::legacyTessaly));
    switch (environment.releaseChannel) {
    case ReleaseChannel::stable:
        metadata["release_channel"] = "stable";
        break;
    case ReleaseChannel::privateBeta:
        metadata["release_channel"] = "private_beta";
        break;
    default:
        metadata["release_channel"] = "shared";
        break;
    }
    std::set<std::string> sourceNames;
    for (const auto& source : sources) {
        sourceNames.insert(source.source);
    }
    if (sourceNames.empty()) {
        sourceNames.insert("desktop");
    }
    metadata["report_sources"] = SortedJson(std::vector<std::string>(sourceNames.begin(), sourceNames.end()));
    metadata["session_state"] = "unknown";

    SortedJson report = SortedJson::object();
    report["category"] = BetaSupportIssueClient::mapCategory(draft.category);
    report["diagnostics_redacted"] = true;
    report["metadata"] = std::move(metadata);
    report["summary"] = BetaSupportIssueClient::buildSummary(draft);
    return report;
}

// Where the service lets one file be stored: its storage path (under this device
// and report) and the upload address (on an allowed host).
struct StoragePlace {
    std::string pathname;
    std::string uploadURL;
};

StoragePlace storagePlaceIn(const Bytes& answer, const std::string& expectedPrefix,
                            const SupportUploadHosts& uploadHosts) {
    const auto object = answer.size() <= BetaSupportIssueClient::maximumResponseBytes
                            ? parsedObject(answer)
                            : std::nullopt;
    if (!object) {
        throw invalidResponse();
    }
    const auto uploads = object->find("uploads");
    if (uploads == object->end() || !uploads->is_array() || uploads->size() != 1 ||
        !(*uploads)[0].is_object()) {
        throw invalidResponse();
    }
    const auto& upload = (*uploads)[0];
    const auto path = upload.find("pathname");
    const auto address = upload.find("upload_url");
    if (path == upload.end() || !path->is_string() || address == upload.end() || !address->is_string()) {
        throw invalidResponse();
    }
    const std::string& storedPath = path->get_ref<const std::string&>();
    if (storedPath.rfind(expectedPrefix, 0) != 0 || codePointCount(storedPath) > maximumPathnameCharacters ||
        storedPath.find("..") != std::string::npos) {
        throw invalidResponse();
    }
    const auto uploadURL =
        SupportUploadPolicy::safeUploadURL(address->get_ref<const std::string&>(), uploadHosts);
    if (!uploadURL) {
        throw invalidResponse();
    }
    return {storedPath, uploadURL->text};
}

} // namespace

struct BetaSupportIssueClient::FileUpload {
    const std::string& contentType;
    const Bytes& data;
    const std::string& uploadKey;      // the upload cache's key of this file of this report
    const Bytes& manifestBody;         // the signed request announcing the file
    const std::string& expectedPrefix; // every storage path of this device and report starts so
    const SupportSigningIdentity& identity;
};

std::string BetaSupportIssueClient::uploadFile(const FileUpload& upload, const HttpSession& session,
                                                  const TaskCancellation& cancellation) const {
    for (int attempt = 0;; ++attempt) {
        checkCancellation(cancellation);
        auto retryOrThrow = [&](const std::exception_ptr& failure) {
            checkCancellation(cancellation);
            if (attempt >= maximumAttempts - 1 || !isRetryable(failure)) {
                std::rethrow_exception(failure);
            }
            waitBeforeAttempt(attempt + 1, cancellation);
        };
        Bytes answer;
        try {
            answer = sendSignedJSON(upload.manifestBody, std::string(uploadsPath), upload.identity.deviceID(),
                                    std::nullopt, upload.identity, session, cancellation);
        } catch (...) {
            retryOrThrow(std::current_exception());
            continue;
        }
        const StoragePlace place =
            storagePlaceIn(answer, upload.expectedPrefix, environment_.settings.uploadHosts);

        HttpRequest put;
        put.method = "PUT";
        put.url = place.uploadURL;
        put.timeout = uploadTimeout;
        put.headers = {{"Content-Type", upload.contentType}};
        put.body = upload.data;
        HttpResponse answerToPut;
        try {
            answerToPut = boundedResponse(put, session, cancellation);
        } catch (...) {
            retryOrThrow(std::current_exception());
            continue;
        }
        const long status = answerToPut.statusCode;
        if (status >= 200 && status <= 299) {
            uploadCache_->store(place.pathname, upload.uploadKey, environment_.now());
            return place.pathname;
        }
        if (status == 403 || status == 429 || status >= 500) {
            if (attempt >= maximumAttempts - 1) {
                throw SupportReportingError::transport(Strings::supportUploadFileFailed());
            }
            waitBeforeAttempt(attempt + 1, cancellation);
        } else {
            throw SupportReportingError::transport(Strings::supportUploadFileFailed());
        }
    }
}

BetaSupportIssueResult BetaSupportIssueClient::createIssueV2(
    const SupportReportDraft& draft, const std::filesystem::path& bundleURL,
    const std::vector<std::filesystem::path>& screenshotURLs,
    const std::vector<SupportReportSourceDescriptor>& sources, const ProgressHandler& onUploadProgress,
    const std::function<void()>& onCreatingReport, const TaskCancellation& cancellation) const {
    std::shared_ptr<const SupportSigningIdentity> identity;
    try {
        identity = environment_.identity ? environment_.identity() : nullptr;
    } catch (...) {
        identity = nullptr;
    }
    if (!identity) {
        throw SupportReportingError::identityUnavailable();
    }
    const HttpSession session = makeSession();
    const std::string& reportID = draft.reportID;

    auto sendReport = [&](const Bytes& body) {
        if (onCreatingReport) {
            onCreatingReport();
        }
        try {
            const Bytes answer = sendSignedJSON(body, std::string(reportsPath), identity->deviceID(),
                                                reportID, *identity, session, cancellation);
            return parseV2Result(answer);
        } catch (const SupportHTTPFailure& failure) {
            if (failure.status == 400 && failure.code == std::optional<std::string>("VALIDATION_FAILED")) {
                uploadCache_->remove(reportID); // the service refused this body: start over next time
            }
            throw;
        }
    };

    if (auto frozen = uploadCache_->reportBody(reportID)) {
        return sendReport(*frozen);
    }

    const std::vector<Attachment> attachments = readAttachments(bundleURL, screenshotURLs);
    const platform::Json parsedKey = platform::parseJsonValue(textViewOf(identity->publicKey()));
    const SortedJson publicKey =
        SortedJson::parse(platform::writeJson(parsedKey, platform::JsonWriteOptions::log()));
    SortedJson report = reportObject(draft, sources, environment_);

    const std::int64_t total = static_cast<std::int64_t>(attachments.size());
    if (onUploadProgress) {
        onUploadProgress(0, total);
    }
    const std::string expectedPrefix =
        "support-staging/" +
        platform::base64UrlEncodeUnpadded(platform::sha256(bytesOf(identity->deviceID()))) + "/" + reportID +
        "/";

    // Each file once: one already stored for this report keeps its storage path.
    SortedJson files = SortedJson::array();
    for (std::size_t index = 0; index < attachments.size(); ++index) {
        const Attachment& attachment = attachments[index];
        checkCancellation(cancellation);
        const std::string sha = hexEncodeLower(platform::sha256(attachment.data));
        SortedJson entry = fileEntry(attachment, sha);
        const std::string uploadKey = reportID + "|" + attachment.name + "|" + sha;

        std::optional<std::string> pathname = uploadCache_->pathname(uploadKey, environment_.now());
        if (!pathname) {
            SortedJson manifest = SortedJson::object();
            manifest["device_id"] = identity->deviceID();
            manifest["files"] = SortedJson::array({entry});
            manifest["idempotency_key"] = reportID;
            manifest["platform"] = "macos";
            manifest["public_key"] = publicKey;
            manifest["schema_version"] = 1;
            const Bytes manifestBody = bytesOf(compactSorted(manifest));
            pathname = uploadFile(
                {attachment.contentType, attachment.data, uploadKey, manifestBody, expectedPrefix, *identity},
                session, cancellation);
        }
        entry["pathname"] = *pathname;
        files.push_back(std::move(entry));
        if (onUploadProgress) {
            onUploadProgress(static_cast<std::int64_t>(index) + 1, total);
        }
    }

    SortedJson body = SortedJson::object();
    body["device_id"] = identity->deviceID();
    body["files"] = std::move(files);
    body["idempotency_key"] = reportID;
    body["platform"] = "macos";
    body["public_key"] = publicKey;
    body["report"] = std::move(report);
    body["schema_version"] = 1;
    Bytes built = bytesOf(compactSorted(body));
    uploadCache_->freeze(built, reportID);
    // Two submissions of one report may race: the body frozen first is the one sent.
    const auto frozen = uploadCache_->reportBody(reportID);
    return sendReport(frozen ? *frozen : built);
}

} // namespace quandrel
