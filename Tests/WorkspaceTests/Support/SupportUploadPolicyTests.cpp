#include "Platform/Files/Files.hpp"
#include "Workspace/Support/SupportUploadPolicy.hpp"
#include "TestSupport/TestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace support_upload_policy_tests {
namespace {

namespace fs = std::filesystem;
using namespace quandrel;
using Policy = SupportUploadPolicy;
using ScreenshotError = SupportScreenshotValidationError;

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

const SupportUploadHosts hosts{".blob.storage.test", "blob.service.test"};

std::optional<ScreenshotError::Case> readFailure(const fs::path& path, std::int64_t limit) {
    try {
        Policy::readBoundedFile(path, limit);
    } catch (const ScreenshotError& e) {
        return e.kind;
    }
    return std::nullopt;
}

platform::SystemTime at(std::int64_t seconds) {
    return platform::SystemTime(std::chrono::seconds(seconds));
}

} // namespace

TEST(SupportUploadPolicy, TheBudgetAdmitsScreenshotsUpToTwentyMebibytes) {
    struct Case {
        std::int64_t images;
        std::int64_t candidate;
        std::optional<std::int64_t> zip;
        bool admitted;
    };
    const Case cases[] = {
        {0, 5'242'880, std::nullopt, true},
        {0, 5'242'881, std::nullopt, false},
        {0, 0, std::nullopt, false},
        {10'485'760, 1, std::nullopt, false},
        {10'485'759, 1, std::nullopt, true},
        {0, 1, 10'485'761, false},
        {0, 1, -1, false},
        {15'728'640, 5'242'880, 0, true},
        {15'728'641, 5'242'880, 0, false},
        {-1, 1, std::nullopt, false},
        {int64Max, 1, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Policy::canAddScreenshot(c.images, c.candidate, c.zip), c.admitted)
            << c.images << " + " << c.candidate << " zip " << c.zip.value_or(-99);
    }
    EXPECT_EQ(Policy::usedBytes(int64Max - 5, std::nullopt), int64Max);
    EXPECT_EQ(Policy::usedBytes(1, 2), 3);
    EXPECT_EQ(Policy::usedBytes(1, std::nullopt), 10'485'761);
}

