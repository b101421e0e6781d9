#include "CameraExtensionTestSupport.hpp"

#include "TessalyCameraService.hpp"

#include "TestSupport/TestSupport.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

namespace quandrel {
namespace tessaly_camera_service_tests {
namespace {

using namespace std::chrono_literals;
using platform::VirtualCameraMessage;
using platform::VirtualCameraMessageKind;
using testing::OutputReader;
using testing::waitUntil;

// A memory file holding one NV12 picture of a uniform colour, sealed like the
// application's pictures unless asked otherwise.
int pictureFile(int width, int height, std::uint8_t luma, bool seal = true) {
    const int fd = ::memfd_create("test-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    const std::size_t size = std::size_t(width) * std::size_t(height) * 3 / 2;
    std::vector<std::uint8_t> bytes(size, 0x80);
    std::memset(bytes.data(), luma, std::size_t(width) * std::size_t(height));
    (void)!::write(fd, bytes.data(), bytes.size());
    if (seal)
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
    return fd;
}

platform::VirtualCameraSample pictureSample(std::uint64_t sequence, int width = 1280, int height = 720) {
    platform::VirtualCameraSample s;
    s.sequence = sequence;
    s.format = {pixelFormat420v, width, height};
    s.size = std::uint64_t(width) * std::uint64_t(height) * 3 / 2;
    s.planeOffsets[1] = std::uint64_t(width) * std::uint64_t(height);
    s.strides[0] = std::uint32_t(width);
    s.strides[1] = std::uint32_t(width);
    return s;
}

// The application's side of the sink socket, at the level of raw packets.
class SinkClient {
public:
    explicit SinkClient(const std::filesystem::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket.c_str(), socket.string().size() + 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SinkClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(VirtualCameraMessageKind kind) {
        auto m = VirtualCameraMessage::of(kind);
        m.streamID = wireStreamNumber(cameraSinkStreamID());
        platform::sendVirtualCameraMessage(fd_, m);
    }
    // Sends the packet with these descriptors beside it.
    void sendRaw(const std::string& packet, const std::vector<int>& descriptors) {
        iovec io{const_cast<char*>(packet.data()), packet.size()};
        std::vector<char> control(CMSG_SPACE(sizeof(int) * std::max<std::size_t>(descriptors.size(), 1)));
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        if (!descriptors.empty()) {
            header.msg_control = control.data();
            header.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
            cmsghdr* c = CMSG_FIRSTHDR(&header);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
            std::memcpy(CMSG_DATA(c), descriptors.data(), sizeof(int) * descriptors.size());
        }
        ASSERT_GE(::sendmsg(fd_, &header, MSG_NOSIGNAL), 0) << std::strerror(errno);
    }
    static std::string enqueuePacket(const platform::VirtualCameraSample& sample) {
        auto m = VirtualCameraMessage::of(VirtualCameraMessageKind::enqueue);
        m.streamID = wireStreamNumber(cameraSinkStreamID());
        m.sample = sample;
        return platform::encodeVirtualCameraMessage(m);
    }
    void enqueue(const platform::VirtualCameraSample& sample, int memfd) {
        sendRaw(enqueuePacket(sample), {memfd});
    }
    // Waits for a message of this kind and sequence; the others are kept.
    bool await(VirtualCameraMessageKind kind, std::uint64_t sequence,
               std::chrono::milliseconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (const auto& m : received_) {
                if (m.kind == kind && m.sequence == sequence)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                return false;
            char buffer[4096];
            const auto n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                return false;
            received_.push_back(
                platform::decodeVirtualCameraMessage(std::string_view(buffer, std::size_t(n))));
        }
    }
    const std::vector<VirtualCameraMessage>& received() const { return received_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::vector<VirtualCameraMessage> received_;
};

class CameraService : public ::testing::Test {
protected:
    quandrel::testing::TemporaryFolder temporary;
    std::filesystem::path folder = temporary.path() / "camera";
    std::shared_ptr<TessalyCameraDeviceSource> device = TessalyCameraDeviceSource::make();
    std::shared_ptr<TessalyCameraService> service;

    void SetUp() override {
        TessalyCameraService::Options options;
        options.folder = folder;
        options.bundleVersion = "42";
        options.useLoopbackDevice = false;
        service = TessalyCameraService::start(device, options);
    }
    void TearDown() override {
        if (service)
            service->stop();
    }
    std::filesystem::path sinkSocket() const { return folder / "sink.sock"; }
    std::filesystem::path videoSocket() const { return folder / "video.sock"; }
};

TEST_F(CameraService, AnOutputReaderGetsAboutThirtyFramesASecondAndItsLeavingStopsTheTimer) {
    OutputReader reader(videoSocket());
    ASSERT_TRUE(reader.connected());
    ASSERT_TRUE(waitUntil([&] { return !reader.pictures().empty(); }));
    const auto first = reader.pictures().size();
    std::this_thread::sleep_for(3s);
    const auto counted = reader.pictures().size() - first;
    EXPECT_GE(counted, 72u);
    EXPECT_LE(counted, 108u);
    const auto last = *reader.last();
    EXPECT_EQ(last.width, 1280);
    EXPECT_EQ(last.luma, 0x20) << "no sink frame yet: the placeholder";
    EXPECT_EQ(last.chroma, 0x80);
    reader.close();
    EXPECT_TRUE(waitUntil([&] { return !device->timerRunning(); }));
}

TEST_F(CameraService, AReaderSelectsTheFormatOfTheFramesItGets) {
    OutputReader reader(videoSocket());
    reader.selectFormat(1);
    ASSERT_TRUE(waitUntil([&] { return reader.last() && reader.last()->width == 1920; }));
    EXPECT_EQ(reader.last()->height, 1080);
    reader.selectFormat(2);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reader.last()->width, 1920);
}

TEST_F(CameraService, AnsweringDiscoveryAndPropertiesTheWayTheApplicationAsks) {
    auto connection = platform::VirtualCameraConnection::connect(sinkSocket());
    ASSERT_TRUE(connection);
    const auto found = connection->discover();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->deviceUID, "C631642B-8D9C-4E47-B17A-A27C76AE38E1");
    EXPECT_EQ(found->sinkQueueSize, 3u);
    ASSERT_EQ(found->streams.size(), 2u);
    EXPECT_EQ(found->streams[0], (platform::VirtualCameraStream{0x10E1307F, 0}));
    const auto properties = connection->properties();
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->identifier, "com.vornik.quandrel.mac.camera-extension");
    EXPECT_EQ(properties->bundleVersion, "42");
    EXPECT_TRUE(properties->enabled);
    EXPECT_EQ(properties->processID, ::getpid());
    EXPECT_EQ(properties->outputDevice, "") << "this service opens no loopback device";
}

TEST_F(CameraService, SinkPicturesReachTheReaderAreConsumedInTurnAndReleasedWhenReplaced) {
    OutputReader reader(videoSocket());
    SinkClient client(sinkSocket());
    ASSERT_TRUE(client.connected());
    client.send(VirtualCameraMessageKind::start);
    const int first = pictureFile(1280, 720, 0xA0);
    client.enqueue(pictureSample(1), first);
    ::close(first);
    ASSERT_TRUE(client.await(VirtualCameraMessageKind::consumed, 1));
    EXPECT_GT(client.received().back().hostTimeNs, 0u);
    ASSERT_TRUE(waitUntil([&] { return reader.last() && reader.last()->luma == 0xA0; }));
    EXPECT_FALSE(client.await(VirtualCameraMessageKind::released, 1, 50ms)) << "still the newest frame";

    const int second = pictureFile(1920, 1080, 0xB0);
    client.enqueue(pictureSample(2, 1920, 1080), second);
    ::close(second);
    ASSERT_TRUE(client.await(VirtualCameraMessageKind::consumed, 2));
    EXPECT_TRUE(client.await(VirtualCameraMessageKind::released, 1)) << "replaced: let go at once";
    ASSERT_TRUE(waitUntil([&] { return reader.last() && reader.last()->luma == 0xB0; }))
        << "scaled to 1280x720";

    client.send(VirtualCameraMessageKind::stop);
    EXPECT_TRUE(client.await(VirtualCameraMessageKind::released, 2)) << "a stop empties the buffer";
    EXPECT_TRUE(waitUntil([&] { return reader.last() && reader.last()->luma == 0x20; }));
}

// A service let go while its frames flow ends on the thread that lets it go, and
// takes its device with it: never on the frames thread, which would join itself.
TEST(CameraServiceTeardown, AServiceLetGoWhileFramesFlowEndsOnTheThreadThatLetsItGo) {
    quandrel::testing::TemporaryFolder temporary;
    for (int round = 0; round < 20; ++round) {
        TessalyCameraService::Options options;
        options.folder = temporary.path() / ("camera-" + std::to_string(round));
        options.bundleVersion = "42";
        options.useLoopbackDevice = false;
        auto device = TessalyCameraDeviceSource::make();
        std::weak_ptr<TessalyCameraDeviceSource> deviceLeft = device;
        auto service = TessalyCameraService::start(std::move(device), options);
        OutputReader reader(options.folder / "video.sock");
        ASSERT_TRUE(waitUntil([&] { return reader.pictures().size() >= 2; }));
        service->stop(); // as its owner does before it lets go, while the timer still ticks
        service.reset();
        EXPECT_TRUE(deviceLeft.expired()) << "round " << round;
    }
}

// The input checks below take longer than the 2 s a stored frame stays fresh on a
// loaded machine: the device's clock stands still, so the stored frame never ages.
class CameraServiceOnAStillClock : public CameraService {
protected:
    void SetUp() override {
        TessalyCameraDeviceSource::Options options;
        options.clock = [now = std::chrono::system_clock::now()] { return now; };
        device = TessalyCameraDeviceSource::make(options);
        CameraService::SetUp();
    }
};

TEST_F(CameraServiceOnAStillClock, RefusesMalformedSinkInputKeepingTheStoredFrameAndNoDescriptor) {
    OutputReader reader(videoSocket());
    SinkClient client(sinkSocket());
    client.send(VirtualCameraMessageKind::start);
    const int good = pictureFile(1280, 720, 0xA0);
    client.enqueue(pictureSample(1), good);
    ::close(good);
    ASSERT_TRUE(client.await(VirtualCameraMessageKind::consumed, 1));
    // The reader holds a picture's descriptor for a moment now and then: take the quiet count.
    std::size_t descriptorsBefore = testing::openDescriptorCount();
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(5ms);
        descriptorsBefore = std::min(descriptorsBefore, testing::openDescriptorCount());
    }

