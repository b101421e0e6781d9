#include "Platform/VirtualCamera/VirtualCamera.hpp"

#include "Platform/Json/Json.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <type_traits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quandrel::platform {

namespace {

constexpr std::array kindNames = {"discover", "discovery", "set_format",    "start",  "stop",       "enqueue",
                                  "consumed", "released",  "select_format", "frame", "properties", "shutdown"};
constexpr std::size_t maximumPacket = 65'536;

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw JsonReadError::missingKey(key);
    return *it;
}

template <class T> T integer(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    if (!value.is_number_integer()) throw JsonReadError::typeMismatch(key, "integer");
    if constexpr (std::is_unsigned_v<T>) {
        if (value.is_number_unsigned()) {
            const auto v = value.get<std::uint64_t>();
            if (v > std::numeric_limits<T>::max()) throw JsonReadError::outOfRange(key);
            return static_cast<T>(v);
        }
        const auto v = value.get<std::int64_t>();
        if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) throw JsonReadError::outOfRange(key);
        return static_cast<T>(v);
    } else {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<T>::max())) {
            throw JsonReadError::outOfRange(key);
        }
        const auto v = value.get<std::int64_t>();
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) throw JsonReadError::outOfRange(key);
        return static_cast<T>(v);
    }
}

nlohmann::json formatJson(const VirtualCameraFormat& f) {
    return {{"pixel_format", f.pixelFormat}, {"width", f.width}, {"height", f.height}};
}

VirtualCameraFormat formatFrom(const nlohmann::json& j) {
    if (!j.is_object()) throw JsonReadError::typeMismatch("format", "valid");
    return {integer<std::uint32_t>(j, "pixel_format"), integer<std::int32_t>(j, "width"),
            integer<std::int32_t>(j, "height")};
}

bool folderIsSafe(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 0077) == 0;
}

} // namespace

std::string encodeVirtualCameraMessage(const VirtualCameraMessage& m) {
    nlohmann::json j;
    j["kind"] = kindNames.at(static_cast<std::size_t>(m.kind));
    switch (m.kind) {
    case VirtualCameraMessageKind::discover:
        break;
    case VirtualCameraMessageKind::discovery: {
        const auto& d = m.device.value();
        nlohmann::json streams = nlohmann::json::array();
        for (const auto& s : d.streams) streams.push_back({{"stream_id", s.streamID}, {"direction", s.direction}});
        j["device"] = {{"device_uid", d.deviceUID}, {"streams", streams}, {"sink_queue_size", d.sinkQueueSize}};
        break;
    }
    case VirtualCameraMessageKind::setFormat:
        j["stream_id"] = m.streamID;
        j["format"] = formatJson(m.format.value());
        break;
    case VirtualCameraMessageKind::start:
    case VirtualCameraMessageKind::stop:
        j["stream_id"] = m.streamID;
        break;
    case VirtualCameraMessageKind::enqueue:
    case VirtualCameraMessageKind::frame: {
        const auto& s = m.sample.value();
        j["stream_id"] = m.streamID;
        j["sample"] = {{"sequence", s.sequence},
                       {"time_ns", s.timeNs},
                       {"format", formatJson(s.format)},
                       {"size", s.size},
                       {"plane_offsets", {s.planeOffsets[0], s.planeOffsets[1]}},
                       {"strides", {s.strides[0], s.strides[1]}}};
        break;
    }
    case VirtualCameraMessageKind::consumed:
        j["sequence"] = m.sequence;
        j["host_time_ns"] = m.hostTimeNs;
        break;
    case VirtualCameraMessageKind::released:
        j["sequence"] = m.sequence;
        break;
    case VirtualCameraMessageKind::selectFormat:
        j["stream_id"] = m.streamID;
        j["format_index"] = m.formatIndex;
        break;
    case VirtualCameraMessageKind::properties:
        if (const auto& p = m.processProperties) {
            j["properties"] = {{"identifier", p->identifier},
                               {"bundle_version", p->bundleVersion},
                               {"enabled", p->enabled},
                               {"process_id", p->processID}};
            if (!p->outputDevice.empty()) j["properties"]["output_device"] = p->outputDevice;
            if (p->supervised) j["properties"]["supervised"] = true;
        }
        break;
    case VirtualCameraMessageKind::shutdown:
        break;
    }
    return j.dump();
}

