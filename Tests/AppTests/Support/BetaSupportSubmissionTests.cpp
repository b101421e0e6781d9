#include "AppTests/Support/SupportServiceTestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

namespace beta_support_submission_tests {
namespace {

using namespace quandrel;
using namespace quandrel::testing;
using Kind = ScriptedSupportService::Kind;

namespace {

const std::string invalidResponse = "The Beta support service returned an invalid response.";
const std::string screenshotMaximum = "Choose up to four screenshots.";
const std::string bundleInvalid = "The diagnostic attachment is invalid. Recreate the report and try again.";
const std::string invalidScreenshot = "Screenshots must be PNG or JPEG files up to 5 MB.";
const std::string screenshotInvalid = "A screenshot is too large or is not a supported PNG or JPEG image.";
const std::string totalTooLarge =
    "The attachments exceed the 20 MB total limit. Remove an image and try again.";
const std::string fileFailed = "An attachment could not be uploaded. Retry this report.";

struct Progress {
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;
    int creatingReport = 0;

    BetaSupportIssueClient::ProgressHandler onProgress() {
        return [this](std::int64_t finished, std::int64_t total) {
            std::lock_guard lock(mutex);
            steps.emplace_back(finished, total);
        };
    }
    std::function<void()> onCreating() {
        return [this] {
            std::lock_guard lock(mutex);
            ++creatingReport;
        };
    }
};

SupportReportSourceDescriptor source(std::string kind, std::string platform) {
    SupportReportSourceDescriptor descriptor;
    descriptor.source = std::move(kind);
    descriptor.platform = std::move(platform);
    descriptor.reportID = serviceReportID;
    return descriptor;
}

// The error text of a submission that fails with SupportReportingError.
std::string failureText(SupportClientFixture& fixture, const std::filesystem::path& bundle,
                        const std::vector<std::filesystem::path>& screenshots) {
    try {
        fixture.client().createIssueV2(serviceDraft(), bundle, screenshots, {});
    } catch (const SupportReportingError& error) {
        return error.message;
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "passed";
}

} // namespace

TEST(BetaSupportSubmission, ABundleAloneIsUploadedAndTheReportCreated) {
    SupportClientFixture fixture;
    const Bytes bundle = SupportClientFixture::zip(4'000);
    const auto bundleURL = fixture.writeFile("quandrel-support-0123.zip", bundle);
    Progress progress;
    const auto result = fixture.client().createIssueV2(serviceDraft(), bundleURL, {}, {},
                                                       progress.onProgress(), progress.onCreating());
    EXPECT_EQ(result.supportReference, "SR-2026-0001");
    EXPECT_EQ(result.status, "received");
    EXPECT_FALSE(result.redmineLinked);
    EXPECT_EQ(progress.steps, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {1, 1}}));
    EXPECT_EQ(progress.creatingReport, 1);

    const auto manifests = fixture.service.requests(Kind::manifest);
    const auto puts = fixture.service.requests(Kind::put);
    const auto reports = fixture.service.requests(Kind::report);
    ASSERT_EQ(manifests.size(), 1u);
    ASSERT_EQ(puts.size(), 1u);
    ASSERT_EQ(reports.size(), 1u);

    const std::string sha = hexEncodeLower(platform::sha256(bundle));
    const std::string publicKey(fixture.identity->publicKey().begin(), fixture.identity->publicKey().end());
    EXPECT_FALSE(manifests[0].hasHeader("idempotency-key"));
    EXPECT_EQ(
        manifests[0].body,
        std::string(R"({"device_id":")") + serviceDeviceID +
            R"(","files":[{"byte_length":4000,"content_type":"application/zip","filename":"quandrel-support-0123.zip","sha256":")" +
            sha + R"("}],"idempotency_key":")" + serviceReportID + R"(","platform":"macos","public_key":)" +
            publicKey + R"(,"schema_version":1})");

    EXPECT_EQ(puts[0].header("host"), "acct.blob.quandrel.test");
    EXPECT_EQ(puts[0].target, "/c/1?sig=abc");
    EXPECT_EQ(puts[0].header("content-type"), "application/zip");
    EXPECT_FALSE(puts[0].hasHeader("x-tessaly-signature"));
    EXPECT_EQ(puts[0].body, std::string(bundle.begin(), bundle.end()));