    struct Case {
        const char* name;
        std::function<std::vector<int>()> descriptors;
        std::function<void(platform::VirtualCameraSample&)> change;
    };
    const auto plainFile = [&] {
        return ::open(temporary.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    };
    const std::vector<Case> cases{
        {"two descriptors",
         [] {
             return std::vector<int>{pictureFile(1280, 720, 1), pictureFile(1280, 720, 2)};
         },
         {}},
        {"nine descriptors",
         [] {
             std::vector<int> fds;
             for (int i = 0; i < 9; ++i)
                 fds.push_back(pictureFile(64, 64, 1));
             return fds;
         },
         {}},
        {"none", [] { return std::vector<int>{}; }, {}},
        {"not a memory file",
         [&] {
             const int fd = plainFile();
             std::vector<char> bytes(1280 * 720 * 3 / 2, 1);
             (void)!::write(fd, bytes.data(), bytes.size());
             return std::vector<int>{fd};
         },
         {}},
        {"unsealed", [] { return std::vector<int>{pictureFile(1280, 720, 1, false)}; }, {}},
        {"planes past the end", [] { return std::vector<int>{pictureFile(1280, 720, 1)}; },
         [](platform::VirtualCameraSample& s) { s.planeOffsets[1] += 1; }},
        {"stride past the end", [] { return std::vector<int>{pictureFile(1280, 720, 1)}; },
         [](platform::VirtualCameraSample& s) { s.strides[0] = 4096; }},
        {"stride shorter than a row", [] { return std::vector<int>{pictureFile(1280, 720, 1)}; },
         [](platform::VirtualCameraSample& s) { s.strides[1] = 100; }},
        {"size above the file", [] { return std::vector<int>{pictureFile(1280, 720, 1)}; },
         [](platform::VirtualCameraSample& s) { s.size += 1; }},
        {"zero size", [] { return std::vector<int>{pictureFile(1280, 720, 1)}; },
         [](platform::VirtualCameraSample& s) { s.size = 0; }},
        {"packed format", [] { return std::vector<int>{pictureFile(1280, 720, 1)}; },
         [](platform::VirtualCameraSample& s) { s.format.pixelFormat = 0x79757673; }},
    };
    std::uint64_t sequence = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++sequence;
        auto sample = pictureSample(sequence);
        if (c.change)
            c.change(sample);
        const auto fds = c.descriptors();
        client.sendRaw(SinkClient::enqueuePacket(sample), fds);
        for (int fd : fds)
            ::close(fd);
        EXPECT_TRUE(client.await(VirtualCameraMessageKind::released, sequence)) << "refused at once";
        EXPECT_TRUE(client.await(VirtualCameraMessageKind::consumed, sequence)) << "still taken in its turn";
        EXPECT_TRUE(waitUntil([&] { return testing::openDescriptorCount() <= descriptorsBefore; }))
            << testing::openDescriptorCount() << " descriptors, " << descriptorsBefore << " before";
        const auto seen = reader.pictures().size();
        ASSERT_TRUE(waitUntil([&] { return reader.pictures().size() > seen; }));
        EXPECT_EQ(reader.last()->luma, 0xA0) << "the stored frame is unchanged";
    }
    EXPECT_FALSE(client.await(VirtualCameraMessageKind::released, 1, 10ms));

