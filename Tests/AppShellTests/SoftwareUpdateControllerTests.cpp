#include "App/Shell/SoftwareUpdateController.hpp"

#include "Platform/Dispatch/Dispatch.hpp"
#include "TestSupport/ScriptedHttpsServer.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace quandrel {
namespace software_update_controller_tests {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedHttpRequest;
using testing::ScriptedHttpResponse;
using testing::ScriptedHttpsServer;
using testing::TemporaryFolder;
using testing::TestCertificateAuthority;
using Time = std::chrono::system_clock::time_point;

const SoftwareUpdateTexts texts{"not configured", "idle",    "checking", "current",
                                   "available",      "network", "rejected", "browser failed at portal"};

constexpr const char* target = "/api/v1/public/releases/shared?product=tessaly";

nlohmann::json validCatalog(const std::string& version = "1.9.0.3", const std::string& build = "3") {
    return {{"ok", true},
            {"product_key", "tessaly"},
            {"channel", "shared"},
            {"releases",
             {{"macos",
               {{"platform", "macos"},
                {"version", version},
                {"build", build},
                {"sha256", std::string(64, 'a')},
                {"maturity", "final"},
                {"size", 1234}}}}}};
}

// A scripted backend, a manual main queue and clock, and a controller over them.
// The running build is 1.9.0.3.
struct UpdateFixture {
    TemporaryFolder folder;
    TestCertificateAuthority authority{"Quandrel Test Root", folder.path()};
    ScriptedHttpsServer server{authority, {"api.quandrel.test"}};
    std::shared_ptr<platform::ManualSerialExecutor> main = std::make_shared<platform::ManualSerialExecutor>();
    Time clock = Time(std::chrono::hours(500'000));
    std::optional<std::string> productKey;
    std::string apiOrigin = "https://api.quandrel.test";
    platform::Json info = {{"CFBundleVersion", "3"}, {"QVReleaseMarketingVersion", "1.9.0"}};
    bool browserOpens = true;
    std::vector<std::string> opened;
    std::vector<Time> formatted;
    std::optional<std::filesystem::path> trustAnchors;

    UpdateFixture() { answer(ScriptedHttpResponse::json(200, validCatalog().dump())); }

    void answer(ScriptedHttpResponse response) {
        server.setHandler([response](const ScriptedHttpRequest&) { return response; });
    }

    std::shared_ptr<SoftwareUpdateController> make() {
        SoftwareUpdateEnvironment environment;
        environment.mainQueue = main;
        environment.runInBackground = [](platform::DispatchWork work) {
            platform::dispatchGlobal(platform::QualityOfService::utility, std::move(work));
        };
        environment.productKey = [this] { return productKey; };
        environment.apiOrigin = apiOrigin;
        environment.portalOrigin = "https://portal.quandrel.test";
        environment.http.certificateAuthorityFile = trustAnchors.value_or(authority.certificateFile());
        environment.http.connectTo = {server.connectTo()};
        environment.bundle = [this] { return platform::BundleInfo::withInfo(info); };
        environment.now = [this] { return clock; };
        environment.formatLastChecked = [this](Time time) {
            formatted.push_back(time);
            return "checked " + std::to_string(formatted.size());
        };
        environment.openURL = [this](const std::string& url) {
            opened.push_back(url);
            return browserOpens;
        };
        environment.texts = texts;
        return SoftwareUpdateController::make(std::move(environment));
    }

    // Runs the main queue until the check under way has ended.
    void finishCheck(const SoftwareUpdateController& controller) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (controller.snapshot().working && std::chrono::steady_clock::now() < deadline) {
            if (main->runUntilIdle() == 0) {
                std::this_thread::sleep_for(2ms);
            }
        }
        ASSERT_FALSE(controller.snapshot().working) << "the check did not end";
    }

    // A fresh controller started once; its first check has ended.
    std::shared_ptr<SoftwareUpdateController> checked() {
        auto controller = make();
        main->run([&] { controller->start(); });
        finishCheck(*controller);
        return controller;
    }
};

TEST(SoftwareUpdateController, ABuildWithAProductKeyNeverChecks) {
    UpdateFixture fixture;
    fixture.productKey = "acme";
    const auto controller = fixture.make();
    fixture.main->run([&] {
        controller->start();
        controller->check();
    });
    EXPECT_FALSE(controller->hasTimer());
    EXPECT_EQ(controller->snapshot(), (SoftwareUpdateSnapshot{false, false, "not configured", "", ""}));
    EXPECT_EQ(fixture.main->pendingCount(), 0u);
    EXPECT_TRUE(fixture.server.requests().empty());
}

TEST(SoftwareUpdateController, ABuildWithoutAnUpdateServiceNeverChecks) {
    for (const std::string origin : {"", "https://api.quandrel.example", "https://example:8443"}) {
        SCOPED_TRACE(origin);
        UpdateFixture fixture;
        fixture.apiOrigin = origin;
        const auto controller = fixture.make();
        fixture.main->run([&] {
            controller->start();
            controller->check();
        });
        EXPECT_FALSE(controller->hasTimer());
        EXPECT_EQ(controller->snapshot(), (SoftwareUpdateSnapshot{false, false, "not configured", "", ""}));
        EXPECT_TRUE(fixture.server.requests().empty());
    }
}

TEST(SoftwareUpdateController, ACheckBeforeStartOrDuringACheckDoesNothing) {
    UpdateFixture fixture;
    const auto controller = fixture.make();
    std::vector<SoftwareUpdateSnapshot> seen;
    controller->setObserver([&](const SoftwareUpdateSnapshot& s) { seen.push_back(s); });
    fixture.main->run([&] { controller->check(); });
    EXPECT_TRUE(seen.empty());
    fixture.main->run([&] {
        controller->start();
        controller->check();
        controller->start();
    });
    fixture.finishCheck(*controller);
    EXPECT_EQ(fixture.server.requests().size(), 1u);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].status, "idle");
    EXPECT_TRUE(seen[0].available);
    EXPECT_EQ(seen[1], (SoftwareUpdateSnapshot{true, true, "checking", "", ""}));
    EXPECT_EQ(seen[2], (SoftwareUpdateSnapshot{true, false, "current", "", "checked 1"}));
}