    EXPECT_EQ(reports[0].header("idempotency-key"), serviceReportID);
    const std::string pathname = uploadPrefix(serviceDeviceID, serviceReportID) + "quandrel-support-0123.zip";
    EXPECT_EQ(
        reports[0].body,
        std::string(R"({"device_id":")") + serviceDeviceID +
            R"(","files":[{"byte_length":4000,"content_type":"application/zip","filename":"quandrel-support-0123.zip","pathname":")" +
            pathname + R"(","sha256":")" + sha + R"("}],"idempotency_key":")" + serviceReportID +
            R"(","platform":"macos","public_key":)" + publicKey +
            R"x(,"report":{"category":"other","diagnostics_redacted":true,"metadata":{"app_version":"1.0.0 (100)","feature":"support","host_platform":"macos","origin_platform":"macos","os_version":"Debian GNU/Linux 12 (bookworm); Linux 6.1.0","product_key":"tessaly","release_channel":"shared","report_sources":["desktop"],"session_state":"unknown"},"summary":"The shared screen froze.\n\nWhat happened: It stopped after a minute."},"schema_version":1})x");
    // A successful report stays pending: the same body would be sent again.
    EXPECT_TRUE(fixture.client().hasPendingSubmission(serviceReportID));
}

TEST(BetaSupportSubmission, SourcesChannelsAndScreenshotsShapeTheReport) {
    SupportClientFixture fixture;
    const auto bundleURL = fixture.writeFile("bundle.zip", SupportClientFixture::zip(64));
    const auto shot = fixture.writeFile("Shot.JPG", SupportClientFixture::jpeg(100));
    const auto second = fixture.writeFile("second.jpeg", SupportClientFixture::jpeg(50));
    const auto third = fixture.writeFile("third.png", SupportClientFixture::png(60));
    auto environment = fixture.environment();
    environment.releaseChannel = ReleaseChannel::privateBeta;
    environment.productKey = "quandrel-pro";
    BetaSupportIssueClient client(fixture.cache, environment);
    Progress progress;
    client.createIssueV2(serviceDraft(), bundleURL, {shot, second, third},
                         {source("mobile", "ios"), source("desktop", "macos"), source("mobile", "android")},
                         progress.onProgress());
    EXPECT_EQ(progress.steps.size(), 5u);
    EXPECT_EQ(progress.steps.back(), std::make_pair(std::int64_t{4}, std::int64_t{4}));

    const auto puts = fixture.service.requests(Kind::put);
    ASSERT_EQ(puts.size(), 4u);
    EXPECT_EQ(puts[1].header("content-type"), "image/jpeg");
    EXPECT_EQ(puts[3].header("content-type"), "image/png");
    const auto report = nlohmann::json::parse(fixture.service.requests(Kind::report).at(0).body);
    std::vector<std::string> names;
    for (const auto& file : report["files"]) {
        names.push_back(file["filename"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"bundle.zip", "screenshot-01.jpg", "screenshot-02.jpeg",
                                               "screenshot-03.png"}));
    const auto& metadata = report["report"]["metadata"];
    EXPECT_EQ(metadata["report_sources"], nlohmann::json({"desktop", "mobile"}));
    EXPECT_EQ(metadata["mobile_platform"], "ios");
    EXPECT_EQ(metadata["release_channel"], "private_beta");
    EXPECT_EQ(metadata["product_key"], "quandrel-pro");
}

