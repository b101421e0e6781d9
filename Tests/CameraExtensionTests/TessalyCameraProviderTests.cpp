#include "CameraExtensionTestSupport.hpp"

#include "TessalyCameraProvider.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "TestSupport/TestSupport.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace quandrel {
namespace tessaly_camera_provider_tests {
namespace {

using testing::heapImage;
using testing::ManualClock;
using testing::paintUniform;

std::string readText(const std::filesystem::path& path) {
    const auto bytes = platform::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(TessalyCameraConstants, RenderBackExactlyAndListTheFormatsInOrder) {
    EXPECT_EQ(cameraDeviceID().uppercaseString(), "C631642B-8D9C-4E47-B17A-A27C76AE38E1");
    EXPECT_EQ(cameraStreamID().uppercaseString(), "9F58E369-F4BE-4E8B-9D36-1888A5E86F13");
    EXPECT_EQ(cameraSinkStreamID().uppercaseString(), "10E1307F-0123-48D0-8BB0-56D9607C520B");
    EXPECT_EQ(cameraDimensions[0], (CameraDimensions{1280, 720}));
    EXPECT_EQ(cameraDimensions[1], (CameraDimensions{1920, 1080}));
    EXPECT_EQ(cameraFrameRate, 30);
    EXPECT_EQ(wireStreamNumber(cameraSinkStreamID()), 0x10E1307Fu);
}

class BuildMarker : public ::testing::Test {
protected:
    quandrel::testing::TemporaryFolder folder;
    AppGroupContainerLookup lookup = [this](std::string_view group) -> std::optional<std::filesystem::path> {
        return folder.path() / std::string(group);
    };
    std::filesystem::path marker(std::string_view group) const {
        return folder.path() / std::string(group) / "camera-extension-active-build.txt";
    }
    static CameraExtensionInfo info(const std::string& json) {
        return CameraExtensionInfo{platform::parseJsonObject(json)};
    }
};

TEST_F(BuildMarker, WritesExactlyTheVersionBytesIntoEachGroupOnceReplacingAnOlderMarker) {
    platform::createDirectories(folder.path() / "group.com.vornik.quandrel");
    platform::writeFileAtomically(marker("group.com.vornik.quandrel"), Bytes{'9', '9', '9', '9', '9', '\n'});
    recordActiveBuild(info(R"({"CFBundleVersion":"1234","application-groups":
        ["AB12CD34EF.group.com.vornik.quandrel","group.com.vornik.quandrel"]})"),
                      lookup);
    EXPECT_EQ(readText(marker("group.com.vornik.quandrel")), "1234");
    EXPECT_EQ(readText(marker("AB12CD34EF.group.com.vornik.quandrel")), "1234");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 4u) << "two folders, one marker each, no temporary left";
}

TEST_F(BuildMarker, NoOrEmptyOrNonStringVersionWritesNothing) {
    for (const char* json : {R"({})", R"({"CFBundleVersion":""})", R"({"CFBundleVersion":41})"}) {
        recordActiveBuild(info(json), lookup);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << json;
    }
}

TEST_F(BuildMarker, WithoutAGroupListOnlyTheFixedGroupIsTried) {
    std::vector<std::string> asked;
    recordActiveBuild(info(R"({"CFBundleVersion":"7","application-groups":"not a list"})"),
                      [&](std::string_view group) -> std::optional<std::filesystem::path> {
                          asked.emplace_back(group);
                          return std::nullopt;
                      });
    EXPECT_EQ(asked, std::vector<std::string>{"group.com.vornik.quandrel"});
}

TEST_F(BuildMarker, AContainerThatCannotBeWrittenIsSkippedAndTheOtherStillWritten) {
    // A file where the folder should be: root's permissions would not stop the write.
    platform::writeFileAtomically(folder.path() / "group.com.vornik.quandrel", Bytes{'x'});
    recordActiveBuild(
        info(R"({"CFBundleVersion":"42","application-groups":["AB12CD34EF.group.com.vornik.quandrel"]})"),
        lookup);
    EXPECT_EQ(readText(marker("AB12CD34EF.group.com.vornik.quandrel")), "42");
    EXPECT_EQ(readText(folder.path() / "group.com.vornik.quandrel"), "x");
}

TEST(TessalyCameraProvider, ReportsOnlyTheManufacturerAndTheDeviceItsTwoProperties) {
    TessalyCameraProviderSource provider;
    using P = TessalyCameraProviderSource::ProviderProperty;
    EXPECT_EQ(provider.providerProperties({P::manufacturer}).manufacturer, "VoRN");
    EXPECT_EQ(provider.providerProperties({}), TessalyCameraProviderSource::ProviderProperties{});
    EXPECT_EQ(TessalyCameraProviderSource::availableProperties().size(), 1u);
    using D = TessalyCameraDeviceSource::DeviceProperty;
    const auto properties = provider.deviceSource()->deviceProperties({D::transportType, D::model});
    EXPECT_EQ(properties.transportType, 0x76697274u);
    EXPECT_EQ(properties.model, "Zorvalis operation-scoped virtual camera");
    EXPECT_EQ(provider.deviceSource()->streamSource().localizedName(), "Zorvalis Camera Video");
    EXPECT_EQ(provider.deviceSource()->sinkStreamSource()->localizedName(), "Zorvalis Camera Input");
}

// ---- Output stream and device ----

struct CollectedSamples {
    std::mutex mutex;
    std::vector<CameraOutputSample> samples;
    std::function<void(const CameraOutputSample&)> handler() {
        return [this](const CameraOutputSample& s) {
            std::lock_guard guard(mutex);
            samples.push_back(s);
        };
    }
    CameraOutputSample last() {
        std::lock_guard guard(mutex);
        return samples.back();
    }
    std::size_t count() {
        std::lock_guard guard(mutex);
        return samples.size();
    }
};

TEST(TessalyCameraStreamSource, ReportsAndAcceptsOnlyExistingFormatIndicesAndTheFixedDuration) {
    auto device = TessalyCameraDeviceSource::make();
    CollectedSamples collected;
    device->setSampleHandler(collected.handler());
    auto& stream = device->streamSource();
    using P = CameraStreamProperty;
    EXPECT_EQ(stream.streamProperties({P::activeFormatIndex, P::frameDuration}),
              (CameraStreamProperties{0, CameraMediaTime{1, 30}, std::nullopt, std::nullopt}));
    EXPECT_EQ(stream.streamProperties({}), CameraStreamProperties{});

    for (std::int64_t ignored : {2, -1}) {
        stream.setStreamProperties({ignored, std::nullopt, std::nullopt, std::nullopt});
        EXPECT_EQ(stream.activeFormatIndex(), 0);
    }
    stream.setStreamProperties({std::nullopt, CameraMediaTime{1, 15}, std::nullopt, std::nullopt});
    EXPECT_EQ(stream.streamProperties({P::frameDuration}).frameDuration, (CameraMediaTime{1, 30}));
    device->sendFrame();
    EXPECT_EQ(collected.last().image->width, 1280);

    stream.setStreamProperties({1, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(stream.activeFormatIndex(), 1);
    device->sendFrame();
    EXPECT_EQ(collected.last().image->width, 1920);
    EXPECT_EQ(collected.last().image->height, 1080);
    EXPECT_EQ(collected.last().formatIndex, 1u);
}

TEST(TessalyCameraDeviceSource, CountsStartsAndStopsOfTheOutput) {
    auto device = TessalyCameraDeviceSource::make();
    auto& stream = device->streamSource();
    stream.stopStream();
    EXPECT_EQ(device->streamingCount(), 0u);
    EXPECT_FALSE(device->timerRunning());
    stream.startStream();
    stream.startStream();
    stream.stopStream();
    EXPECT_TRUE(device->timerRunning());
    EXPECT_EQ(device->streamingCount(), 1u);
    stream.stopStream();
    EXPECT_FALSE(device->timerRunning());
    stream.stopStream();
    EXPECT_EQ(device->streamingCount(), 0u);
}

TEST(TessalyCameraDeviceSource, SendsTheDarkPlaceholderUntilASinkFrameArrivesAndAfterItTurnsStale) {
    ManualClock clock;
    auto device = TessalyCameraDeviceSource::make({clock.function(), 8}); // the collector keeps every buffer
    CollectedSamples collected;
    device->setSampleHandler(collected.handler());
    const auto isPlaceholder = [](const CameraImage& image) {
        for (int plane = 0; plane < 2; ++plane) {
            for (int row = 0; row < image.planeHeight(plane); ++row) {
                for (int x = 0; x < image.planeRowBytes(plane); ++x) {
                    if (image.planes[plane][std::size_t(row) * std::size_t(image.strides[plane]) +
                                            std::size_t(x)] != (plane == 0 ? 0x20 : 0x80)) {
                        return false;
                    }
                }
            }
        }
        return true;
    };
    device->sendFrame();
    EXPECT_TRUE(isPlaceholder(*collected.last().image));

    auto frame = heapImage(1280, 720);
    paintUniform(*frame, 0xA0, 0x30);
    device->acceptSinkSample({frame, 1});
    device->sendFrame();
    EXPECT_EQ(collected.last().image->planes[0][0], 0xA0);
    clock.advance(2.5);
    device->sendFrame();
    EXPECT_TRUE(isPlaceholder(*collected.last().image));
    device->acceptSinkSample({frame, 2});
    device->sendFrame();
    EXPECT_EQ(collected.last().image->planes[0][0], 0xA0);
    device->stopSinkStreaming();
    device->sendFrame();
    EXPECT_TRUE(isPlaceholder(*collected.last().image));
}

TEST(TessalyCameraDeviceSource, SkipsTicksWithoutALineWhileEveryPoolBufferIsHeld) {
    platform::SystemLogCapture capture;
    auto device = TessalyCameraDeviceSource::make({[] { return std::chrono::system_clock::now(); }, 2});
    CollectedSamples collected;
    device->setSampleHandler(collected.handler());
    for (int i = 0; i < 5; ++i)
        device->sendFrame();
    EXPECT_EQ(collected.count(), 2u) << "two buffers, both still held by the collector";
    EXPECT_EQ(capture.messages().size(), 1u) << "only the frame buffer's one unavailable line";
    {
        std::lock_guard guard(collected.mutex);
        collected.samples.clear(); // the readers hand their buffers back
    }
    device->sendFrame();
    EXPECT_EQ(collected.count(), 1u);
}

// An owner clears the handler before it goes: once that returns, no frame of the
// former handler is still running, so the owner is never used, nor let go of (and
// its device with it), on the frames thread.
TEST(TessalyCameraDeviceSource, ReplacingTheHandlerWaitsForTheFrameInFlightUnlessTheHandlerItselfReplacesIt) {
    auto device = TessalyCameraDeviceSource::make();
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> calls{0};
    device->setSampleHandler([&](const CameraOutputSample&) {
        if (calls++ == 0) {
            entered.set_value();
            released.wait();
        }
    });
    std::thread frame([&] { device->sendFrame(); });
    entered.get_future().wait();
    auto cleared = std::async(std::launch::async, [&] { device->setSampleHandler(nullptr); });
    EXPECT_EQ(cleared.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "returned while the frame still ran";
    release.set_value();
    cleared.wait();
    frame.join();
    device->sendFrame();
    EXPECT_EQ(calls.load(), 1);

    // A handler that replaces itself is not waited for.
    device->setSampleHandler([&](const CameraOutputSample&) {
        ++calls;
        device->setSampleHandler(nullptr);
    });
    device->sendFrame();
    device->sendFrame();
    EXPECT_EQ(calls.load(), 2);
}

// ---- Sink stream ----

class ScriptedSinkPlatform : public CameraSinkStreamPlatform {
public:
    struct Request {
        std::shared_ptr<CameraSinkClient> client;
        CameraSinkCompletion completion;
    };
    void consumeSampleBufferFromClient(const std::shared_ptr<CameraSinkClient>& client,
                                       CameraSinkCompletion completion) override {
        requests.push_back({client, std::move(completion)});
    }
    void notifyScheduledOutputChanged(const std::shared_ptr<CameraSinkClient>& client, std::uint64_t sequence,
                                      std::uint64_t hostTimeNs) override {
        notices.push_back({client.get(), sequence, hostTimeNs});
    }
    // Answers the oldest open request.
    void complete(std::optional<CameraSinkSample> sample, std::uint64_t sequence, bool failed) {
        auto request = std::move(requests.front());
        requests.erase(requests.begin());
        request.completion(std::move(sample), sequence, failed);
    }
    struct Notice {
        CameraSinkClient* client;
        std::uint64_t sequence;
        std::uint64_t hostTimeNs;
    };
    std::vector<Request> requests;
    std::vector<Notice> notices;
};

class SinkStream : public ::testing::Test {
protected:
    ManualClock clock;
    std::shared_ptr<TessalyCameraDeviceSource> device =
        TessalyCameraDeviceSource::make({clock.function(), 8});
    std::shared_ptr<ScriptedSinkPlatform> platform = std::make_shared<ScriptedSinkPlatform>();
    TessalyCameraSinkStreamSource& sink = *device->sinkStreamSource();
    CollectedSamples collected;
    std::shared_ptr<CameraSinkClient> clientA = std::make_shared<CameraSinkClient>();
    std::shared_ptr<CameraSinkClient> clientB = std::make_shared<CameraSinkClient>();

    void SetUp() override {
        sink.setPlatform(platform);
        device->setSampleHandler(collected.handler());
    }
    static CameraSinkSample sample(std::uint8_t luma, std::uint64_t sequence) {
        auto image = heapImage(1280, 720);
        paintUniform(*image, luma, 0x80);
        return {image, sequence};
    }
    std::uint8_t outputLuma() {
        device->sendFrame();
        return collected.last().image->planes[0][0];
    }
};

TEST_F(SinkStream, ReportsItsFourPropertiesAndKeepsItsOwnFormatIndex) {
    using P = CameraStreamProperty;
    EXPECT_EQ(sink.streamProperties({P::activeFormatIndex, P::frameDuration, P::sinkBufferQueueSize,
                                     P::sinkBuffersRequiredForStartup}),
              (CameraStreamProperties{0, CameraMediaTime{1, 30}, 3, 1}));
    EXPECT_EQ(sink.streamProperties({}), CameraStreamProperties{});
    sink.setStreamProperties({1, std::nullopt, std::nullopt, std::nullopt});
    for (std::int64_t ignored : {2, -1})
        sink.setStreamProperties({ignored, std::nullopt, std::nullopt, std::nullopt});
    sink.setStreamProperties({std::nullopt, CameraMediaTime{1, 15}, std::nullopt, std::nullopt});
    EXPECT_EQ(sink.activeFormatIndex(), 1);
    EXPECT_EQ(device->streamSource().activeFormatIndex(), 0) << "the output's format is its own";
}

TEST_F(SinkStream, AStartWithoutAnAuthorizedClientConsumesNothing) {
    sink.startStream();
    EXPECT_TRUE(platform->requests.empty());
}

TEST_F(SinkStream, ASampleIsHandedOnNotifiedWithItsSequenceAndTheNextRequestOpened) {
    EXPECT_TRUE(sink.authorizedToStartStream(clientA));
    sink.startStream();
    ASSERT_EQ(platform->requests.size(), 1u);
    platform->complete(sample(0x61, 17), 17, false);
    ASSERT_EQ(platform->notices.size(), 1u);
    EXPECT_EQ(platform->notices[0].client, clientA.get());
    EXPECT_EQ(platform->notices[0].sequence, 17u);
    EXPECT_GT(platform->notices[0].hostTimeNs, 0u);
    ASSERT_EQ(platform->requests.size(), 1u);
    EXPECT_EQ(outputLuma(), 0x61);

    platform->complete(std::nullopt, 0, false);
    EXPECT_EQ(platform->notices.size(), 1u) << "no sample: no notice";
    EXPECT_EQ(platform->requests.size(), 1u) << "but the next request at once";
}

TEST_F(SinkStream, AnErrorEndsTheLoopAndTheOutputTurnsToThePlaceholderTwoSecondsAfterTheLastFrame) {
    sink.authorizedToStartStream(clientA);
    sink.startStream();
    platform->complete(sample(0x61, 1), 1, false);
    platform->complete(std::nullopt, 0, true);
    EXPECT_TRUE(platform->requests.empty());
    clock.advance(2.0);
    EXPECT_EQ(outputLuma(), 0x61);
    clock.advance(0.1);
    EXPECT_EQ(outputLuma(), 0x20);
    sink.startStream();
    EXPECT_EQ(platform->requests.size(), 1u) << "the next start begins again";
}

TEST_F(SinkStream, AStopEmptiesTheBufferAndALaterCompletionDoesNothing) {
    sink.authorizedToStartStream(clientA);
    sink.startStream();
    platform->complete(sample(0x61, 1), 1, false);
    sink.stopStream();
    EXPECT_EQ(outputLuma(), 0x20);
    platform->complete(sample(0x62, 2), 2, false);
    EXPECT_EQ(platform->notices.size(), 1u);
    EXPECT_TRUE(platform->requests.empty());
    EXPECT_EQ(outputLuma(), 0x20);
}

TEST_F(SinkStream, ACompletionForAClientNoLongerAuthorizedDoesNothing) {
    sink.authorizedToStartStream(clientA);
    sink.startStream();
    sink.authorizedToStartStream(clientB);
    platform->complete(sample(0x61, 1), 1, false);
    EXPECT_TRUE(platform->notices.empty());
    EXPECT_TRUE(platform->requests.empty()) << "no request for B until the next start";
    sink.startStream();
    ASSERT_EQ(platform->requests.size(), 1u);
    EXPECT_EQ(platform->requests[0].client, clientB);
}

} // namespace
} // namespace tessaly_camera_provider_tests
} // namespace quandrel
