#include "Platform/Http/HttpClient.hpp"
#include "TestSupport/ScriptedHttpsServer.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace http_client_tests {
namespace {

using namespace quandrel;
using namespace quandrel::platform;
using quandrel::testing::ScriptedHttpRequest;
using quandrel::testing::ScriptedHttpResponse;
using quandrel::testing::ScriptedHttpsServer;
using quandrel::testing::ScopedEnvironment;
using quandrel::testing::TemporaryFolder;
using quandrel::testing::TestCertificateAuthority;

namespace {

struct HttpsFixture {
    TemporaryFolder folder;
    TestCertificateAuthority authority{"Quandrel Test Root", folder.path()};
    ScriptedHttpsServer server{authority, {"api.quandrel.test"}};

    HttpSession session(std::optional<double> timeout = std::nullopt) const {
        HttpSessionConfiguration configuration;
        configuration.certificateAuthorityFile = authority.certificateFile();
        configuration.connectTo = {server.connectTo()};
        configuration.timeoutOverride = timeout;
        return HttpSession(configuration);
    }
};

HttpRequest post(std::string path, std::string body) {
    HttpRequest request;
    request.method = "POST";
    request.url = "https://api.quandrel.test" + path;
    request.headers = {{"Content-Type", "application/json"}};
    request.body.assign(body.begin(), body.end());
    return request;
}

HttpError::Case failureOf(const HttpSession& session, const HttpRequest& request) {
    try {
        session.perform(request);
    } catch (const HttpError& error) {
        return error.kind;
    }
    ADD_FAILURE() << "the request did not fail";
    return HttpError::Case::other;
}

} // namespace

TEST(HttpClient, PostsOverVerifiedTlsAndReadsTheAnswer) {
    HttpsFixture fixture;
    fixture.server.setHandler(
        [](const ScriptedHttpRequest&) { return ScriptedHttpResponse::json(201, "{\"ok\":true}"); });
    const HttpResponse response = fixture.session().perform(post("/api/x?y=1", "{\"a\":1}"));
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "{\"ok\":true}");

    const auto requests = fixture.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/x?y=1");
    EXPECT_EQ(requests[0].body, "{\"a\":1}");
    EXPECT_EQ(requests[0].header("host"), "api.quandrel.test");
    EXPECT_FALSE(requests[0].hasHeader("expect"));
    EXPECT_FALSE(requests[0].hasHeader("cookie"));
}

TEST(HttpClient, PutSendsItsBodyWithOnlyTheGivenContentType) {
    HttpsFixture fixture;
    fixture.server.setHandler([](const ScriptedHttpRequest&) { return ScriptedHttpResponse::json(200, ""); });
    HttpRequest request;
    request.method = "PUT";
    request.url = "https://api.quandrel.test/blob";
    request.headers = {{"Content-Type", "image/png"}};
    request.body = Bytes(200'000, 0x5a); // large enough that curl would otherwise ask to continue
    EXPECT_EQ(fixture.session().perform(request).statusCode, 200);
    const auto requests = fixture.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].body.size(), 200'000u);
    EXPECT_EQ(requests[0].header("content-type"), "image/png");
    EXPECT_FALSE(requests[0].hasHeader("expect"));
}

