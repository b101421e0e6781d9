#include "TessalyCameraProvider.hpp"

#include "Platform/Files/Files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace quandrel {

// ---- Constants and build marker ----

namespace {

platform::Uuid parsedOrAbort(const char* text) {
    auto uuid = platform::Uuid::parse(text);
    if (!uuid)
        std::abort();
    return *uuid;
}

bool isPlainFolderName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::uint64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

} // namespace

const platform::Uuid& cameraDeviceID() {
    static const platform::Uuid value = parsedOrAbort("C631642B-8D9C-4E47-B17A-A27C76AE38E1");
    return value;
}

const platform::Uuid& cameraStreamID() {
    static const platform::Uuid value = parsedOrAbort("9F58E369-F4BE-4E8B-9D36-1888A5E86F13");
    return value;
}

const platform::Uuid& cameraSinkStreamID() {
    static const platform::Uuid value = parsedOrAbort("10E1307F-0123-48D0-8BB0-56D9607C520B");
    return value;
}

std::uint32_t wireStreamNumber(const platform::Uuid& streamID) {
    return std::uint32_t(std::strtoul(streamID.uppercaseString().substr(0, 8).c_str(), nullptr, 16));
}

CameraExtensionInfo CameraExtensionInfo::atPath(const std::filesystem::path& file) {
    CameraExtensionInfo result;
    try {
        const Bytes bytes = platform::readFile(file);
        result.info = platform::parseJsonObject(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        result.info = platform::Json::object();
    }
    return result;
}

CameraExtensionInfo CameraExtensionInfo::main() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return atPath(executable.parent_path() / "Info.json");
}

