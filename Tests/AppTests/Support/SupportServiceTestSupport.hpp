#pragma once

// A scripted support service over the local HTTPS server: it answers uploads
// manifests, PUTs and report requests like the real service unless a test queues
// other answers, and keeps every request it saw.

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Keychain/InMemoryKeychain.hpp"
#include "App/Support/BetaSupportIssueClient.hpp"
#include "TestSupport/ScriptedHttpsServer.hpp"
#include "TestSupport/TestSupport.hpp"

#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quandrel::testing {

inline constexpr const char* serviceReportID = "0123456789abcdef0123456789abcdef";
inline constexpr const char* serviceDeviceID = "mac-5f0e8c1e-8c0b-4c47-9d1a-2f1c9a7e0b11";
inline constexpr std::int64_t serviceClockSeconds = 1'767'225'600; // 2026-01-01T00:00:00Z

inline SupportReportDraft serviceDraft() {
    SupportReportDraft draft;
    draft.reportID = serviceReportID;
    draft.trigger = "manual";
    draft.category = "Screen";
    draft.appVersion = "1.0.0 (100)";
    draft.summary = "The shared screen froze.";
    draft.whatHappened = "It stopped after a minute.";
    draft.createdAtUTC = platform::SystemTime(std::chrono::seconds(serviceClockSeconds));
    return draft;
}

inline std::string uploadPrefix(const std::string& deviceID, const std::string& reportID) {
    return "support-staging/" + platform::base64UrlEncodeUnpadded(platform::sha256(bytesOf(deviceID))) + "/" +
           reportID + "/";
}

class ScriptedSupportService {
public:
    enum class Kind { manifest, put, report, other };

    ScriptedSupportService()
        : authority_("Quandrel Test Root", folder_.path()),
          server_(authority_, {"api.quandrel.test", "*.blob.quandrel.test"}) {
        server_.setHandler([this](const ScriptedHttpRequest& request) { return answer(request); });
    }

    static Kind kindOf(const ScriptedHttpRequest& request) {
        if (request.method == "PUT") {
            return Kind::put;
        }
        if (request.target == "/api/v2/host/support/uploads") {
            return Kind::manifest;
        }
        if (request.target == "/api/v2/host/support/reports") {
            return Kind::report;
        }
        return Kind::other;
    }

    // Answers given, in order, before the default ones.
    void queue(Kind kind, ScriptedHttpResponse response) {
        std::lock_guard lock(mutex_);
        queued_[static_cast<int>(kind)].push_back(std::move(response));
    }
    void answerEveryRequest(ScriptedHttpResponse response) {
        std::lock_guard lock(mutex_);
        always_ = std::move(response);
    }

    std::vector<ScriptedHttpRequest> requests(Kind kind) const {
        std::vector<ScriptedHttpRequest> result;
        for (auto& request : server_.requests()) {
            if (kindOf(request) == kind) {
                result.push_back(request);
            }
        }
        return result;
    }
    std::vector<ScriptedHttpRequest> allRequests() const { return server_.requests(); }

    BetaSupportServiceSettings settings(std::optional<double> timeout = std::nullopt) const {
        BetaSupportServiceSettings settings;
        settings.apiOrigin = "https://api.quandrel.test";
        settings.uploadHosts = {".blob.quandrel.test", "blob.quandrel.test"};
        settings.http.certificateAuthorityFile = authority_.certificateFile();
        settings.http.connectTo = {server_.connectTo()};
        settings.http.timeoutOverride = timeout;
        return settings;
    }