TEST(HttpClient, BoundsTheAnswerBodyAtItsLimitExactly) {
    HttpsFixture fixture;
    fixture.server.setHandler([](const ScriptedHttpRequest& request) {
        return ScriptedHttpResponse::json(200, std::string(request.target == "/fits" ? 32'768 : 32'769, 'x'));
    });
    EXPECT_EQ(fixture.session().perform(post("/fits", "{}")).body.size(), 32'768u);
    EXPECT_EQ(failureOf(fixture.session(), post("/over", "{}")), HttpError::Case::responseTooLarge);
}

TEST(HttpClient, ADeclaredLengthAboveTheLimitIsRefusedBeforeTheBody) {
    HttpsFixture fixture;
    fixture.server.setHandler([](const ScriptedHttpRequest& request) {
        auto response = ScriptedHttpResponse::json(200, "{}");
        if (request.target == "/declared") {
            // Refused on the header alone: the short body would otherwise be a lost connection.
            response.declaredLength = 32'769;
        } else if (request.target == "/undeclared") {
            response.body = std::string(32'769, 'x');
            response.declaredLength = -1;
        } else {
            response.body = std::string(32'768, 'x');
            response.declaredLength = -1;
        }
        return response;
    });
    EXPECT_EQ(failureOf(fixture.session(), post("/declared", "{}")), HttpError::Case::responseTooLarge);
    EXPECT_EQ(failureOf(fixture.session(), post("/undeclared", "{}")), HttpError::Case::responseTooLarge);
    EXPECT_EQ(fixture.session().perform(post("/fits", "{}")).body.size(), 32'768u);
}

TEST(HttpClient, TheRequestTimeLimitEndsATransferThatKeepsItsConnection) {
    HttpsFixture fixture;
    fixture.server.setHandler([](const ScriptedHttpRequest&) {
        ScriptedHttpResponse response;
        response.stall = true;
        return response;
    });
    auto configuration = fixture.session().configuration();
    configuration.requestTimeLimit = 0.5;
    EXPECT_EQ(failureOf(HttpSession(configuration), post("/slow", "{}")), HttpError::Case::timedOut);
}

TEST(HttpClient, RedirectsAreTheFinalAnswer) {
    HttpsFixture fixture;
    fixture.server.setHandler([](const ScriptedHttpRequest&) {
        ScriptedHttpResponse response;
        response.status = 302;
        response.headers = {{"Location", "https://api.quandrel.test/elsewhere"}};
        return response;
    });
    EXPECT_EQ(fixture.session().perform(post("/start", "{}")).statusCode, 302);
    EXPECT_EQ(fixture.server.requests().size(), 1u);
}

TEST(HttpClient, FailuresAreClassified) {
    HttpsFixture fixture;
    // A certificate from another authority: refused, and not a transient failure.
    {
        TestCertificateAuthority other("Another Root", fixture.folder.path());
        HttpSessionConfiguration configuration;
        configuration.certificateAuthorityFile = other.certificateFile();
        configuration.connectTo = {fixture.server.connectTo()};
        try {
            HttpSession(configuration).perform(post("/x", "{}"));
            ADD_FAILURE() << "an untrusted server was accepted";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind, HttpError::Case::serverCertificateUntrusted) << error.what();
            EXPECT_FALSE(error.isTransient());
        }
    }
    // A name the certificate does not carry.
    {
        HttpRequest request = post("/x", "{}");
        request.url = "https://wrong.quandrel.test/x";
        const auto kind = failureOf(fixture.session(), request);
        EXPECT_TRUE(kind == HttpError::Case::serverCertificateUntrusted ||
                    kind == HttpError::Case::secureConnectionFailed);
    }
    // Bad URLs never reach a socket; other schemes are refused.
    for (const char* url : {"https://api.quandrel.test:99999/x", "https://exa mple/", "not a url", ""}) {
        HttpRequest request = post("/x", "{}");
        request.url = url;
        EXPECT_EQ(failureOf(fixture.session(), request), HttpError::Case::badURL) << url;
    }
    {
        HttpRequest request = post("/x", "{}");
        request.url = "http://api.quandrel.test/x";
        EXPECT_EQ(failureOf(fixture.session(), request), HttpError::Case::unsupportedURL);
    }
    EXPECT_GE(fixture.server.handshakeFailures(), 1u);
    EXPECT_TRUE(fixture.server.requests().empty());

    // Nobody listening: cannot connect, which may pass.
    {
        HttpSessionConfiguration configuration;
        configuration.certificateAuthorityFile = fixture.authority.certificateFile();
        configuration.connectTo = {"::127.0.0.1:1"};
        try {
            HttpSession(configuration).perform(post("/x", "{}"));
            ADD_FAILURE() << "connected to a closed port";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind, HttpError::Case::cannotConnectToHost) << error.what();
            EXPECT_TRUE(error.isTransient());
        }
    }
}

// Without a configured authority the standard bundle variables name the trust anchors,
// CURL_CA_BUNDLE before SSL_CERT_FILE; none set, the system's bundle refuses the test root.
TEST(HttpClient, TheStandardBundleVariablesNameTheTrustAnchors) {
    HttpsFixture fixture;
    fixture.server.setHandler([](const ScriptedHttpRequest&) { return ScriptedHttpResponse::json(200, "{}"); });
    TestCertificateAuthority other("Another Root", fixture.folder.path());
    const std::string ours = fixture.authority.certificateFile().string();
    const std::string theirs = other.certificateFile().string();
    struct Case {
        const char* curlBundle;
        const char* sslCertFile;
        bool trusted;
    };
    for (const Case& c : {Case{nullptr, ours.c_str(), true}, Case{ours.c_str(), nullptr, true},
                          Case{ours.c_str(), theirs.c_str(), true}, Case{theirs.c_str(), ours.c_str(), false},
                          Case{"", ours.c_str(), true}, Case{nullptr, nullptr, false}}) {
        ScopedEnvironment environment;
        environment.set("CURL_CA_BUNDLE", c.curlBundle);
        environment.set("SSL_CERT_FILE", c.sslCertFile);
        HttpSessionConfiguration configuration;
        configuration.connectTo = {fixture.server.connectTo()};
        const HttpSession session(configuration);
        const std::string label = std::string(c.curlBundle ? c.curlBundle : "-") + " / " +
                                  (c.sslCertFile ? c.sslCertFile : "-");
        if (c.trusted) {
            EXPECT_EQ(session.perform(post("/x", "{}")).statusCode, 200) << label;
        } else {
            EXPECT_EQ(failureOf(session, post("/x", "{}")), HttpError::Case::serverCertificateUntrusted) << label;
        }
    }
    // A configured authority wins over the variables.
    ScopedEnvironment environment;
    environment.set("CURL_CA_BUNDLE", theirs.c_str());
    EXPECT_EQ(fixture.session().perform(post("/x", "{}")).statusCode, 200);
}

TEST(HttpClient, AStalledServerTimesOutAndCancellationStopsAWait) {
    HttpsFixture fixture;
    fixture.server.setHandler([](const ScriptedHttpRequest&) {
        ScriptedHttpResponse response;
        response.stall = true;
        return response;
    });
    try {
        fixture.session(1.0).perform(post("/stall", "{}"));
        ADD_FAILURE() << "a stalled answer did not time out";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind, HttpError::Case::timedOut) << error.what();
        EXPECT_TRUE(error.isTransient());
    }

    TaskCancellation cancellation;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancellation.cancel();
    });
    EXPECT_THROW(fixture.session(30.0).perform(post("/stall", "{}"), cancellation), CancellationError);
    canceller.join();
}

} // namespace
} // namespace http_client_tests