TEST(SupportUploadPolicy, BoundedReadsStopOneBytePastTheLimit) {
    quandrel::testing::TemporaryFolder temp;
    const fs::path empty = temp.path() / "empty";
    const fs::path ten = temp.path() / "ten";
    const fs::path big = temp.path() / "big";
    std::ofstream(empty).flush();
    std::ofstream(ten) << "0123456789";
    std::ofstream(big) << std::string(200'000, 'b');

    EXPECT_EQ(readFailure(ten, 0), ScreenshotError::Case::tooLarge);
    EXPECT_EQ(readFailure(ten, int64Max), ScreenshotError::Case::tooLarge);
    EXPECT_EQ(readFailure(empty, 10), ScreenshotError::Case::empty);
    EXPECT_EQ(stringOf(Policy::readBoundedFile(ten, 10)), "0123456789");
    EXPECT_EQ(readFailure(ten, 9), ScreenshotError::Case::tooLarge);
    EXPECT_EQ(Policy::readBoundedFile(big, 200'000).size(), 200'000u); // several slices
    EXPECT_EQ(readFailure(big, 199'999), ScreenshotError::Case::tooLarge);
    EXPECT_THROW(Policy::readBoundedFile(temp.path() / "missing", 10), platform::FileError);
}

TEST(SupportUploadPolicy, BoundedReadsRefuseWhatIsNotARegularFileAtOnce) {
    quandrel::testing::TemporaryFolder temp;
    const fs::path fifo = temp.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without a writer, a blocking open or read would wait for ever; a device never ends.
    for (const fs::path& path : {fifo, fs::path("/dev/zero"), temp.path()}) {
        EXPECT_THROW(Policy::readBoundedFile(path, 5'242'880), platform::FileError) << path;
    }
}

TEST(SupportUploadPolicy, UploadAddressesMustBeHttpsOnAnAcceptedStorageHost) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"https://acct.blob.storage.test/container/file.zip?sig=abc&se=1", true},
        {"https://ACCT.Blob.Storage.Test/any/path", true},
        {"https://acct.blob.storage.test:443/x", true},
        {"https://blob.service.test/api/blob", true},
        {"https://blob.service.test/api/blob/?token=1", true},
        {"http://acct.blob.storage.test/x", false},
        {"HTTPS://acct.blob.storage.test/x", false},
        {"https://acct.blob.storage.test:8443/x", false},
        {"https://user@acct.blob.storage.test/x", false},
        {"https://user:pw@acct.blob.storage.test/x", false},
        {"https://acct.blob.storage.test/x#part", false},
        {"https://blob.service.test/api/other", false},
        {"https://blob.service.test/api/blob/extra", false},
        {"https://blob.storage.test/x", false}, // the suffix without its dot is no storage host
        {"https://evilblob.storage.test/x", false},
        {"https://acct.blob.storage.test.evil/x", false},
        {"https:///x", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Policy::safeUploadURL(c.text, hosts).has_value(), c.accepted) << c.text;
    }
    const std::string base = "https://acct.blob.storage.test/";
    EXPECT_TRUE(Policy::safeUploadURL(base + std::string(8'192 - base.size(), 'a'), hosts));
    EXPECT_FALSE(Policy::safeUploadURL(base + std::string(8'193 - base.size(), 'a'), hosts));
    EXPECT_EQ(Policy::safeUploadURL(base + "x?q=1", hosts)->query, "q=1");
}

TEST(SupportUploadPolicy, IssueLinksMustBeHttpsWithAHost) {
    EXPECT_TRUE(Policy::safeIssueURL("https://support.example:8443/issues/12?x=1"));
    EXPECT_FALSE(Policy::safeIssueURL("http://support.example/issues/12"));
    EXPECT_FALSE(Policy::safeIssueURL("https://me@support.example/issues/12"));
    EXPECT_FALSE(Policy::safeIssueURL("https://support.example/issues/12#top"));
    EXPECT_FALSE(Policy::safeIssueURL("https:/issues/12"));
    const std::string base = "https://support.example/";
    EXPECT_TRUE(Policy::safeIssueURL(base + std::string(2'048 - base.size(), 'a')));
    EXPECT_FALSE(Policy::safeIssueURL(base + std::string(2'049 - base.size(), 'a')));
}

TEST(SupportUploadCache, KeepsTheFirstBodyAndUploadsUntilTheyExpire) {
    SupportUploadCache cache;
    const std::string report = "0123456789abcdef0123456789abcdef";
    EXPECT_FALSE(cache.reportBody(report));
    cache.freeze(bytesOf("first"), report);
    cache.freeze(bytesOf("second"), report);
    EXPECT_EQ(stringOf(*cache.reportBody(report)), "first");

    cache.store("path/a", report + "|a", at(1000));
    EXPECT_EQ(cache.pathname(report + "|a", at(1000 + 82'799)), "path/a");
    EXPECT_FALSE(cache.pathname(report + "|a", at(1000 + 82'800)));
    cache.store("path/b", report + "|b", at(0));
    cache.store("path/b2", report + "|b", at(10)); // replaces
    EXPECT_EQ(cache.pathname(report + "|b", at(20)), "path/b2");

    // Removing a report spares a longer report ID that begins with it.
    cache.store("path/long", report + "ff|c", at(0));
    cache.freeze(bytesOf("long"), report + "ff");
    cache.remove(report);
    EXPECT_FALSE(cache.reportBody(report));
    EXPECT_FALSE(cache.pathname(report + "|b", at(20)));
    EXPECT_EQ(cache.pathname(report + "ff|c", at(20)), "path/long");
    EXPECT_EQ(stringOf(*cache.reportBody(report + "ff")), "long");
}

} // namespace
} // namespace support_upload_policy_tests