    const std::filesystem::path& folder() const { return folder_.path(); }
    const ScriptedHttpsServer& server() const { return server_; }
    const TestCertificateAuthority& authority() const { return authority_; }

private:
    ScriptedHttpResponse answer(const ScriptedHttpRequest& request) {
        const Kind kind = kindOf(request);
        std::lock_guard lock(mutex_);
        if (always_) {
            return *always_;
        }
        auto& queue = queued_[static_cast<int>(kind)];
        if (!queue.empty()) {
            ScriptedHttpResponse response = queue.front();
            queue.pop_front();
            return response;
        }
        switch (kind) {
        case Kind::manifest: {
            const auto manifest = nlohmann::json::parse(request.body);
            const std::string name = manifest["files"][0]["filename"];
            const std::string path = uploadPrefix(manifest["device_id"], manifest["idempotency_key"]) + name;
            ++uploadCounter_;
            nlohmann::json upload = {{"pathname", path},
                                     {"upload_url", "https://acct.blob.quandrel.test/c/" +
                                                        std::to_string(uploadCounter_) + "?sig=abc"}};
            return ScriptedHttpResponse::json(200, nlohmann::json({{"uploads", {upload}}}).dump());
        }
        case Kind::put:
            return ScriptedHttpResponse::json(201, "");
        case Kind::report:
            return ScriptedHttpResponse::json(
                201, R"({"support_reference":"SR-2026-0001","status":"received","redmine_linked":false})");
        case Kind::other:
            break;
        }
        return ScriptedHttpResponse::json(404, "{}");
    }

    TemporaryFolder folder_;
    TestCertificateAuthority authority_;
    ScriptedHttpsServer server_;
    mutable std::mutex mutex_;
    std::deque<ScriptedHttpResponse> queued_[4];
    std::optional<ScriptedHttpResponse> always_;
    int uploadCounter_ = 0;
};

// Records the waits the client asks for and never waits; a wait may cancel.
class RecordingSleeper {
public:
    BetaSupportIssueClient::Sleeper sleeper() {
        return [this](double seconds, const platform::TaskCancellation& cancellation) {
            std::lock_guard lock(mutex_);
            waits_.push_back(seconds);
            if (cancelDuringWait_) {
                cancelDuringWait_->cancel();
            }
            if (cancellation.isCancelled()) {
                throw platform::CancellationError();
            }
        };
    }
    std::vector<double> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    void cancelInWait(platform::TaskCancellation* cancellation) { cancelDuringWait_ = cancellation; }

private:
    mutable std::mutex mutex_;
    std::vector<double> waits_;
    platform::TaskCancellation* cancelDuringWait_ = nullptr;
};

struct SupportClientFixture {
    ScriptedSupportService service;
    RecordingSleeper sleeper;
    std::shared_ptr<SupportUploadCache> cache = std::make_shared<SupportUploadCache>();
    platform::InMemoryKeychain keychain;
    std::shared_ptr<const SupportKeychainSigningIdentity> identity =
        SupportKeychainSigningIdentity::loadOrCreate(keychain, serviceDeviceID);

    BetaSupportIssueClient::Environment environment(std::optional<double> timeout = std::nullopt) {
        BetaSupportIssueClient::Environment environment;
        environment.settings = service.settings(timeout);
        environment.identity = [this] { return identity; };
        environment.sleep = sleeper.sleeper();
        environment.now = [] { return platform::SystemTime(std::chrono::seconds(serviceClockSeconds)); };
        environment.useBuildIdentity = false;
        environment.osVersion = "Debian GNU/Linux 12 (bookworm); Linux 6.1.0";
        environment.productKey = std::nullopt;
        environment.releaseChannel = ReleaseChannel::development;
        return environment;
    }
    BetaSupportIssueClient client(std::optional<double> timeout = std::nullopt) {
        return BetaSupportIssueClient(cache, environment(timeout));
    }

    std::filesystem::path writeFile(const std::string& name, const Bytes& bytes) const {
        const auto path = service.folder() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static Bytes zip(std::size_t size) {
        Bytes bytes(size, 0x11);
        bytes[0] = 0x50;
        bytes[1] = 0x4B;
        return bytes;
    }
    static Bytes png(std::size_t size) {
        Bytes bytes(size, 0x22);
        const std::uint8_t signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        std::copy(std::begin(signature), std::end(signature), bytes.begin());
        return bytes;
    }
    static Bytes jpeg(std::size_t size) {
        Bytes bytes(size, 0x33);
        bytes[0] = 0xFF;
        bytes[1] = 0xD8;
        bytes[2] = 0xFF;
        return bytes;
    }
};

} // namespace quandrel::testing