std::optional<std::string> CameraExtensionInfo::bundleVersion() const {
    const auto it = info.find("CFBundleVersion");
    if (it == info.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

std::vector<std::string> CameraExtensionInfo::applicationGroups() const {
    const auto it = info.find("application-groups");
    if (it == info.end() || !it->is_array())
        return {};
    std::vector<std::string> groups;
    for (const auto& entry : *it) {
        if (!entry.is_string())
            return {};
        groups.push_back(entry.get<std::string>());
    }
    return groups;
}

std::optional<std::filesystem::path> standardAppGroupContainer(std::string_view group) {
    const auto data = platform::userDataDirectory();
    if (!data || !isPlainFolderName(group))
        return std::nullopt;
    return *data / "Quandrel" / std::string(group);
}

void recordActiveBuild(const CameraExtensionInfo& info, const AppGroupContainerLookup& container) {
    const auto version = info.bundleVersion();
    if (!version)
        return;
    std::set<std::string> groups{std::string(registeredAppGroupIdentifier)};
    for (auto& group : info.applicationGroups())
        groups.insert(std::move(group));
    const Bytes bytes(version->begin(), version->end());
    for (const auto& group : groups) {
        const auto folder = container(group);
        if (!folder)
            continue;
        try {
            platform::createDirectories(*folder, 0700);
            platform::writeFileAtomically(*folder / std::string(activeBuildMarkerName), bytes, 0644);
        } catch (const std::exception&) {
            // One unreachable container must not keep the others from their marker.
        }
    }
}

// ---- Output stream ----

TessalyCameraStreamSource::TessalyCameraStreamSource(std::string localizedName, platform::Uuid streamID,
                                                     std::vector<CameraStreamFormat> formats,
                                                     std::weak_ptr<TessalyCameraDeviceSource> device)
    : localizedName_(std::move(localizedName)), streamID_(streamID), streamFormats_(std::move(formats)),
      device_(std::move(device)) {}

std::int64_t TessalyCameraStreamSource::activeFormatIndex() const {
    std::lock_guard guard(formatLock_);
    return selectedFormatIndex_;
}

std::set<CameraStreamProperty> TessalyCameraStreamSource::availableProperties() {
    return {CameraStreamProperty::activeFormatIndex, CameraStreamProperty::frameDuration};
}

CameraStreamProperties
TessalyCameraStreamSource::streamProperties(const std::set<CameraStreamProperty>& asked) const {
    CameraStreamProperties properties;
    if (asked.contains(CameraStreamProperty::activeFormatIndex))
        properties.activeFormatIndex = activeFormatIndex();
    if (asked.contains(CameraStreamProperty::frameDuration))
        properties.frameDuration = cameraFrameDuration;
    return properties;
}

void TessalyCameraStreamSource::setStreamProperties(const CameraStreamProperties& properties) {
    if (!properties.activeFormatIndex)
        return;
    const auto index = *properties.activeFormatIndex;
    if (index < 0 || index >= std::int64_t(streamFormats_.size()))
        return;
    {
        std::lock_guard guard(formatLock_);
        selectedFormatIndex_ = index;
    }
    if (auto device = device_.lock())
        device->selectFormat(index);
}

bool TessalyCameraStreamSource::authorizedToStartStream(const std::shared_ptr<void>&) const {
    return true;
}

void TessalyCameraStreamSource::startStream() {
    if (auto device = device_.lock())
        device->startStreaming();
}

void TessalyCameraStreamSource::stopStream() {
    if (auto device = device_.lock())
        device->stopStreaming();
}

// ---- Sink stream ----

TessalyCameraSinkStreamSource::TessalyCameraSinkStreamSource(std::string localizedName,
                                                             platform::Uuid streamID,
                                                             std::vector<CameraStreamFormat> formats,
                                                             std::weak_ptr<TessalyCameraDeviceSource> device)
    : localizedName_(std::move(localizedName)), streamID_(streamID), streamFormats_(std::move(formats)),
      device_(std::move(device)) {}

void TessalyCameraSinkStreamSource::setPlatform(std::shared_ptr<CameraSinkStreamPlatform> platform) {
    std::lock_guard guard(stateLock_);
    platform_ = std::move(platform);
}

std::int64_t TessalyCameraSinkStreamSource::activeFormatIndex() const {
    std::lock_guard guard(stateLock_);
    return selectedFormatIndex_;
}

std::set<CameraStreamProperty> TessalyCameraSinkStreamSource::availableProperties() {
    return {CameraStreamProperty::activeFormatIndex, CameraStreamProperty::frameDuration,
            CameraStreamProperty::sinkBufferQueueSize, CameraStreamProperty::sinkBuffersRequiredForStartup};
}

CameraStreamProperties
TessalyCameraSinkStreamSource::streamProperties(const std::set<CameraStreamProperty>& asked) const {
    CameraStreamProperties properties;
    if (asked.contains(CameraStreamProperty::activeFormatIndex))
        properties.activeFormatIndex = activeFormatIndex();
    if (asked.contains(CameraStreamProperty::frameDuration))
        properties.frameDuration = cameraFrameDuration;
    if (asked.contains(CameraStreamProperty::sinkBufferQueueSize))
        properties.sinkBufferQueueSize = sinkBufferQueueSize;
    if (asked.contains(CameraStreamProperty::sinkBuffersRequiredForStartup)) {
        properties.sinkBuffersRequiredForStartup = sinkBuffersRequiredForStartup;
    }
    return properties;
}

void TessalyCameraSinkStreamSource::setStreamProperties(const CameraStreamProperties& properties) {
    if (!properties.activeFormatIndex)
        return;
    const auto index = *properties.activeFormatIndex;
    if (index < 0 || index >= std::int64_t(streamFormats_.size()))
        return;
    std::lock_guard guard(stateLock_);
    selectedFormatIndex_ = index;
}

bool TessalyCameraSinkStreamSource::authorizedToStartStream(const std::shared_ptr<CameraSinkClient>& client) {
    std::lock_guard guard(stateLock_);
    client_ = client;
    return true;
}

std::shared_ptr<CameraSinkClient> TessalyCameraSinkStreamSource::client() const {
    std::lock_guard guard(stateLock_);
    return client_.lock();
}

void TessalyCameraSinkStreamSource::startStream() {
    {
        std::lock_guard guard(stateLock_);
        streaming_ = true;
    }
    subscribe();
}

void TessalyCameraSinkStreamSource::stopStream() {
    {
        std::lock_guard guard(stateLock_);
        streaming_ = false;
    }
    if (auto device = device_.lock())
        device->stopSinkStreaming();
}

void TessalyCameraSinkStreamSource::subscribe() {
    std::shared_ptr<CameraSinkClient> client;
    std::shared_ptr<CameraSinkStreamPlatform> platform;
    {
        std::lock_guard guard(stateLock_);
        if (streaming_)
            client = client_.lock();
        platform = platform_;
    }
    if (!client || !platform)
        return;
    std::weak_ptr<TessalyCameraSinkStreamSource> weakSelf = weak_from_this();
    std::weak_ptr<CameraSinkClient> weakClient = client;
    platform->consumeSampleBufferFromClient(
        client,
        [weakSelf, weakClient](std::optional<CameraSinkSample> sample, std::uint64_t sequence, bool failed) {
            if (auto self = weakSelf.lock())
                self->complete(weakClient, std::move(sample), sequence, failed);
        });
}

void TessalyCameraSinkStreamSource::complete(const std::weak_ptr<CameraSinkClient>& requestClient,
                                             std::optional<CameraSinkSample> sample, std::uint64_t sequence,
                                             bool failed) {
    const auto client = requestClient.lock();
    if (!client)
        return;
    std::shared_ptr<CameraSinkStreamPlatform> platform;
    {
        std::lock_guard guard(stateLock_);
        if (!streaming_ || client_.lock() != client)
            return;
        platform = platform_;
    }
    if (failed)
        return;
    if (!sample) {
        subscribe();
        return;
    }
    if (auto device = device_.lock())
        device->acceptSinkSample(*sample);
    sample.reset(); // a picture the frame buffer did not keep is let go before the notice
    if (platform)
        platform->notifyScheduledOutputChanged(client, sequence, monotonicNanoseconds());
    subscribe();
}

// ---- Device ----

std::shared_ptr<TessalyCameraDeviceSource> TessalyCameraDeviceSource::make(Options options) {
    std::shared_ptr<TessalyCameraDeviceSource> device(new TessalyCameraDeviceSource(std::move(options)));
    std::weak_ptr<TessalyCameraDeviceSource> weak = device;
    device->streamSource_ = std::make_unique<TessalyCameraStreamSource>(
        "Zorvalis Camera Video", cameraStreamID(), device->formats_, weak);
    device->sinkStreamSource_ = std::make_shared<TessalyCameraSinkStreamSource>(
        "Zorvalis Camera Input", cameraSinkStreamID(), device->formats_, weak);
    return device;
}

TessalyCameraDeviceSource::TessalyCameraDeviceSource(Options options)
    : options_(std::move(options)), frameBuffer_(options_.clock) {
    for (const auto& dimensions : cameraDimensions) {
        try {
            bufferPools_.push_back(
                CameraImagePool::make(dimensions.width, dimensions.height, options_.poolBufferCount));
        } catch (const std::exception& error) {
            throw std::runtime_error("Unable to create Zorvalis camera buffer pool " +
                                     std::to_string(dimensions.width) + "x" +
                                     std::to_string(dimensions.height) + ": " + error.what());
        }
        CameraStreamFormat format;
        format.dimensions = dimensions;
        formats_.push_back(format);
    }
    // Non-blocking: a stop between the tick's poll and its read disarms the
    // timer, and a blocking read would then wait for ever (and so would the end).
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (timerFd_ < 0 || wakeFd_ < 0) {
        const int error = errno;
        if (timerFd_ >= 0)
            ::close(timerFd_);
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        throw std::runtime_error(std::string("Unable to create Zorvalis camera frame timer: ") +
                                 std::strerror(error));
    }
    frames_ = std::thread([this] { runFrames(); });
}

TessalyCameraDeviceSource::~TessalyCameraDeviceSource() {
    ending_ = true;
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    frames_.join();
    ::close(timerFd_);
    ::close(wakeFd_);
}

TessalyCameraDeviceSource::DeviceProperties
TessalyCameraDeviceSource::deviceProperties(const std::set<DeviceProperty>& asked) const {
    DeviceProperties properties;
    if (asked.contains(DeviceProperty::transportType))
        properties.transportType = transportTypeVirtual;
    if (asked.contains(DeviceProperty::model))
        properties.model = std::string(model);
    return properties;
}

void TessalyCameraDeviceSource::setSampleHandler(std::function<void(const CameraOutputSample&)> handler) {
    {
        std::lock_guard guard(handlerLock_);
        sampleHandler_ = std::move(handler);
    }
    if (handlerCallThread_.load() != std::this_thread::get_id()) {
        std::lock_guard running(handlerCallLock_); // the call in flight has returned
    }
}

void TessalyCameraDeviceSource::selectFormat(std::int64_t index) {
    std::lock_guard guard(formatLock_);
    activeFormatIndex_ = index;
}

void TessalyCameraDeviceSource::startStreaming() {
    std::lock_guard guard(timerLock_);
    ++streamingCount_;
    if (timerArmed_)
        return;
    // First tick at once, then every 1/30 s.
    itimerspec schedule{};
    schedule.it_value.tv_nsec = 1;
    schedule.it_interval.tv_nsec = 1'000'000'000 / cameraFrameRate;
    ::timerfd_settime(timerFd_, 0, &schedule, nullptr);
    timerArmed_ = true;
}

void TessalyCameraDeviceSource::stopStreaming() {
    std::lock_guard guard(timerLock_);
    if (streamingCount_ < 2) {
        streamingCount_ = 0;
        if (timerArmed_) {
            const itimerspec disarm{};
            ::timerfd_settime(timerFd_, 0, &disarm, nullptr);
            timerArmed_ = false;
        }
        return;
    }
    --streamingCount_;
}

std::uint32_t TessalyCameraDeviceSource::streamingCount() const {
    std::lock_guard guard(timerLock_);
    return streamingCount_;
}

bool TessalyCameraDeviceSource::timerRunning() const {
    std::lock_guard guard(timerLock_);
    return timerArmed_;
}

void TessalyCameraDeviceSource::runFrames() {
    ::prctl(PR_SET_NAME, "zorvalis-frames");
    // The tick may come up to 2 ms late, so the kernel can batch its wake-ups.
    ::prctl(PR_SET_TIMERSLACK, 2'000'000UL);
    for (;;) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {timerFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (ending_)
            return;
        if (fds[1].revents & POLLIN) {
            std::uint64_t expirations = 0;
            if (::read(timerFd_, &expirations, sizeof expirations) != sizeof expirations)
                continue;
            {
                // A stop may have come between the expiry and this read.
                std::lock_guard guard(timerLock_);
                if (!timerArmed_)
                    continue;
            }
            sendFrame();
        }
    }
}

void TessalyCameraDeviceSource::sendFrame() {
    std::size_t index = 0;
    {
        std::lock_guard guard(formatLock_);
        index = std::size_t(activeFormatIndex_);
    }
    if (index >= bufferPools_.size())
        return;
    auto buffer = bufferPools_[index]->take();
    if (!buffer)
        return; // every buffer is still with a reader
    if (!frameBuffer_.copyLatest(*buffer))
        fillDisconnectedPlaceholder(*buffer);
    CameraOutputSample sample;
    sample.image = std::move(buffer);
    sample.formatIndex = index;
    sample.hostTimeNs = monotonicNanoseconds();
    std::lock_guard running(handlerCallLock_);
    std::function<void(const CameraOutputSample&)> handler;
    {
        std::lock_guard guard(handlerLock_);
        handler = sampleHandler_;
    }
    if (handler) {
        handlerCallThread_ = std::this_thread::get_id();
        handler(sample);
        handlerCallThread_ = std::thread::id();
    }
}

void TessalyCameraDeviceSource::acceptSinkSample(const CameraSinkSample& sample) {
    frameBuffer_.accept(sample);
}

void TessalyCameraDeviceSource::stopSinkStreaming() {
    frameBuffer_.clear();
}

void TessalyCameraDeviceSource::fillDisconnectedPlaceholder(CameraImage& buffer) {
    for (int plane = 0; plane < buffer.planeCount && plane < 2; ++plane) {
        if (buffer.planes[plane] == nullptr)
            continue;
        std::memset(buffer.planes[plane], plane == 0 ? 0x20 : 0x80,
                    std::size_t(buffer.strides[plane]) * std::size_t(buffer.planeHeight(plane)));
    }
}

// ---- Provider ----

TessalyCameraProviderSource::TessalyCameraProviderSource()
    : deviceSource_(TessalyCameraDeviceSource::make()) {}

TessalyCameraProviderSource::ProviderProperties
TessalyCameraProviderSource::providerProperties(const std::set<ProviderProperty>& asked) const {
    ProviderProperties properties;
    if (asked.contains(ProviderProperty::manufacturer))
        properties.manufacturer = std::string(manufacturer);
    return properties;
}

} // namespace quandrel