    // A message cut short ends the loop: nothing more is taken until the next start.
    const auto whole = SinkClient::enqueuePacket(pictureSample(50));
    client.sendRaw(whole.substr(0, whole.size() / 2), {});
    const int late = pictureFile(1280, 720, 0xC0);
    client.enqueue(pictureSample(51), late);
    ::close(late);
    EXPECT_FALSE(client.await(VirtualCameraMessageKind::consumed, 51, 300ms));
    client.send(VirtualCameraMessageKind::start);
    EXPECT_TRUE(client.await(VirtualCameraMessageKind::consumed, 51));
    EXPECT_TRUE(waitUntil([&] { return reader.last() && reader.last()->luma == 0xC0; }));
}

TEST_F(CameraService, AnotherClientsStopDoesNotEndTheStreamOfTheOneServed) {
    OutputReader reader(videoSocket());
    SinkClient served(sinkSocket());
    SinkClient other(sinkSocket());
    served.send(VirtualCameraMessageKind::start);
    const int fd = pictureFile(1280, 720, 0xA0);
    served.enqueue(pictureSample(1), fd);
    ::close(fd);
    ASSERT_TRUE(served.await(VirtualCameraMessageKind::consumed, 1));
    other.send(VirtualCameraMessageKind::stop);
    const auto seen = reader.pictures().size();
    ASSERT_TRUE(waitUntil([&] { return reader.pictures().size() > seen + 2; }));
    EXPECT_EQ(reader.last()->luma, 0xA0);
}

TEST(CameraLoopbackDevice, WritesTheOutputToTheLoadedDevice) {
    auto output = CameraLoopbackOutput::open();
    if (!output) {
        std::printf(
            "[ DID NOT RUN ] no v4l2loopback device labelled \"Zorvalis Camera\" is loaded here "
            "(modprobe v4l2loopback card_label=\"Zorvalis Camera\"); the device path was not tested\n");
        GTEST_SKIP() << "v4l2loopback device absent: the device path did not run";
    }
    output.reset();
    quandrel::testing::TemporaryFolder temporary;
    auto device = TessalyCameraDeviceSource::make();
    TessalyCameraService::Options options;
    options.folder = temporary.path() / "camera";
    auto service = TessalyCameraService::start(device, options);
    ASSERT_TRUE(service->loopbackDeviceOpen());
    EXPECT_TRUE(waitUntil([&] { return device->timerRunning(); })) << "the open device counts as one reader";
    const auto path = CameraLoopbackOutput::open()->path();
    const int capture = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(capture, 0);
    std::vector<std::uint8_t> frame(1280 * 720 * 3 / 2);
    const auto n = ::read(capture, frame.data(), frame.size());
    EXPECT_EQ(n, ssize_t(frame.size()));
    EXPECT_EQ(frame[640 * 360], 0x20);
    ::close(capture);
    service->stop();
}

} // namespace
} // namespace tessaly_camera_service_tests
} // namespace quandrel