TEST(BetaSupportSubmission, AttachmentsAreCheckedBeforeAnythingIsSent) {
    SupportClientFixture fixture;
    const auto bundleURL = fixture.writeFile("bundle.zip", SupportClientFixture::zip(4));
    const auto png = fixture.writeFile("a.png", SupportClientFixture::png(16));
    const auto missing = fixture.service.folder() / "missing.zip";

    // Five screenshots fail before any file is read, even a missing bundle.
    EXPECT_EQ(failureText(fixture, missing, {png, png, png, png, png}), screenshotMaximum);
    EXPECT_EQ(failureText(fixture, missing, {}), bundleInvalid);
    EXPECT_EQ(failureText(fixture, fixture.writeFile("three.zip", bytesOf("PK.")), {}), bundleInvalid);
    EXPECT_EQ(failureText(fixture, fixture.writeFile("notzip.zip", bytesOf("ZIP!")), {}), bundleInvalid);
    EXPECT_EQ(failureText(fixture, bundleURL, {fixture.writeFile("a.gif", bytesOf("GIF89a....."))}),
              screenshotInvalid);
    EXPECT_EQ(failureText(fixture, bundleURL, {fixture.writeFile("b.png", SupportClientFixture::jpeg(40))}),
              screenshotInvalid);
    EXPECT_EQ(failureText(fixture, bundleURL, {fixture.writeFile("empty.png", {})}), invalidScreenshot);
    EXPECT_EQ(failureText(fixture, bundleURL, {fixture.service.folder() / "gone.png"}), invalidScreenshot);
    EXPECT_TRUE(fixture.service.allRequests().empty());
    EXPECT_FALSE(fixture.client().hasPendingSubmission(serviceReportID));

    // The limits hold exactly; the service here refuses the manifest, which shows the
    // checks passed without uploading megabytes.
    fixture.service.answerEveryRequest(ScriptedHttpResponse::json(400, "{}"));
    const std::string passed = "other: The Beta support report could not be submitted. Try again later.";
    const auto fullBundle = fixture.writeFile("full.zip", SupportClientFixture::zip(10'485'760));
    const auto fullShot = fixture.writeFile("full.png", SupportClientFixture::png(5'242'880));
    EXPECT_EQ(failureText(fixture, bundleURL, {}), passed);
    EXPECT_EQ(failureText(fixture, fullBundle, {fullShot, fullShot}), passed);
    EXPECT_EQ(failureText(fixture, fixture.writeFile("over.zip", SupportClientFixture::zip(10'485'761)), {}),
              bundleInvalid);
    EXPECT_EQ(failureText(fixture, bundleURL,
                          {fixture.writeFile("over.png", SupportClientFixture::png(5'242'881))}),
              invalidScreenshot);
    const auto lessBundle = fixture.writeFile("less.zip", SupportClientFixture::zip(10'485'760 - 8));
    const auto small = fixture.writeFile("small.png", SupportClientFixture::png(8));
    EXPECT_EQ(failureText(fixture, lessBundle, {fullShot, fullShot, small}), passed);
    const auto lessBy7 = fixture.writeFile("less7.zip", SupportClientFixture::zip(10'485'760 - 7));
    EXPECT_EQ(failureText(fixture, lessBy7, {fullShot, fullShot, small}), totalTooLarge);
}

TEST(BetaSupportSubmission, ARetryAfterAFailedUploadSkipsStoredFiles) {
    SupportClientFixture fixture;
    const auto bundleURL = fixture.writeFile("bundle.zip", SupportClientFixture::zip(64));
    const auto shot = fixture.writeFile("shot.png", SupportClientFixture::png(64));
    fixture.service.queue(Kind::put, ScriptedHttpResponse::json(201, ""));
    fixture.service.queue(Kind::put, ScriptedHttpResponse::json(404, "{}"));
    EXPECT_EQ(failureText(fixture, bundleURL, {shot}), fileFailed);
    EXPECT_EQ(fixture.service.requests(Kind::manifest).size(), 2u);
    EXPECT_TRUE(fixture.sleeper.waits().empty()); // 404 is final at once
    EXPECT_FALSE(fixture.client().hasPendingSubmission(serviceReportID));

    Progress progress;
    fixture.client().createIssueV2(serviceDraft(), bundleURL, {shot}, {}, progress.onProgress());
    const auto manifests = fixture.service.requests(Kind::manifest);
    ASSERT_EQ(manifests.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(manifests[2].body)["files"][0]["filename"], "screenshot-01.png");
    EXPECT_EQ(progress.steps, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}, {1, 2}, {2, 2}}));
}