TEST(SoftwareUpdateController, SendsOnePlainGetWithNoCacheOnly) {
    UpdateFixture fixture;
    fixture.checked();
    const auto requests = fixture.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, target);
    EXPECT_EQ(requests[0].header("host"), "api.quandrel.test");
    EXPECT_EQ(requests[0].header("cache-control"), "no-cache");
    EXPECT_FALSE(requests[0].hasHeader("cookie"));
    EXPECT_FALSE(requests[0].hasHeader("authorization"));
    EXPECT_TRUE(requests[0].body.empty());
}

TEST(SoftwareUpdateController, BoundsTheCatalogueAtItsSizeAndRejectsMore) {
    const std::string catalog = validCatalog().dump();
    const auto padded = [&](std::size_t size) { return catalog + std::string(size - catalog.size(), ' '); };
    struct Case {
        const char* name;
        std::string body;
        std::optional<long long> declared;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"65,536 declared", padded(65'536), std::nullopt, "current"},
        {"65,536 undeclared", padded(65'536), -1, "current"},
        // Refused on the header: the short body would otherwise read as a lost connection.
        {"65,537 declared", catalog, 65'537, "rejected"},
        {"65,537 undeclared", padded(65'537), -1, "rejected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateFixture fixture;
        auto response = ScriptedHttpResponse::json(200, c.body);
        response.declaredLength = c.declared;
        fixture.answer(response);
        EXPECT_EQ(fixture.checked()->snapshot().status, c.status);
    }
}

TEST(SoftwareUpdateController, AnyAnswerButTwoHundredAndAnUntrustedServerAreNetworkFailures) {
    for (const int status : {302, 304, 404, 500}) {
        SCOPED_TRACE(status);
        UpdateFixture fixture;
        auto response = ScriptedHttpResponse::json(status, validCatalog().dump());
        response.headers.emplace_back("Location", "https://api.quandrel.test/elsewhere");
        fixture.answer(response);
        const auto controller = fixture.checked();
        EXPECT_EQ(controller->snapshot().status, "network");
        EXPECT_EQ(controller->snapshot().lastChecked, "");
        // The redirect is not followed.
        EXPECT_EQ(fixture.server.requests().size(), 1u);
    }
    UpdateFixture fixture;
    TestCertificateAuthority stranger("Someone Else", fixture.folder.path() / "stranger");
    fixture.trustAnchors = stranger.certificateFile();
    EXPECT_EQ(fixture.checked()->snapshot().status, "network");
}

TEST(SoftwareUpdateController, ValidatesTheCatalogueStrictly) {
    using Json = nlohmann::json;
    using Edit = std::function<void(Json&)>;
    auto release = [](Json& c) -> Json& { return c["releases"]["macos"]; };
    struct Case {
        const char* name;
        Edit edit;
        std::string status;
        std::string version;
    };
    const std::vector<Case> cases = {
        {"valid, equal", [](Json&) {}, "current", ""},
        {"macos null", [](Json& c) { c["releases"]["macos"] = nullptr; }, "rejected", ""},
        {"macos absent", [](Json& c) { c["releases"].erase("macos"); }, "rejected", ""},
        {"ok false", [](Json& c) { c["ok"] = false; }, "rejected", ""},
        {"other product", [](Json& c) { c["product_key"] = "Tessaly"; }, "rejected", ""},
        {"other channel", [](Json& c) { c["channel"] = "stable"; }, "rejected", ""},
        {"other platform", [&](Json& c) { release(c)["platform"] = "linux"; }, "rejected", ""},
        {"other maturity", [&](Json& c) { release(c)["maturity"] = "beta"; }, "rejected", ""},
        {"preview", [&](Json& c) { release(c)["maturity"] = "preview"; }, "current", ""},
        {"size 0", [&](Json& c) { release(c)["size"] = 0; }, "rejected", ""},
        {"size 1.5", [&](Json& c) { release(c)["size"] = 1.5; }, "rejected", ""},
        {"size as text", [&](Json& c) { release(c)["size"] = "12"; }, "rejected", ""},
        {"upper-case digest", [&](Json& c) { release(c)["sha256"] = std::string(64, 'A'); }, "rejected", ""},
        {"short digest", [&](Json& c) { release(c)["sha256"] = std::string(63, 'a'); }, "rejected", ""},
        {"three groups", [&](Json& c) { release(c)["version"] = "1.4.2"; }, "rejected", ""},
        {"group of ten digits", [&](Json& c) { release(c)["version"] = "1.4.2.0000000003"; }, "rejected", ""},
        {"build 58 for 1.4.2.57",
         [&](Json& c) {
             release(c)["version"] = "1.4.2.57";
             release(c)["build"] = "58";
         },
         "rejected", ""},
        {"build 057 for 1.4.2.57, older",
         [&](Json& c) {
             release(c)["version"] = "1.4.2.57";
             release(c)["build"] = "057";
         },
         "current", ""},
        {"build 0", [&](Json& c) { release(c)["build"] = "0"; }, "rejected", ""},
        {"build missing", [&](Json& c) { release(c).erase("build"); }, "rejected", ""},
        {"extra keys ignored",
         [&](Json& c) {
             c["extra"] = {1, 2};
             c["releases"]["windows"] = "x";
             release(c)["notes"] = {{"a", 1}};
         },
         "current", ""},
        {"1.10.0.3 after 1.9.0.3", [&](Json& c) { release(c)["version"] = "1.10.0.3"; }, "available",
         "1.10.0.3"},
        {"not JSON", [](Json& c) { c = "{"; }, "rejected", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateFixture fixture;
        Json catalog = validCatalog();
        c.edit(catalog);
        fixture.answer(ScriptedHttpResponse::json(200, catalog.is_string() ? catalog.get<std::string>()
                                                                           : catalog.dump()));
        const auto controller = fixture.checked();
        EXPECT_EQ(controller->snapshot().status, c.status);
        EXPECT_EQ(controller->snapshot().availableVersion, c.version);
        EXPECT_EQ(controller->canOpenDownloads(), !c.version.empty());
        EXPECT_EQ(controller->snapshot().lastChecked, c.status == "rejected" ? "" : "checked 1");
    }
}

TEST(SoftwareUpdateController, ARunningBuildWithoutAValidMarketingVersionRejectsEveryCatalogue) {
    for (const auto& info : {platform::Json{{"CFBundleVersion", "3"}},
                             platform::Json{{"CFBundleVersion", "3"}, {"QVReleaseMarketingVersion", "1.9"}},
                             platform::Json{{"CFBundleVersion", "x"}, {"QVReleaseMarketingVersion", "1.9.0"}},
                             platform::Json{{"QVReleaseMarketingVersion", "1.9.0"}}}) {
        SCOPED_TRACE(info.dump());
        UpdateFixture fixture;
        fixture.info = info;
        EXPECT_EQ(fixture.checked()->snapshot().status, "rejected");
    }
    // A build number with leading zeros counts by value: 1.9.0.0003 is 1.9.0.3.
    UpdateFixture fixture;
    fixture.info = {{"CFBundleVersion", "0003"}, {"QVReleaseMarketingVersion", "1.9.0"}};
    EXPECT_EQ(fixture.checked()->snapshot().status, "current");
}

TEST(SoftwareUpdateController, ChecksAgainADayAfterSuccessAndAnHourAfterFailureOnMinuteTicks) {
    UpdateFixture fixture;
    const auto controller = fixture.checked();
    const auto start = fixture.clock;
    EXPECT_EQ(controller->nextCheck(), start + 24h);
    EXPECT_EQ(fixture.main->delayedCount(), 1u); // the minute tick

    // Ticks before the day is up start nothing.
    fixture.clock = start + 24h - 1s;
    fixture.main->advance(60);
    EXPECT_FALSE(controller->snapshot().working);
    EXPECT_EQ(fixture.server.requests().size(), 1u);

    // The first tick at or after it checks; this one fails.
    fixture.answer(ScriptedHttpResponse::json(500, ""));
    fixture.clock = start + 24h;
    fixture.main->advance(60);
    EXPECT_TRUE(controller->snapshot().working);
    fixture.clock += 5s; // the failure lands a little later
    fixture.finishCheck(*controller);
    EXPECT_EQ(controller->snapshot().status, "network");
    EXPECT_EQ(controller->snapshot().lastChecked, "checked 1");
    // An hour after the failed check began.
    EXPECT_EQ(controller->nextCheck(), start + 25h);

    fixture.answer(ScriptedHttpResponse::json(200, validCatalog("1.10.0.3").dump()));
    fixture.clock = start + 25h - 1s;
    fixture.main->advance(60);
    EXPECT_EQ(fixture.server.requests().size(), 2u);
    fixture.clock = start + 25h;
    fixture.main->advance(60);
    fixture.finishCheck(*controller);
    EXPECT_EQ(fixture.server.requests().size(), 3u);
    EXPECT_EQ(controller->snapshot().availableVersion, "1.10.0.3");
    EXPECT_EQ(controller->snapshot().lastChecked, "checked 2");
    EXPECT_EQ(fixture.formatted.back(), start + 25h);
    EXPECT_EQ(controller->nextCheck(), start + 49h);
}

TEST(SoftwareUpdateController, ShutdownCancelsTheRequestInFlightAndEndsTheChecks) {
    UpdateFixture fixture;
    auto stalled = ScriptedHttpResponse::json(200, validCatalog().dump());
    stalled.stall = true;
    fixture.answer(stalled);
    const auto controller = fixture.make();
    fixture.main->run([&] { controller->start(); });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (fixture.server.requests().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(fixture.server.requests().size(), 1u);

    // Well inside the request's own 20 s time-out: the cancellation ended it.
    EXPECT_TRUE(controller->shutdown(std::chrono::seconds(15)));
    // Nothing reaches the main queue once the shutdown has returned.
    EXPECT_EQ(fixture.main->pendingCount() - fixture.main->delayedCount(), 0u);
    fixture.main->runUntilIdle();
    EXPECT_TRUE(controller->snapshot().working) << "a cancelled check publishes nothing";
    EXPECT_EQ(controller->snapshot().status, "checking");

    fixture.answer(ScriptedHttpResponse::json(200, validCatalog().dump()));
    fixture.clock += std::chrono::hours(48);
    fixture.main->advance(120);
    fixture.main->runUntilIdle();
    EXPECT_EQ(fixture.main->delayedCount(), 0u) << "the minute tick ended";
    fixture.main->run([&] { controller->check(); });
    EXPECT_EQ(fixture.server.requests().size(), 1u) << "no check after shutdown";
    EXPECT_TRUE(controller->shutdown());
}

TEST(SoftwareUpdateController, OpensDownloadsOnlyWhenANewerVersionIsKnown) {
    UpdateFixture fixture;
    // Current: nothing to open.
    auto controller = fixture.checked();
    fixture.main->run([&] { controller->openDownloads(); });
    EXPECT_TRUE(fixture.opened.empty());

    fixture.answer(ScriptedHttpResponse::json(200, validCatalog("1.10.0.3").dump()));
    fixture.main->run([&] { controller->check(); });
    // While checking: nothing either.
    fixture.main->run([&] { controller->openDownloads(); });
    EXPECT_TRUE(fixture.opened.empty());
    fixture.finishCheck(*controller);
    fixture.main->run([&] { controller->openDownloads(); });
    EXPECT_EQ(fixture.opened, std::vector<std::string>{"https://portal.quandrel.test/downloads"});
    EXPECT_EQ(controller->snapshot().status, "available");

    // A refusal says where to go and keeps the version, so the button stays.
    fixture.browserOpens = false;
    fixture.main->run([&] { controller->openDownloads(); });
    EXPECT_EQ(controller->snapshot().status, "browser failed at portal");
    EXPECT_EQ(controller->snapshot().availableVersion, "1.10.0.3");
    EXPECT_TRUE(controller->canOpenDownloads());
}

TEST(SoftwareUpdateOrdering, ComparesDigitRunsByValue) {
    EXPECT_GT(compareNumerically("1.10.0.1", "1.9.0.1"), 0);
    EXPECT_LT(compareNumerically("1.9.0.1", "1.10.0.1"), 0);
    EXPECT_EQ(compareNumerically("1.4.2.057", "1.4.2.57"), 0);
    EXPECT_EQ(compareNumerically("2.0.0.1", "2.0.0.1"), 0);
    EXPECT_LT(compareNumerically("1.0.0.99", "1.0.0.100"), 0);
    EXPECT_GT(compareNumerically("10.0.0.0", "9.999999999.0.0"), 0);
}

TEST(SoftwareUpdateOrdering, ReadsSignedDecimalsWithinSixtyFourBits) {
    EXPECT_EQ(parseSignedDecimal("057"), 57);
    EXPECT_EQ(parseSignedDecimal("+5"), 5);
    EXPECT_EQ(parseSignedDecimal("-5"), -5);
    EXPECT_EQ(parseSignedDecimal("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parseSignedDecimal("-9223372036854775808"), INT64_MIN);
    for (const char* bad : {"", "+", "-", " 5", "5 ", "5a", "9223372036854775808", "1.0", "++1"}) {
        EXPECT_EQ(parseSignedDecimal(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace software_update_controller_tests
} // namespace quandrel
