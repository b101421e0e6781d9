#pragma once

// The client of the maker's support service: signed JSON requests with bounded
// answers and the service's error texts, and the submission of one report (its
// bundle and screenshots uploaded file by file, then the report created). A retry
// reuses finished uploads and re-sends a report body once it was built.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Dates/Iso8601.hpp"
#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Http/Url.hpp"
#include "Platform/Keychain/Keychain.hpp"
#include "Workspace/Product/ReleaseChannel.hpp"
#include "Workspace/Support/SupportReportingModels.hpp"
#include "Workspace/Support/SupportUploadPolicy.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The service's answer to a created report.
struct BetaSupportIssueResult {
    std::string supportReference;
    std::string status;
    bool redmineLinked = false;
    std::optional<platform::Url> redmineIssueURL; // always present when linked

    bool operator==(const BetaSupportIssueResult&) const = default;
};

// An answer outside 2xx; its description is `message`.
class SupportHTTPFailure : public Error {
public:
    long status = 0;
    std::optional<std::string> code; // "error"."code" of the body
    std::string message;

    SupportHTTPFailure(long status, std::optional<std::string> code, std::string message);
    bool operator==(const SupportHTTPFailure& other) const {
        return status == other.status && code == other.code && message == other.message;
    }
    std::int64_t diagnosticCode() const noexcept override { return status; }
};

// The device's identity towards the support service.
class SupportSigningIdentity {
public:
    virtual ~SupportSigningIdentity() = default;
    virtual const std::string& deviceID() const = 0;
    // The public key as a JSON Web Key: the bytes of one JSON object.
    virtual const Bytes& publicKey() const = 0;
    // The signature of one canonical request; may throw.
    virtual Bytes sign(ByteView canonicalRequest) const = 0;
};

// ES256 with a key made once for this purpose alone and kept in the keychain;
// signatures are raw r||s.
class SupportKeychainSigningIdentity final : public SupportSigningIdentity {
public:
    static constexpr std::string_view keychainService = "com.vornik.quandrel.apple.support-proof";
    static constexpr std::string_view keychainAccount = "support-proof-key-v1";

    // The stored key, or a new one stored first. Throws
    // SupportReportingError::identityUnavailable when the keychain cannot give or
    // keep a usable key, or the device ID is blank.
    static std::shared_ptr<const SupportKeychainSigningIdentity> loadOrCreate(platform::Keychain& keychain,
                                                                                 std::string deviceID);

    // This computer's identity: its device identifier and the key in the user's keychain.
    static std::function<std::shared_ptr<const SupportSigningIdentity>()> deviceProvider();

    const std::string& deviceID() const override { return deviceID_; }
    const Bytes& publicKey() const override { return publicKey_; }
    Bytes sign(ByteView canonicalRequest) const override; // throws identityUnavailable

    // {"crv":"P-256","kty":"EC","x":...,"y":...} with x and y in unpadded base64url.
    static Bytes jsonWebKey(ByteView x963PublicKey);

private:
    struct Key;
    SupportKeychainSigningIdentity(std::string deviceID, std::shared_ptr<const Key> key, Bytes publicKey);
    std::string deviceID_;
    std::shared_ptr<const Key> key_;
    Bytes publicKey_;
};

// Where the client sends its requests; the build supplies the defaults.
struct BetaSupportServiceSettings {
    std::string apiOrigin;
    SupportUploadHosts uploadHosts;
    platform::HttpSessionConfiguration http;

    static BetaSupportServiceSettings configured();
};

class BetaSupportIssueClient {
public:
    static constexpr std::size_t maximumResponseBytes = 32'768;
    static constexpr double requestTimeout = 90;
    static constexpr double uploadTimeout = 120;
    static constexpr std::string_view proofVersion = "1";
    static constexpr std::string_view canonicalRequestVersion = "quandrel-support-proof-v1";
    static constexpr int maximumAttempts = 3;
    static constexpr std::string_view uploadsPath = "/api/v2/host/support/uploads";
    static constexpr std::string_view reportsPath = "/api/v2/host/support/reports";

    // The device's signing identity; null or a throw means there is none.
    using IdentityProvider = std::function<std::shared_ptr<const SupportSigningIdentity>()>;
    // Waits the seconds unless cancelled first (then throws CancellationError).
    using Sleeper = std::function<void(double seconds, const platform::TaskCancellation&)>;
    using Clock = std::function<platform::SystemTime()>;
    using ProgressHandler = std::function<void(std::int64_t finished, std::int64_t total)>;