TEST(BetaSupportSubmission, ARetryAfterAFailedReportResendsTheFrozenBody) {
    SupportClientFixture fixture;
    const auto bundleURL = fixture.writeFile("bundle.zip", SupportClientFixture::zip(64));
    fixture.service.queue(Kind::report, ScriptedHttpResponse::json(503, "{}"));
    EXPECT_EQ(thrownError<SupportHTTPFailure>([&] {
                  fixture.client().createIssueV2(serviceDraft(), bundleURL, {}, {});
              })->status,
              503);
    EXPECT_EQ(fixture.service.requests(Kind::report).size(), 1u); // not repeated within the call
    EXPECT_TRUE(fixture.client().hasPendingSubmission(serviceReportID));

    std::filesystem::remove(bundleURL);
    Progress progress;
    const auto result = fixture.client().createIssueV2(serviceDraft(), bundleURL, {}, {},
                                                       progress.onProgress(), progress.onCreating());
    EXPECT_EQ(result.supportReference, "SR-2026-0001");
    EXPECT_TRUE(progress.steps.empty());
    EXPECT_EQ(progress.creatingReport, 1);
    const auto reports = fixture.service.requests(Kind::report);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].body, reports[0].body);
    EXPECT_EQ(reports[1].header("idempotency-key"), serviceReportID);
    EXPECT_EQ(fixture.service.requests(Kind::manifest).size(), 1u);
}

