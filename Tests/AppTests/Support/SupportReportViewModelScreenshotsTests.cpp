// Screenshots: admission against the budget, the copies' folder and modes, the
// window capture's answers and the usage line.
#include "Platform/Text/Text.hpp"
#include "SupportReportViewModelTestSupport.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace quandrel::testing {
namespace support_report_view_model_screenshots_tests {
namespace {

namespace fs = std::filesystem;
using Step = SupportReportViewModel::Step;
using SupportReportScreenshots = SupportReportViewModelFixture;
using Outcome = SupportReportViewModel::WindowCapture::Outcome;

constexpr std::size_t MiB = 1'048'576;
const std::string budgetText = "This image exceeds the attachment budget. Remove an image or review to "
                               "calculate the actual diagnostic size.";
const std::string invalidText = "Screenshots must be PNG or JPEG files up to 5 MB.";
const std::string limitText = "You can attach up to four screens to one report.";

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(SupportReportScreenshots, TwoFullImagesFitTheReserveAndAThirdDoesNot) {
    const auto model = make();
    model->adoptScreenshot(writeFile("a.png", 5 * MiB));
    model->adoptScreenshot(writeFile("b.jpeg", 5 * MiB));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    ASSERT_EQ(model->screenshotURLs().size(), 2u);
    EXPECT_FALSE(model->attachmentBudgetExceeded());
    model->adoptScreenshot(writeFile("c.png", 1 * MiB));
    EXPECT_EQ(model->errorMessage(), budgetText);
    EXPECT_EQ(model->screenshotURLs().size(), 2u);
    EXPECT_EQ(filesIn(screenshotFolder).size(), 2u);
}

TEST_F(SupportReportScreenshots, InvalidChoicesAreRefusedWithTheInvalidText) {
    const auto model = make();
    for (const auto& chosen :
         {writeFile("big.png", 6 * MiB), writeFile("empty.png", 0), writeFile("a.gif", 100)}) {
        model->adoptScreenshot(chosen);
        EXPECT_EQ(model->errorMessage(), invalidText) << chosen;
    }
    model->adoptScreenshot(temp.path() / "missing.png");
    EXPECT_EQ(model->errorMessage(), "The selected screenshot could not be read.");
    EXPECT_TRUE(model->screenshotURLs().empty());
    EXPECT_TRUE(filesIn(screenshotFolder).empty());
}

// A file named as a picture that is not one, or not the one its name says, is refused
// before anything is copied; a real picture of each name goes in.
TEST_F(SupportReportScreenshots, AFileThatIsNotThePictureItsNameSaysIsRefused) {
    const auto model = make();
    const auto write = [this](const std::string& name, const std::string& bytes) {
        const auto path = temp.path() / "chosen" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::string jpeg("\xff\xd8\xff\xe0\0\x10JFIF", 10);
    for (const auto& chosen : {write("notes.png", "These are my notes, not a picture."), write("photo.jpg", png),
                               write("shot.png", jpeg), write("short.png", png.substr(0, 7)),
                               write("short.jpeg", jpeg.substr(0, 2))}) {
        model->adoptScreenshot(chosen);
        EXPECT_EQ(model->errorMessage(), invalidText) << chosen;
    }
    EXPECT_TRUE(model->screenshotURLs().empty());
    EXPECT_TRUE(filesIn(screenshotFolder).empty());
    for (const auto& chosen : {write("a.png", png), write("b.JPG", jpeg), write("c.jpeg", jpeg)}) {
        model->adoptScreenshot(chosen);
        EXPECT_EQ(model->errorMessage(), std::nullopt) << chosen;
    }
    EXPECT_EQ(model->screenshotURLs().size(), 3u);
}

TEST_F(SupportReportScreenshots, AChosenFifoIsRefusedAtOnce) {
    const auto fifo = temp.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto model = make();
    model->adoptScreenshot(fifo); // would block forever if it were opened for reading
    EXPECT_EQ(model->errorMessage(), "The selected screenshot could not be read.");
    EXPECT_TRUE(model->screenshotURLs().empty());
}

TEST_F(SupportReportScreenshots, CopiesArePrivateWithLowerCaseExtensionsAndTheirNames) {
    ScopedEnvironment environment;
    const auto runtime = temp.path() / "xdg-runtime";
    fs::create_directories(runtime);
    environment.set("XDG_RUNTIME_DIR", runtime.c_str());
    ASSERT_EQ(SupportReportViewModel::defaultScreenshotFolder(), runtime / "Quandrel/Support/Screenshots");
    environment.set("XDG_RUNTIME_DIR", nullptr);
    environment.set("XDG_CACHE_HOME", (temp.path() / "cache").c_str());
    EXPECT_EQ(SupportReportViewModel::defaultScreenshotFolder(),
              temp.path() / "cache/Quandrel/Support/Screenshots");
    environment.set("XDG_RUNTIME_DIR", runtime.c_str());

    screenshotFolder = *SupportReportViewModel::defaultScreenshotFolder();
    const auto model = make();
    model->adoptScreenshot(writeFile("A.JPG", 1'000));
    ASSERT_EQ(model->screenshotURLs().size(), 1u) << model->errorMessage().value_or("");
    const fs::path copy = model->screenshotURLs()[0];
    EXPECT_EQ(copy.parent_path(), screenshotFolder);
    const std::string name = copy.filename().string();
    const std::string prefix = "quandrel-report-screenshot-" + model->reportID() + "-";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    ASSERT_EQ(name.size(), prefix.size() + 36 + 4) << name;
    EXPECT_EQ(name.substr(prefix.size() + 36), ".jpg");
    EXPECT_EQ(name.substr(prefix.size(), 36).find_first_of("abcdef"), std::string::npos); // upper-case UUID
    EXPECT_EQ(modeOf(copy), 0600u);
    EXPECT_EQ(modeOf(screenshotFolder), 0700u);
    EXPECT_EQ(modeOf(screenshotFolder.parent_path()), 0700u);
    EXPECT_NE(copy.string().rfind(fs::temp_directory_path().string() + "/quandrel-report", 0), 0u);
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        EXPECT_EQ(entry.path().filename().string().find(prefix), std::string::npos) << entry.path();
    }

    model->removeScreenshot(copy);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(model->screenshotURLs().empty());
}

TEST_F(SupportReportScreenshots, AFolderThatIsALinkOrAnotherUsersIsNeverWrittenTo) {
    const auto elsewhere = temp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    fs::create_directories(screenshotFolder.parent_path());
    fs::create_directory_symlink(elsewhere, screenshotFolder);
    capture = {Outcome::picture, Bytes(100, 0x89)};
    const auto linked = make();
    linked->adoptScreenshot(writeFile("a.png", 100));
    EXPECT_EQ(linked->errorMessage(), "The selected screenshot could not be read.");
    linked->captureApplicationWindow();
    ASSERT_TRUE(linked->errorMessage());
    EXPECT_EQ(linked->errorMessage(), std::string("open failed: ") + std::strerror(ENOTDIR));
    EXPECT_TRUE(filesIn(elsewhere).empty());
    EXPECT_TRUE(linked->screenshotURLs().empty());

    fs::remove(screenshotFolder);
    fs::create_directory(screenshotFolder);
    ::chmod(screenshotFolder.c_str(), 0700);
    ASSERT_EQ(::chown(screenshotFolder.c_str(), ::geteuid() + 1, ::getegid()), 0) << "the tests run as root";
    const auto foreign = make();
    foreign->adoptScreenshot(writeFile("b.png", 100));
    EXPECT_EQ(foreign->errorMessage(), "The selected screenshot could not be read.");
    EXPECT_TRUE(filesIn(screenshotFolder).empty());

    // Our own folder with bits for others is refused too.
    ASSERT_EQ(::chown(screenshotFolder.c_str(), ::geteuid(), ::getegid()), 0);
    ::chmod(screenshotFolder.c_str(), 0755);
    foreign->adoptScreenshot(writeFile("c.png", 100));
    EXPECT_EQ(foreign->errorMessage(), "The selected screenshot could not be read.");
    EXPECT_TRUE(filesIn(screenshotFolder).empty());
}

TEST_F(SupportReportScreenshots, TheCaptureAnswersBecomeTheirTexts) {
    const auto model = make();
    const std::vector<std::pair<SupportReportViewModel::WindowCapture, std::string>> cases{
        {{Outcome::noWindow, {}}, "No app window is available to capture."},
        {{Outcome::noBitmap, {}}, "The app window could not be captured."},
        {{Outcome::picture, {}}, "A PNG screenshot could not be created."},
        {{Outcome::picture, Bytes(5 * MiB + 1, 0x89)}, budgetText},
    };
    for (const auto& [answer, text] : cases) {
        capture = answer;
        model->captureApplicationWindow();
        EXPECT_EQ(model->errorMessage(), text);
    }
    EXPECT_TRUE(model->screenshotURLs().empty());

    capture = {Outcome::picture, Bytes(1'000, 0x89)};
    model->captureApplicationWindow();
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    ASSERT_EQ(model->screenshotURLs().size(), 1u);
    EXPECT_EQ(model->screenshotURLs()[0].extension(), ".png");
    EXPECT_EQ(platform::readFile(model->screenshotURLs()[0]), capture.png);
}

TEST_F(SupportReportScreenshots, FourAttachedSetTheLimitTextForCaptureAndChoice) {
    const auto model = make();
    capture = {Outcome::picture, Bytes(1'000, 0x89)};
    for (int i = 0; i < 4; ++i) {
        model->captureApplicationWindow();
    }
    ASSERT_EQ(model->screenshotURLs().size(), 4u);
    EXPECT_FALSE(model->canAddScreenshots());
    EXPECT_TRUE(model->canEditScreenshots());
    model->captureApplicationWindow();
    EXPECT_EQ(model->errorMessage(), limitText);
    model->removeScreenshot(temp.path() / "not-attached.png");
    EXPECT_EQ(model->errorMessage(), limitText); // nothing changed
    model->adoptScreenshot(writeFile("e.png", 100));
    EXPECT_EQ(model->errorMessage(), limitText);
    EXPECT_EQ(filesIn(screenshotFolder).size(), 4u);
}

TEST_F(SupportReportScreenshots, InReviewOrWhilePendingNothingChanges) {
    const auto model = make("repeated_failure");
    model->adoptScreenshot(writeFile("a.png", 100));
    review(*model);
    ASSERT_EQ(model->step(), Step::review);
    clientDouble.behaviour = [](const auto&, const auto& creating, const auto&) -> BetaSupportIssueResult {
        creating();
        throw SupportReportingError::transport("Offline.");
    };
    clientDouble.pending = true;
    model->submit();
    settle();
    ASSERT_TRUE(model->hasPendingSubmission());
    ASSERT_EQ(model->errorMessage(), "Offline.");
    const auto attached = model->screenshotURLs();
    const int before = changes;
    capture = {Outcome::picture, Bytes(100, 0x89)};
    model->captureApplicationWindow();
    model->adoptScreenshot(writeFile("b.png", 100));
    model->removeScreenshot(attached[0]);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(model->errorMessage(), "Offline.");
    EXPECT_EQ(model->screenshotURLs(), attached);
    EXPECT_TRUE(fs::exists(attached[0]));
}

TEST_F(SupportReportScreenshots, TheUsageLineCountsImagesAndTheBundleOrItsReserve) {
    const auto model = make("repeated_failure");
    EXPECT_EQ(model->attachmentUsage(),
              "Images 0.00 MiB; diagnostics reserve 10.00 MiB. Budget 10.00 / 20 MiB. "
              "Review calculates the actual ZIP size.");
    model->adoptScreenshot(writeFile("a.png", 524'288));
    review(*model);
    ASSERT_TRUE(model->bundle());
    const auto bundleBytes = model->bundle()->bytes;
    const auto mib = [](double value) { return platform::fixedDecimal(value / 1'048'576.0, 2); };
    EXPECT_EQ(model->attachmentUsage(), "Images 0.50 MiB; diagnostics " + mib(bundleBytes) + " MiB. Total " +
                                            mib(524'288.0 + bundleBytes) + " / 20 MiB.");

    // A copy that vanished counts 20 MiB and turns the budget over.
    model->goBack();
    fs::remove(model->screenshotURLs()[0]);
    EXPECT_TRUE(model->attachmentBudgetExceeded());
    EXPECT_EQ(model->attachmentUsage().substr(0, 24), "Images 20.00 MiB; diagno");

    // Written with a point whatever the locale says.
    CommaDecimalLocale comma(temp.path());
    ASSERT_TRUE(comma.active());
    EXPECT_NE(model->attachmentUsage().find("20.00"), std::string::npos);
}

TEST_F(SupportReportScreenshots, ASaturatedTotalPrintsTheLargestValue) {
    // Four copies that vanished: 80 MiB, far from the largest value; the sum itself
    // saturates only through the bundle, so check the printing of the limit.
    EXPECT_EQ(platform::fixedDecimal(
                  static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 1'048'576.0, 2),
              "8796093022208.00");
    EXPECT_EQ(SupportUploadPolicy::usedBytes(std::numeric_limits<std::int64_t>::max(), 10),
              std::numeric_limits<std::int64_t>::max());
}

} // namespace
} // namespace support_report_view_model_screenshots_tests
} // namespace quandrel::testing