    struct Environment {
        BetaSupportServiceSettings settings = BetaSupportServiceSettings::configured();
        IdentityProvider identity;             // default: SupportKeychainSigningIdentity::deviceProvider()
        Sleeper sleep;                         // default: a wait that ends early on cancellation
        Clock now;                             // default: the system clock
        std::string osVersion;                 // default: this system's version text
        std::optional<std::string> productKey; // default: the build's
        ReleaseChannel releaseChannel = ReleaseChannels::current();
        bool useBuildIdentity = true; // fill osVersion and productKey from the build when true
    };

    BetaSupportIssueClient(std::shared_ptr<SupportUploadCache> uploadCache, Environment environment);

    // ---- Submission ----

    // Sends one report. Callbacks run on the calling thread. Throws
    // SupportReportingError, SupportHTTPFailure, platform::HttpError,
    // platform::JsonReadError or platform::CancellationError.
    BetaSupportIssueResult
    createIssueV2(const SupportReportDraft& draft, const std::filesystem::path& bundleURL,
                  const std::vector<std::filesystem::path>& screenshotURLs,
                  const std::vector<SupportReportSourceDescriptor>& sources,
                  const ProgressHandler& onUploadProgress = nullptr,
                  const std::function<void()>& onCreatingReport = nullptr,
                  const platform::TaskCancellation& cancellation = platform::TaskCancellation::never()) const;

    // Whether a report body was built for the report, so a retry re-sends it.
    bool hasPendingSubmission(const std::string& reportID) const;

    static std::string mapCategory(std::string_view category);
    static std::string buildSummary(const SupportReportDraft& draft);

    // ---- Requests ----

    // A signed POST of a JSON body to the API origin plus `path`; the 2xx answer body.
    Bytes sendSignedJSON(
        const Bytes& body, const std::string& path, const std::string& deviceID,
        const std::optional<std::string>& idempotencyKey, const SupportSigningIdentity& signingIdentity,
        const platform::HttpSession& session,
        const platform::TaskCancellation& cancellation = platform::TaskCancellation::never()) const;

    // Any request with its answer body bounded to 32,768 bytes; one byte more is the
    // invalid-response error.
    static platform::HttpResponse boundedResponse(const platform::HttpRequest& request,
                                                  const platform::HttpSession& session,
                                                  const platform::TaskCancellation& cancellation);

    static std::string errorMessage(ByteView body, long statusCode);
    static std::optional<std::string> errorCode(ByteView body);
    static bool isRetryable(const std::exception& error);
    static bool isRetryable(const std::exception_ptr& error);
    static BetaSupportIssueResult parseV2Result(ByteView body);

    // Runs the operation up to three times while its failure is retryable, waiting
    // 1 s before the second attempt and 2 s before the third.
    template <class Operation>
    auto withRetries(Operation&& operation, const platform::TaskCancellation& cancellation) const
        -> decltype(operation()) {
        for (int attempt = 0;; ++attempt) {
            try {
                return operation();
            } catch (...) {
                if (attempt + 1 >= maximumAttempts || !isRetryable(std::current_exception())) {
                    throw;
                }
            }
            waitBeforeAttempt(attempt + 1, cancellation);
        }
    }

    // "quandrel-support-proof-v1", path, device ID, timestamp, nonce and the
    // lower-case hex SHA-256 of the body, joined by line feeds.
    static std::string canonicalRequest(ByteView body, std::string_view path, std::string_view deviceID,
                                        std::string_view timestamp, std::string_view nonce);

    // A session as every request of one call uses.
    platform::HttpSession makeSession() const;

private:
    void waitBeforeAttempt(int attempt, const platform::TaskCancellation& cancellation) const;
    // One file's upload: the manifest announcing it, then the file itself to the
    // storage address the service answers, retried as a request is. Its storage path.
    struct FileUpload;
    std::string uploadFile(const FileUpload& upload, const platform::HttpSession& session,
                           const platform::TaskCancellation& cancellation) const;

    std::shared_ptr<SupportUploadCache> uploadCache_;
    Environment environment_;
};

} // namespace quandrel