VirtualCameraMessage decodeVirtualCameraMessage(std::string_view packet) {
    const nlohmann::json j = nlohmann::json::parse(packet, nullptr, false);
    if (!j.is_object()) throw JsonReadError::notAnObject();
    const auto& kindValue = member(j, "kind");
    if (!kindValue.is_string()) throw JsonReadError::typeMismatch("kind", "valid");
    VirtualCameraMessage m;
    bool known = false;
    for (std::size_t i = 0; i < kindNames.size(); ++i) {
        if (kindValue.get<std::string>() == kindNames[i]) {
            m.kind = static_cast<VirtualCameraMessageKind>(i);
            known = true;
        }
    }
    if (!known) throw JsonReadError::typeMismatch("kind", "valid");
    switch (m.kind) {
    case VirtualCameraMessageKind::discover:
        break;
    case VirtualCameraMessageKind::discovery: {
        const auto& d = member(j, "device");
        if (!d.is_object()) throw JsonReadError::typeMismatch("device", "valid");
        VirtualCameraDevice device;
        const auto& uid = member(d, "device_uid");
        if (!uid.is_string()) throw JsonReadError::typeMismatch("device_uid", "valid");
        device.deviceUID = uid.get<std::string>();
        const auto& streams = member(d, "streams");
        if (!streams.is_array()) throw JsonReadError::typeMismatch("streams", "valid");
        for (const auto& s : streams) {
            if (!s.is_object()) throw JsonReadError::typeMismatch("streams", "valid");
            device.streams.push_back({integer<std::uint32_t>(s, "stream_id"), integer<std::uint32_t>(s, "direction")});
        }
        device.sinkQueueSize = integer<std::uint32_t>(d, "sink_queue_size");
        m.device = std::move(device);
        break;
    }
    case VirtualCameraMessageKind::setFormat:
        m.streamID = integer<std::uint32_t>(j, "stream_id");
        m.format = formatFrom(member(j, "format"));
        break;
    case VirtualCameraMessageKind::start:
    case VirtualCameraMessageKind::stop:
        m.streamID = integer<std::uint32_t>(j, "stream_id");
        break;
    case VirtualCameraMessageKind::enqueue:
    case VirtualCameraMessageKind::frame: {
        m.streamID = integer<std::uint32_t>(j, "stream_id");
        const auto& s = member(j, "sample");
        if (!s.is_object()) throw JsonReadError::typeMismatch("sample", "valid");
        VirtualCameraSample sample;
        sample.sequence = integer<std::uint64_t>(s, "sequence");
        sample.timeNs = integer<std::int64_t>(s, "time_ns");
        sample.format = formatFrom(member(s, "format"));
        sample.size = integer<std::uint64_t>(s, "size");
        const auto& offsets = member(s, "plane_offsets");
        const auto& strides = member(s, "strides");
        if (!offsets.is_array() || offsets.size() != 2 || !strides.is_array() || strides.size() != 2) {
            throw JsonReadError::typeMismatch("sample", "valid");
        }
        for (std::size_t i = 0; i < 2; ++i) {
            if (!offsets[i].is_number_unsigned() || !strides[i].is_number_unsigned() ||
                strides[i].get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
                throw JsonReadError::typeMismatch("sample", "valid");
            }
            sample.planeOffsets[i] = offsets[i].get<std::uint64_t>();
            sample.strides[i] = static_cast<std::uint32_t>(strides[i].get<std::uint64_t>());
        }
        m.sample = sample;
        break;
    }
    case VirtualCameraMessageKind::consumed:
        m.sequence = integer<std::uint64_t>(j, "sequence");
        if (j.contains("host_time_ns")) m.hostTimeNs = integer<std::uint64_t>(j, "host_time_ns");
        break;
    case VirtualCameraMessageKind::released:
        m.sequence = integer<std::uint64_t>(j, "sequence");
        break;
    case VirtualCameraMessageKind::selectFormat:
        m.streamID = integer<std::uint32_t>(j, "stream_id");
        m.formatIndex = integer<std::int64_t>(j, "format_index");
        break;
    case VirtualCameraMessageKind::properties:
        if (const auto it = j.find("properties"); it != j.end() && !it->is_null()) {
            if (!it->is_object()) throw JsonReadError::typeMismatch("properties", "valid");
            VirtualCameraProcessProperties p;
            const auto& identifier = member(*it, "identifier");
            const auto& version = member(*it, "bundle_version");
            const auto& enabled = member(*it, "enabled");
            if (!identifier.is_string() || !version.is_string() || !enabled.is_boolean()) {
                throw JsonReadError::typeMismatch("properties", "valid");
            }
            p.identifier = identifier.get<std::string>();
            p.bundleVersion = version.get<std::string>();
            p.enabled = enabled.get<bool>();
            p.processID = integer<std::int32_t>(*it, "process_id");
            if (const auto device = it->find("output_device"); device != it->end() && !device->is_null()) {
                if (!device->is_string()) throw JsonReadError::typeMismatch("properties", "valid");
                p.outputDevice = device->get<std::string>();
            }
            if (const auto supervised = it->find("supervised"); supervised != it->end() && !supervised->is_null()) {
                if (!supervised->is_boolean()) throw JsonReadError::typeMismatch("properties", "valid");
                p.supervised = supervised->get<bool>();
            }
            m.processProperties = std::move(p);
        }
        break;
    case VirtualCameraMessageKind::shutdown:
        break;
    }
    return m;
}