TEST(BetaSupportSubmission, AValidationFailureForgetsTheReportSoEverythingIsSentAgain) {
    SupportClientFixture fixture;
    const auto bundleURL = fixture.writeFile("bundle.zip", SupportClientFixture::zip(64));
    fixture.service.queue(Kind::report,
                          ScriptedHttpResponse::json(400, R"({"error":{"code":"VALIDATION_FAILED"}})"));
    const auto failure = thrownError<SupportHTTPFailure>(
        [&] { fixture.client().createIssueV2(serviceDraft(), bundleURL, {}, {}); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, std::optional<std::string>("VALIDATION_FAILED"));
    EXPECT_FALSE(fixture.client().hasPendingSubmission(serviceReportID));

    fixture.client().createIssueV2(serviceDraft(), bundleURL, {}, {});
    EXPECT_EQ(fixture.service.requests(Kind::manifest).size(), 2u);
    EXPECT_EQ(fixture.service.requests(Kind::put).size(), 2u);
}

TEST(BetaSupportSubmission, UploadsAreRetriedThreeTimesThroughFreshManifests) {
    SupportClientFixture fixture;
    const auto bundleURL = fixture.writeFile("bundle.zip", SupportClientFixture::zip(64));
    for (int i = 0; i < 3; ++i) {
        fixture.service.queue(Kind::put, ScriptedHttpResponse::json(503, "{}"));
    }
    EXPECT_EQ(failureText(fixture, bundleURL, {}), fileFailed);
    EXPECT_EQ(fixture.service.requests(Kind::manifest).size(), 3u);
    const auto puts = fixture.service.requests(Kind::put);
    ASSERT_EQ(puts.size(), 3u);
    EXPECT_NE(puts[0].target, puts[1].target);
    EXPECT_EQ(fixture.sleeper.waits(), (std::vector<double>{1, 2}));

    // A manifest failure and a PUT failure count against the same attempts.
    SupportClientFixture mixed;
    const auto mixedBundle = mixed.writeFile("bundle.zip", SupportClientFixture::zip(64));
    mixed.service.queue(Kind::manifest, ScriptedHttpResponse::json(500, "{}"));
    mixed.service.queue(Kind::put, ScriptedHttpResponse::json(429, "{}"));
    mixed.client().createIssueV2(serviceDraft(), mixedBundle, {}, {});
    EXPECT_EQ(mixed.service.requests(Kind::manifest).size(), 3u);
    EXPECT_EQ(mixed.sleeper.waits(), (std::vector<double>{1, 2}));

    // Cancelled while waiting between attempts.
    SupportClientFixture cancelled;
    const auto cancelledBundle = cancelled.writeFile("bundle.zip", SupportClientFixture::zip(64));
    cancelled.service.queue(Kind::put, ScriptedHttpResponse::json(503, "{}"));
    platform::TaskCancellation cancellation;
    cancelled.sleeper.cancelInWait(&cancellation);
    EXPECT_THROW(cancelled.client().createIssueV2(serviceDraft(), cancelledBundle, {}, {}, nullptr, nullptr,
                                                  cancellation),
                 platform::CancellationError);
    EXPECT_EQ(cancelled.service.requests(Kind::manifest).size(), 1u);
}

TEST(BetaSupportSubmission, UploadAnswersOutsideThisReportAreRefused) {
    const std::string prefix = uploadPrefix(serviceDeviceID, serviceReportID);
    const std::string good = "https://acct.blob.quandrel.test/c/1?sig=x";
    auto upload = [](std::string path, std::string url) {
        return nlohmann::json{{"pathname", std::move(path)}, {"upload_url", std::move(url)}};
    };
    const std::vector<nlohmann::json> answers = {
        {{"uploads", {upload(prefix + "a", good), upload(prefix + "b", good)}}},
        {{"uploads", nlohmann::json::array()}},
        {{"uploads", {upload(prefix + "../x", good)}}},
        {{"uploads", {upload(prefix + std::string(1'025 - prefix.size(), 'a'), good)}}},
        {{"uploads",
          {upload(uploadPrefix(serviceDeviceID, "ffffffffffffffffffffffffffffffff") + "a", good)}}},
        {{"uploads", {upload(uploadPrefix("mac-other", serviceReportID) + "a", good)}}},
        {{"uploads", {upload(prefix + "a", "http://acct.blob.quandrel.test/c/1")}}},
        {{"uploads", {upload(prefix + "a", "https://evil.quandrel.test/c/1")}}},
        {{"uploads", {{{"pathname", prefix + "a"}}}}},
    };
    for (const auto& answer : answers) {
        SupportClientFixture fixture;
        const auto bundleURL = fixture.writeFile("bundle.zip", SupportClientFixture::zip(64));
        fixture.service.queue(Kind::manifest, ScriptedHttpResponse::json(200, answer.dump()));
        EXPECT_EQ(failureText(fixture, bundleURL, {}), invalidResponse) << answer.dump();
        EXPECT_EQ(fixture.service.allRequests().size(), 1u) << answer.dump();
    }
    // 1,024 characters is still a path name.
    SupportClientFixture fixture;
    const auto bundleURL = fixture.writeFile("bundle.zip", SupportClientFixture::zip(64));
    fixture.service.queue(
        Kind::manifest,
        ScriptedHttpResponse::json(
            200, nlohmann::json{{"uploads", {upload(prefix + std::string(1'024 - prefix.size(), 'a'), good)}}}
                     .dump()));
    EXPECT_NO_THROW(fixture.client().createIssueV2(serviceDraft(), bundleURL, {}, {}));
}

TEST(BetaSupportSubmission, WithoutASigningIdentityNothingIsReadOrSent) {
    SupportClientFixture fixture;
    auto environment = fixture.environment();
    environment.identity = []() -> std::shared_ptr<const SupportSigningIdentity> {
        throw SupportReportingError::identityUnavailable();
    };
    BetaSupportIssueClient client(fixture.cache, environment);
    EXPECT_EQ(thrownError<SupportReportingError>([&] {
                  client.createIssueV2(serviceDraft(), fixture.service.folder() / "missing.zip", {}, {});
              }),
              SupportReportingError::identityUnavailable());
    EXPECT_TRUE(fixture.service.allRequests().empty());
}

TEST(BetaSupportSubmission, CategoriesAndSummaries) {
    EXPECT_EQ(BetaSupportIssueClient::mapCategory("App CRASHED"), "crash");
    EXPECT_EQ(BetaSupportIssueClient::mapCategory("Update after crash"), "update");
    EXPECT_EQ(BetaSupportIssueClient::mapCategory(""), "other");

    auto draft = serviceDraft();
    draft.summary = "S";
    draft.whatHappened = "W";
    EXPECT_EQ(BetaSupportIssueClient::buildSummary(draft), "S\n\nWhat happened: W");
    draft.summary = "";
    EXPECT_EQ(BetaSupportIssueClient::buildSummary(draft), "W");
    draft.summary = "It said W twice";
    EXPECT_EQ(BetaSupportIssueClient::buildSummary(draft), "It said W twice");
    draft.summary = std::string(1'990, 's');
    draft.whatHappened = "what";
    const std::string cut = BetaSupportIssueClient::buildSummary(draft);
    EXPECT_EQ(cut, std::string(1'990, 's') + "\n\nWhat hap");
}

} // namespace
} // namespace beta_support_submission_tests