namespace quandrel {
namespace tessaly_camera_service_tests {
namespace {

TEST(VirtualCameraProcessMessages, RoundTripTheAddedKindsAndRefuseMistypedOnes) {
    using platform::VirtualCameraMessage;
    using Kind = platform::VirtualCameraMessageKind;
    auto answer = VirtualCameraMessage::of(Kind::properties);
    answer.processProperties = platform::VirtualCameraProcessProperties{"id", "42", true, 1234};
    EXPECT_EQ(
        platform::decodeVirtualCameraMessage(platform::encodeVirtualCameraMessage(answer)).processProperties,
        answer.processProperties);
    // The loopback device it writes to travels only when there is one.
    EXPECT_EQ(platform::encodeVirtualCameraMessage(answer).find("output_device"), std::string::npos);
    answer.processProperties->outputDevice = "/dev/video7";
    EXPECT_EQ(
        platform::decodeVirtualCameraMessage(platform::encodeVirtualCameraMessage(answer)).processProperties,
        answer.processProperties);
    // Supervised travels only when true; an older camera's answer without it reads as unsupervised.
    EXPECT_EQ(platform::encodeVirtualCameraMessage(answer).find("supervised"), std::string::npos);
    answer.processProperties->supervised = true;
    EXPECT_EQ(
        platform::decodeVirtualCameraMessage(platform::encodeVirtualCameraMessage(answer)).processProperties,
        answer.processProperties);
    EXPECT_FALSE(platform::decodeVirtualCameraMessage(R"({"kind":"properties"})").processProperties)
        << "the ask carries nothing";
    auto select = VirtualCameraMessage::of(Kind::selectFormat);
    select.formatIndex = -1;
    EXPECT_EQ(platform::decodeVirtualCameraMessage(platform::encodeVirtualCameraMessage(select)).formatIndex,
              -1);
    auto consumed = VirtualCameraMessage::of(Kind::consumed);
    consumed.sequence = 5;
    consumed.hostTimeNs = 77;
    const auto back = platform::decodeVirtualCameraMessage(platform::encodeVirtualCameraMessage(consumed));
    EXPECT_EQ(back.sequence, 5u);
    EXPECT_EQ(back.hostTimeNs, 77u);
    EXPECT_EQ(platform::decodeVirtualCameraMessage(R"({"kind":"consumed","sequence":5})").hostTimeNs, 0u)
        << "an older camera's consumed without host time still reads";
    EXPECT_EQ(platform::decodeVirtualCameraMessage(R"({"kind":"shutdown"})").kind, Kind::shutdown);
    for (
        const char* bad :
        {R"({"kind":"properties","properties":{"identifier":"id","bundle_version":42,"enabled":true,"process_id":1}})",
         R"({"kind":"properties","properties":{"identifier":"id","bundle_version":"42","enabled":1,"process_id":1}})",
         R"({"kind":"properties","properties":[]})",
         R"({"kind":"properties","properties":{"identifier":"id","bundle_version":"42","enabled":true,"process_id":1,"output_device":7}})",
         R"({"kind":"properties","properties":{"identifier":"id","bundle_version":"42","enabled":true,"process_id":1,"supervised":"yes"}})",
         R"({"kind":"select_format","stream_id":1,"format_index":0.5})",
         R"({"kind":"frame","stream_id":1})"}) {
        EXPECT_ANY_THROW(platform::decodeVirtualCameraMessage(bad)) << bad;
    }
}

} // namespace
} // namespace tessaly_camera_service_tests
} // namespace quandrel