std::filesystem::path virtualCameraSocketFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        return std::filesystem::path(runtime) / "Quandrel" / "camera";
    }
    return std::filesystem::temp_directory_path() / ("quandrel-camera-" + std::to_string(::getuid()));
}

bool prepareVirtualCameraSocketFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        // The product's runtime folder is shared with its other private folders.
        std::filesystem::create_directories(folder.parent_path().parent_path(), error);
        ::mkdir(folder.parent_path().c_str(), 0700);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return folderIsSafe(folder);
}

std::vector<std::filesystem::path> virtualCameraSockets(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> sockets;
    if (!folderIsSafe(folder)) return sockets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_socket(error)) sockets.push_back(entry.path());
    }
    std::sort(sockets.begin(), sockets.end());
    return sockets;
}

bool virtualCameraPeerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::getuid();
}

std::unique_ptr<VirtualCameraConnection> VirtualCameraConnection::connect(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.size() >= sizeof address.sun_path) return nullptr;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !virtualCameraPeerIsThisUser(fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<VirtualCameraConnection>(new VirtualCameraConnection(fd));
}

VirtualCameraConnection::~VirtualCameraConnection() {
    if (fd_ >= 0) ::close(fd_);
}

int VirtualCameraConnection::send(const VirtualCameraMessage& message, int flags) {
    const std::string packet = encodeVirtualCameraMessage(message);
    if (::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL | flags) < 0) return errno;
    return 0;
}

std::optional<VirtualCameraDevice> VirtualCameraConnection::discover() {
    if (send(VirtualCameraMessage::of(VirtualCameraMessageKind::discover), 0) != 0) return std::nullopt;
    auto answer = awaitMessage(VirtualCameraMessageKind::discovery, 1000);
    if (!answer) return std::nullopt;
    return answer->device;
}

std::optional<VirtualCameraProcessProperties> VirtualCameraConnection::properties(int timeoutMs) {
    if (send(VirtualCameraMessage::of(VirtualCameraMessageKind::properties), 0) != 0) return std::nullopt;
    auto answer = awaitMessage(VirtualCameraMessageKind::properties, timeoutMs);
    if (!answer) return std::nullopt;
    return answer->processProperties;
}

int VirtualCameraConnection::shutdown() {
    return send(VirtualCameraMessage::of(VirtualCameraMessageKind::shutdown), MSG_DONTWAIT);
}

std::optional<VirtualCameraMessage> VirtualCameraConnection::awaitMessage(VirtualCameraMessageKind kind,
                                                                          int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string buffer(maximumPacket, '\0');
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        const auto n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0) return std::nullopt;
        try {
            auto message = decodeVirtualCameraMessage(std::string_view(buffer.data(), std::size_t(n)));
            if (message.kind == kind) return message;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
}

int VirtualCameraConnection::setFormat(std::uint32_t streamID, const VirtualCameraFormat& format) {
    auto m = VirtualCameraMessage::of(VirtualCameraMessageKind::setFormat);
    m.streamID = streamID;
    m.format = format;
    return send(m, 0);
}

int VirtualCameraConnection::start(std::uint32_t streamID) {
    auto m = VirtualCameraMessage::of(VirtualCameraMessageKind::start);
    m.streamID = streamID;
    return send(m, 0);
}

int VirtualCameraConnection::stop(std::uint32_t streamID) {
    auto m = VirtualCameraMessage::of(VirtualCameraMessageKind::stop);
    m.streamID = streamID;
    return send(m, MSG_DONTWAIT);
}

int VirtualCameraConnection::enqueue(std::uint32_t streamID, const VirtualCameraSample& sample, int memfd) {
    auto m = VirtualCameraMessage::of(VirtualCameraMessageKind::enqueue);
    m.streamID = streamID;
    m.sample = sample;
    return sendVirtualCameraMessage(fd_, m, memfd);
}

int sendVirtualCameraMessage(int socket, const VirtualCameraMessage& m, int descriptor) {
    std::string packet = encodeVirtualCameraMessage(m);
    iovec io{packet.data(), packet.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    if (descriptor >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &descriptor, sizeof(int));
    }
    if (::sendmsg(socket, &header, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) return errno == EWOULDBLOCK ? EAGAIN : errno;
    return 0;
}

std::vector<VirtualCameraMessage> VirtualCameraConnection::drain() {
    std::vector<VirtualCameraMessage> messages;
    std::string buffer(4096, '\0');
    for (;;) {
        const auto n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        try {
            messages.push_back(decodeVirtualCameraMessage(std::string_view(buffer.data(), std::size_t(n))));
        } catch (const std::exception&) {
            // Not ours to act on; the next message may be.
        }
    }
    return messages;
}

} // namespace quandrel::platform
