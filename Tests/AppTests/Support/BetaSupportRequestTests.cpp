#include "Platform/Crypto/P256.hpp"
#include "App/Text/Strings.hpp"
#include "AppTests/Support/SupportServiceTestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace beta_support_request_tests {
namespace {

using namespace quandrel;
using namespace quandrel::testing;
using Kind = ScriptedSupportService::Kind;

namespace {

Bytes jsonBody(const char* text) {
    return bytesOf(text);
}

// The failure of one signed request, as thrown.
std::exception_ptr failureOf(BetaSupportIssueClient& client, SupportClientFixture& fixture,
                             const std::string& path = "/api/v2/host/support/reports") {
    try {
        client.sendSignedJSON(jsonBody("{}"), path, serviceDeviceID, std::nullopt, *fixture.identity,
                              client.makeSession());
    } catch (...) {
        return std::current_exception();
    }
    ADD_FAILURE() << "the request did not fail";
    return nullptr;
}

template <class E> std::optional<E> as(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

// The public key of a JSON Web Key as PEM, behind the fixed P-256 key prefix.
std::string pemOfJwk(const Bytes& jwk) {
    const auto key = nlohmann::json::parse(textViewOf(jwk));
    EXPECT_EQ(key["crv"], "P-256");
    EXPECT_EQ(key["kty"], "EC");
    auto fromUrl = [](std::string text) {
        for (char& c : text) {
            c = c == '-' ? '+' : c == '_' ? '/' : c;
        }
        while (text.size() % 4 != 0) {
            text += '=';
        }
        return platform::base64Decode(text).value();
    };
    Bytes der = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
    const Bytes x = fromUrl(key["x"]);
    const Bytes y = fromUrl(key["y"]);
    EXPECT_EQ(x.size(), 32u);
    EXPECT_EQ(y.size(), 32u);
    der.insert(der.end(), x.begin(), x.end());
    der.insert(der.end(), y.begin(), y.end());
    return "-----BEGIN PUBLIC KEY-----\n" + platform::base64Encode(der) + "\n-----END PUBLIC KEY-----\n";
}

std::string fromBase64Url(std::string text) {
    for (char& c : text) {
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (text.size() % 4 != 0) {
        text += '=';
    }
    const Bytes bytes = platform::base64Decode(text).value();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(BetaSupportRequests, SignedRequestsCarryFreshProofsThatOpensslVerifies) {
    SupportClientFixture fixture;
    fixture.service.answerEveryRequest(ScriptedHttpResponse::json(200, R"({"ok":true})"));
    auto client = fixture.client();
    const auto session = client.makeSession();
    const Bytes body = jsonBody(R"({"a":"b/c"})");
    EXPECT_EQ(client.sendSignedJSON(body, "/api/v2/host/support/reports", serviceDeviceID,
                                    std::string("key-1"), *fixture.identity, session),
              jsonBody(R"({"ok":true})"));
    client.sendSignedJSON(body, "/api/v2/host/support/uploads", serviceDeviceID, std::nullopt,
                          *fixture.identity, session);

    const auto requests = fixture.service.allRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("idempotency-key"), "key-1");
    EXPECT_FALSE(requests[1].hasHeader("idempotency-key"));
    std::set<std::string> nonces;
    const std::string pem = pemOfJwk(fixture.identity->publicKey());
    std::ofstream(fixture.service.folder() / "key.pem") << pem;
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("host"), "api.quandrel.test");
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_EQ(request.header("accept"), "application/json");
        EXPECT_EQ(request.header("x-tessaly-proof-version"), "1");
        EXPECT_EQ(request.header("x-tessaly-timestamp"), std::to_string(serviceClockSeconds));
        const std::string nonce = request.header("x-tessaly-nonce");
        EXPECT_TRUE(std::regex_match(nonce, std::regex("[A-Za-z0-9_-]{22}"))) << nonce;
        nonces.insert(nonce);
        EXPECT_EQ(request.body, R"({"a":"b/c"})");

        const std::string canonical = std::string("quandrel-support-proof-v1\n") + request.target + "\n" +
                                      serviceDeviceID + "\n" + request.header("x-tessaly-timestamp") + "\n" +
                                      nonce + "\n" + hexEncodeLower(platform::sha256(bytesOf(request.body)));
        const std::string signature = fromBase64Url(request.header("x-tessaly-signature"));
        ASSERT_EQ(signature.size(), 64u);
        const Bytes der = platform::ecdsaSignatureDerFromRaw(bytesOf(signature));
        const auto folder = fixture.service.folder();
        std::ofstream(folder / "canonical.txt", std::ios::binary) << canonical;
        std::ofstream(folder / "signature.der", std::ios::binary)
            .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
        const std::string verdict = runCommand(
            "openssl dgst -sha256 -verify '" + (folder / "key.pem").string() + "' -signature '" +
            (folder / "signature.der").string() + "' '" + (folder / "canonical.txt").string() + "' 2>&1");
        EXPECT_EQ(verdict, "Verified OK\n") << request.target;
    }
    EXPECT_EQ(nonces.size(), 2u);
}

TEST(BetaSupportRequests, AnswersBecomeBodiesOrTheServicesTexts) {
    SupportClientFixture fixture;
    auto client = fixture.client();
    auto session = client.makeSession();
    auto send = [&] {
        return client.sendSignedJSON(jsonBody("{}"), "/api/v2/host/support/reports", serviceDeviceID,
                                     std::nullopt, *fixture.identity, session);
    };

    fixture.service.queue(Kind::report, ScriptedHttpResponse::json(200, std::string(32'768, ' ')));
    EXPECT_EQ(send().size(), 32'768u);
    fixture.service.queue(Kind::report, ScriptedHttpResponse::json(200, ""));
    EXPECT_TRUE(send().empty());
    EXPECT_THROW(BetaSupportIssueClient::parseV2Result({}), SupportReportingError);

    fixture.service.queue(Kind::report, ScriptedHttpResponse::json(200, std::string(32'769, ' ')));
    auto tooLarge = failureOf(client, fixture);
    EXPECT_EQ(as<SupportReportingError>(tooLarge),
              SupportReportingError::transport("The Beta support service returned an invalid response."));
    EXPECT_FALSE(BetaSupportIssueClient::isRetryable(tooLarge));

    struct Case {
        int status;
        std::string body;
        std::optional<std::string> code;
        std::string message;
    };
    const std::string submitFailed = "The Beta support report could not be submitted. Try again later.";
    const std::string conflict =
        "This Beta report was already submitted. Review the existing support reference.";
    const std::string identity = Strings::betaSupportIdentityInvalid();
    const std::vector<Case> cases = {
        {409, "", std::nullopt, conflict},
        {409, R"({"error":{"code":"DEVICE_PROOF_INVALID"}})", "DEVICE_PROOF_INVALID", identity},
        {401, R"({"error":{"code":"DEVICE_PROOF_INVALID","message":"x"}})", "DEVICE_PROOF_INVALID", identity},
        {400, R"({"error":"DEVICE_PROOF_INVALID"})", std::nullopt, submitFailed},
        {400, R"({"error":{"code":7}})", std::nullopt, submitFailed},
        {500, "not json", std::nullopt, submitFailed},
        {400, R"({"error":{"code":"VALIDATION_FAILED"}})", "VALIDATION_FAILED", submitFailed},
    };
    for (const auto& c : cases) {
        fixture.service.queue(Kind::report, ScriptedHttpResponse::json(c.status, c.body));
        const auto failure = as<SupportHTTPFailure>(failureOf(client, fixture));
        ASSERT_TRUE(failure) << c.status << " " << c.body;
        EXPECT_EQ(*failure, SupportHTTPFailure(c.status, c.code, c.message)) << c.body;
        EXPECT_STREQ(failure->what(), c.message.c_str());
    }

    // A redirect is the answer itself: not followed, not retried.
    ScriptedHttpResponse redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "https://api.quandrel.test/elsewhere"}};
    fixture.service.queue(Kind::report, redirect);
    const auto redirected = failureOf(client, fixture);
    EXPECT_EQ(as<SupportHTTPFailure>(redirected), SupportHTTPFailure(302, std::nullopt, submitFailed));
    EXPECT_FALSE(BetaSupportIssueClient::isRetryable(redirected));
    EXPECT_EQ(fixture.service.requests(Kind::other).size(), 0u);
}

TEST(BetaSupportRequests, FailuresAreClassifiedForRetry) {
    SupportClientFixture fixture;
    auto client = fixture.client();
    for (int status : {429, 500, 503, 400, 401, 403, 404}) {
        fixture.service.queue(Kind::report, ScriptedHttpResponse::json(status, "{}"));
        const bool expected = status == 429 || status >= 500;
        EXPECT_EQ(BetaSupportIssueClient::isRetryable(failureOf(client, fixture)), expected) << status;
    }

    // A stalled service times out (short here) and may be tried again.
    {
        ScriptedHttpResponse stall;
        stall.stall = true;
        fixture.service.queue(Kind::report, stall);
        auto stalling = fixture.client(1.0);
        const auto timedOut = failureOf(stalling, fixture);
        EXPECT_EQ(as<platform::HttpError>(timedOut)->kind, platform::HttpError::Case::timedOut);
        EXPECT_TRUE(BetaSupportIssueClient::isRetryable(timedOut));
    }
    // A bad URL is refused before anything is sent, and is final.
    {
        const std::size_t before = fixture.service.allRequests().size();
        auto environment = fixture.environment();
        environment.settings.apiOrigin = "https://api.quandrel.test:99999";
        BetaSupportIssueClient bad(fixture.cache, environment);
        const auto badURL = failureOf(bad, fixture);
        EXPECT_EQ(as<platform::HttpError>(badURL)->kind, platform::HttpError::Case::badURL);
        EXPECT_FALSE(BetaSupportIssueClient::isRetryable(badURL));
        EXPECT_EQ(fixture.service.allRequests().size(), before);
    }
    // A server certificate from another authority fails, and is final.
    {
        TestCertificateAuthority other("Another Root", fixture.service.folder());
        auto environment = fixture.environment();
        environment.settings.http.certificateAuthorityFile = other.certificateFile();
        BetaSupportIssueClient untrusting(fixture.cache, environment);
        const auto untrusted = failureOf(untrusting, fixture);
        ASSERT_TRUE(as<platform::HttpError>(untrusted));
        EXPECT_FALSE(BetaSupportIssueClient::isRetryable(untrusted));
    }
    // Cancellation and the client's own errors are final too.
    EXPECT_FALSE(
        BetaSupportIssueClient::isRetryable(std::make_exception_ptr(platform::CancellationError())));
    EXPECT_FALSE(BetaSupportIssueClient::isRetryable(
        std::make_exception_ptr(SupportReportingError::identityUnavailable())));
}

TEST(BetaSupportRequests, TheScheduleTriesThreeTimesWithGrowingWaits) {
    SupportClientFixture fixture;
    auto client = fixture.client();
    const auto session = client.makeSession();
    fixture.service.answerEveryRequest(ScriptedHttpResponse::json(503, "{}"));
    auto send = [&] {
        return client.sendSignedJSON(jsonBody("{}"), "/api/v2/host/support/reports", serviceDeviceID,
                                     std::nullopt, *fixture.identity, session);
    };
    try {
        client.withRetries(send, platform::TaskCancellation::never());
        ADD_FAILURE() << "three failures passed";
    } catch (const SupportHTTPFailure& failure) {
        EXPECT_EQ(failure.status, 503);
    }
    EXPECT_EQ(fixture.service.allRequests().size(), 3u);
    EXPECT_EQ(fixture.sleeper.waits(), (std::vector<double>{1, 2}));
    // Every attempt is a new request with its own nonce.
    const auto requests = fixture.service.allRequests();
    EXPECT_NE(requests[0].header("x-tessaly-nonce"), requests[1].header("x-tessaly-nonce"));

    // Cancelled while waiting: the schedule ends with the cancellation.
    platform::TaskCancellation cancellation;
    fixture.sleeper.cancelInWait(&cancellation);
    EXPECT_THROW(client.withRetries(send, cancellation), platform::CancellationError);
    EXPECT_EQ(fixture.service.allRequests().size(), 4u);
}

TEST(BetaSupportRequests, ReportAnswersAreParsedStrictly) {
    const std::string invalid = "The Beta support service returned an invalid response.";
    struct Case {
        const char* body;
        bool ok;
        bool linked;
        bool hasURL;
    };
    const Case cases[] = {
        {R"({"support_reference":"SR-1","status":"received"})", true, false, false},
        {R"({"support_reference":"SR-1","status":"anything","redmine_linked":true,
             "redmine_issue_url":"https://issues.quandrel.example/issues/7"})",
         true, true, true},
        {R"({"support_reference":"SR-1","status":"received","redmine_linked":true})", false, false, false},
        {R"({"support_reference":"SR-1","status":"received","redmine_linked":true,
             "redmine_issue_url":"http://issues.quandrel.example/issues/7"})",
         false, false, false},
        {R"({"support_reference":"SR-1","status":"received","redmine_linked":false,
             "redmine_issue_url":"https://issues.quandrel.example/issues/7"})",
         true, false, true},
        {R"({"support_reference":"SR-1","status":"received","redmine_linked":"true"})", true, false, false},
        {R"({"support_reference":"","status":"received"})", false, false, false},
        {R"({"support_reference":"SR-1","status":""})", false, false, false},
        {R"({"support_reference":"SR-1"})", false, false, false},
        {R"(["SR-1"])", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        try {
            const auto result = BetaSupportIssueClient::parseV2Result(bytesOf(c.body));
            EXPECT_TRUE(c.ok) << c.body;
            EXPECT_EQ(result.supportReference, "SR-1");
            EXPECT_EQ(result.redmineLinked, c.linked) << c.body;
            EXPECT_EQ(result.redmineIssueURL.has_value(), c.hasURL) << c.body;
        } catch (const SupportReportingError& error) {
            EXPECT_FALSE(c.ok) << c.body;
            EXPECT_EQ(error, SupportReportingError::transport(invalid));
        }
    }
    const std::string padded = R"({"support_reference":"SR-1","status":"ok"})" + std::string(32'768, ' ');
    EXPECT_THROW(BetaSupportIssueClient::parseV2Result(bytesOf(padded)), SupportReportingError);
}

TEST(BetaSupportRequests, TheSigningKeyIsMadeOnceAndADamagedOneIsNeverReplaced) {
    platform::InMemoryKeychain keychain;
    const auto first = SupportKeychainSigningIdentity::loadOrCreate(keychain, serviceDeviceID);
    const auto again = SupportKeychainSigningIdentity::loadOrCreate(keychain, serviceDeviceID);
    EXPECT_EQ(first->publicKey(), again->publicKey());
    EXPECT_EQ(first->deviceID(), serviceDeviceID);
    const auto jwk = nlohmann::json::parse(textViewOf(first->publicKey()));
    EXPECT_EQ(jwk.size(), 4u);

    // A signature checks out against the published key.
    const Bytes message = bytesOf("canonical");
    const auto key = nlohmann::json::parse(textViewOf(first->publicKey()));
    Bytes x963 = {0x04};
    for (const char* coordinate : {"x", "y"}) {
        const std::string raw = fromBase64Url(key[coordinate]);
        x963.insert(x963.end(), raw.begin(), raw.end());
    }
    EXPECT_TRUE(platform::P256PublicKey::fromX963(x963).isValidSignature(first->sign(message), message));

    // A stored key that is no key: unavailable, and left as it is.
    const platform::KeychainQuery query{std::string(SupportKeychainSigningIdentity::keychainService),
                                        std::string(SupportKeychainSigningIdentity::keychainAccount),
                                        true};
    const Bytes damaged(32, 0x00);
    ASSERT_EQ(keychain.update(query, damaged, {}), platform::KeychainStatusCode::success);
    EXPECT_EQ(thrownError<SupportReportingError>(
                  [&] { SupportKeychainSigningIdentity::loadOrCreate(keychain, serviceDeviceID); }),
              SupportReportingError::identityUnavailable());
    Bytes stored;
    ASSERT_EQ(keychain.copyData(query, stored), platform::KeychainStatusCode::success);
    EXPECT_EQ(stored, damaged);

    // A keychain that cannot be read.
    platform::InMemoryKeychain locked;
    locked.setInterceptor([](const platform::InMemoryKeychain::Call&) {
        return std::optional<platform::KeychainStatus>(platform::KeychainStatusCode::interactionNotAllowed);
    });
    EXPECT_THROW(SupportKeychainSigningIdentity::loadOrCreate(locked, serviceDeviceID),
                 SupportReportingError);
    EXPECT_THROW(SupportKeychainSigningIdentity::loadOrCreate(keychain, " \n"), SupportReportingError);
}

TEST(BetaSupportRequests, TheDeviceIdentityPairsThisComputersIdWithItsKeychainKey) {
    TemporaryFolder folder;
    folder.pointUserFoldersHere();
    const auto keychainFolder = folder.path() / "data" / "Quandrel" / "Keychain";
    std::filesystem::create_directories(keychainFolder);
    std::ofstream(keychainFolder / "backend.json") << R"({"backend":"file"})";

    const auto provider = SupportKeychainSigningIdentity::deviceProvider();
    const auto first = provider();
    const auto second = provider();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->deviceID().rfind("mac-", 0), 0u);
    EXPECT_EQ(first->deviceID(), second->deviceID());
    EXPECT_EQ(first->publicKey(), second->publicKey());
}

} // namespace
} // namespace beta_support_request_tests
