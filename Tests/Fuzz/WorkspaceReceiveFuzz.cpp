// Exists for: the workspace service's receive path from a connection's in-place
// delivery to each feature room's receive steps.
// Pictures (the camera's frames, clipboard images) decode in the system's uninstrumented
// libavcodec: coverage guides only our own code around it.
// Reach: SecureChannelV1ControlTransport::receiveInPlace ControlRoom::receiveRequest
// Reach: ControlRoom::decide ControlRoom::receiveInput
// Reach: ControlRoom::receiveStop CameraRoom::receiveRequest
// Reach: FilesRoom::receiveOffer FilesRoom::receiveDecision
// Reach: ClipboardRoom::receiveOffer ClipboardRoom::receiveDecision
// Reach: ClipboardRoom::handleImage SignaturePadRoom::receiveState
// Reach: ClipboardRoom::receiveState FilesRoom::receiveChecksum
// Reach: SignaturePadRoom::receiveInputBatch SignaturePadRoom::receiveRegionRequest
// Reach: ScreenRoom::receiveState ScreenRoom::receiveStop
// Reach: CameraRoom::receiveDecision CameraRoom::receiveCommand
// Reach: ViewerRoom::receiveLifecycle ScreenRoom::receiveOffer
// Reach: ControlRoom::receiveState SecureChannelV1ControlTransport::negotiateFileTransport
// Reach: FilesRoom::receiveCheckedChunk FilesRoom::failIncomingByRefusedChunk
// Reach: ClipboardRoom::handleImage(quandrel::ClipboardImageDecisionFrame
// Reach: SignaturePadRoom::start SignaturePadRoom::claimDeliveryMode
// Reach: SignaturePadInputInjector::apply@16 SignaturePadInputInjector::post
// Payloads of a workspace connection given to the service itself, after the
// secure transport: reception, dispatch, the workspace validators, admission, the
// coordinator and the feature dispatch, on a service with fake dependencies (fixed
// clock, seeded random source, counting identifiers, in-memory DNS-SD and keychain)
// and a real connection on 127.0.0.1 whose peer the harness plays. The service is kept
// across inputs and reset after each (Kept), its counters, seed and keychain with it,
// so that each input meets it as made; a connection with a secure handshake, one for
// each role, is kept across inputs too (Session).
//   byte 0: bit 0: the payloads came sealed (else in plain, as a discovery
//           resolve does); bit 1: the connection completed a secure handshake
//           first; bits 2-3: where the service stands (0 idle, the connection
//           pending; 1 host of an active workspace; 2 host waiting for the
//           client to confirm the pairing code; 3 client of an active workspace),
//           the connection active in 1-3; bit 4: the peer negotiated every
//           feature (each feature's checks past the capability gate);
//   byte 1: the seed of the service's random source;
//   then payloads, each a 2-byte length and the bytes (none: the user allows the
//   incoming request, as the host's window does; "!" and a word: the user's answer
//   to what the peer asked, as its window gives it: "!control", "!clipboard",
//   "!image", "!files", "!camera", "!pull" for a clipboard pull of this side, "!pad"
//   for a signature pad offered to the peer, "!screen" for this host's screen shared
//   and viewed as operation "screen-op-1", "!send-clipboard", "!send-image" and "!send-files"
//   for this side's own text, image and file offers, "!request-camera" for this side's camera
//   offered to the peer, "!sign" for a signature pad the user starts on a region, whose
//   strokes an injector posts through an input that checks each point lies in the
//   region); after a secure handshake, "~" and the bytes: a payload the peer seals and
//   the connection's channel opens, as the network delivers it (the channel negotiates
//   binary file chunks from a workspace request it opens), and
//   "#ITEM,CHUNK,TOTAL,OFFSET[,stale]:BYTES" a binary chunk of the current file
//   operation sealed the same way, which the files room checks and writes. In each,
//   "$RID", "$SID",
//   "$CID", "$CODE", "$PORT", "$INSTANCE" and "$HOSTCAPS" become the request,
//   session and connection instance ids, the pairing code, the listener port, the
//   discovery instance id and the host's capability list as they stand, "$CLIPOP"
//   and "$FILEOP" the current clipboard and file operations' ids, "$CAMOP" the camera
//   operation this side asked for, "$PADOP" the running signature pad's operation.
// Whatever arrives: no crash, no exception out of receive, no undefined behaviour.
#include "FuzzSupport.hpp"
#include "Platform/Capture/CaptureDisplayCache.hpp"
#include "Platform/DNSSD/InMemoryDnsSd.hpp"
#include "Platform/Keychain/InMemoryKeychain.hpp"
#include "PlatformTests/Network/NetworkTestSupport.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "CoreTests/SecureChannelV1/SecureChannelTransportTestAccess.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"

#include <dlfcn.h>
#include <execinfo.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace quandrel {
// The draft replay's pauses skipped: 4 ms a sample would be most of an input's time.
struct SignaturePadInjectorTestAccess {
    static void skipPauses(SignaturePadInputInjector& injector) {
        injector.pause_ = [](std::chrono::milliseconds) {};
    }
};
} // namespace quandrel

namespace {

using namespace quandrel;
using Access = WorkspaceServiceTestAccess;
using Connection = WorkspaceConnection;
using Role = Connection::Role;
using TimePoint = std::chrono::system_clock::time_point;

constexpr const char* localID = "mac-local";
const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
const WorkspacePeer otherMac{"mac-host", "Studio Host", WorkspacePlatform::macOS};
const TimePoint now = TimePoint(std::chrono::hours(480'000));

// Every user folder of the run in one folder under TMPDIR (libFuzzer ends without
// running exit handlers: scripts/run-fuzz points TMPDIR at a folder it removes).
const std::filesystem::path& folder() {
    static const std::filesystem::path value = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quandrel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        const std::filesystem::path path(pattern);
        for (const char* name : {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            ::setenv(name, (path / name).c_str(), 1);
        }
        return path;
    }();
    return value;
}

const network_testing::RawListener& peerListener() {
    static const auto* value = new network_testing::RawListener(); // lives for the process
    return *value;
}

// Identifiers that count, so that a run replays.
class CountingIDs final : public WorkspaceIDFactory {
public:
    void restart() { next_ = 100; }
    std::string newRequestID() override { return "request-" + std::to_string(++next_); }
    std::string newSessionID() override { return "workspace-" + std::to_string(++next_); }
    std::string newConnectionInstanceID() override { return "connection-" + std::to_string(++next_); }

private:
    int next_ = 100;
};

// A random source seeded afresh by each input.
class ReseededRandom final : public platform::RandomSource {
public:
    void seed(std::uint64_t seed) { inner_ = fuzzing::SeededRandom(seed); }
    void fill(std::span<std::uint8_t> out) override { inner_.fill(out); }

private:
    fuzzing::SeededRandom inner_{0};
};

// Identity keys made once (a key from its scalar costs about a millisecond here);
// each configuration draws from a random source of its own, seeded afresh.
SecureChannelV1ControlConfiguration channel(std::string deviceID, std::uint8_t keySeed,
                                            std::vector<std::string> capabilities = {}) {
    static std::map<std::uint8_t, std::shared_ptr<const SecureChannelV1Signer>> signers;
    auto& signer = signers[keySeed];
    if (!signer) {
        signer = std::make_shared<SecureChannelV1SoftwareSigner>(
            platform::P256PrivateKey::fromRawScalar(Bytes(32, keySeed)));
    }
    return fuzzing::seeded(
        SecureChannelV1ControlConfiguration::forBuild(std::move(deviceID), signer, {}, std::move(capabilities)),
        keySeed);
}

WorkspaceEndpointContract endpointOf(const std::string& hostID, std::uint16_t port,
                                        std::vector<std::string> capabilities) {
    return WorkspaceEndpointContract(hostID, "bridge_session",
                                        "bridge-session://127.0.0.1:" + std::to_string(port),
                                        "tcp.length-prefixed-json", std::move(capabilities));
}

// Frames read from the peer's socket, as far as they have come.
std::vector<Bytes> readFrames(int fd, Bytes& pending) {
    for (;;) {
        if (!network_testing::pollFor(fd, POLLIN, 0)) {
            break;
        }
        std::uint8_t buffer[16384];
        const auto n = network_testing::recvRetrying(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        pending.insert(pending.end(), buffer, buffer + n);
    }
    std::vector<Bytes> frames;
    while (pending.size() >= 4) {
        const std::size_t length = std::size_t{pending[0]} << 24 | std::size_t{pending[1]} << 16 |
                                   std::size_t{pending[2]} << 8 | pending[3];
        if (pending.size() < 4 + length) {
            break;
        }
        frames.emplace_back(pending.begin(), pending.begin() + std::ptrdiff_t(4 + length));
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(4 + length));
    }
    return frames;
}

using Peer = std::unique_ptr<fuzzing::TransportEnd>;

// Runs the handshake between the service's connection and the harness's end of
// it; the harness's end once both are secure, none when it did not complete.
Peer handshake(const Connection::Pointer& connection, int fd, Role peerRole, const std::string& peerID,
               std::uint8_t peerKey) {
    auto peer = std::make_unique<fuzzing::TransportEnd>(peerRole, channel(peerID, peerKey));
    if (peerRole == Role::client) {
        peer->transport->startClientHandshake();
    } else {
        connection->setClientNegotiation(true, true);
        connection->beginClientSession();
    }
    Bytes pending;
    const bool established = fuzzing::waitFor([&] {
        for (const auto& bytes : peer->take()) {
            network_testing::writeAllRaw(fd, std::string(bytes.begin(), bytes.end()));
        }
        for (const auto& frame : readFrames(fd, pending)) {
            peer->transport->receive(frame);
        }
        return peer->failures > 0 || connection->secureChannelFailure() ||
               (connection->isSecureChannelEstablished() && peer->transport->isSecure());
    });
    if (!established || peer->failures > 0 || connection->secureChannelFailure()) {
        return nullptr;
    }
    for (const auto& bytes : peer->take()) {
        network_testing::writeAllRaw(fd, std::string(bytes.begin(), bytes.end()));
    }
    return peer;
}

// A connection the service's end dialled to the harness, which plays the peer;
// `adopt` runs before it starts (a service takes it over there).
struct Opened {
    Connection::Pointer connection;
    platform::UniqueFd peer;
    std::uint16_t port = 0;
};

Opened open(Role role, std::vector<std::string> capabilities,
            const std::function<void(const Connection::Pointer&)>& adopt) {
    auto queue = platform::NetworkQueue::make("fuzz.workspace.connection", fuzzing::context());
    Opened opened;
    opened.connection = Connection::make(
        platform::TcpConnection::make(platform::NetworkEndpoint::hostPort("127.0.0.1", peerListener().port()),
                                      WorkspaceTransport::parameters(), queue),
        queue, role, channel(localID, 0x22, std::move(capabilities)));
    adopt(opened.connection);
    opened.connection->start();
    opened.peer = peerListener().accept(10'000);
    if (opened.peer.get() < 0 ||
        !fuzzing::waitFor([&] { return opened.connection->currentLocalIPv4Route().has_value(); })) {
        std::abort();
    }
    opened.port = opened.connection->currentLocalIPv4Route()->port;
    return opened;
}

// A connection whose secure handshake is done, kept across inputs: the connection
// and the handshake took most of an input's time. As host, accepted from the phone:
// each input hands it to a fresh service as the listener would, and replays what the
// service does when that handshake completes; as client, dialled to the other Mac:
// each input routes its payloads to the service. The session is replaced, within the
// input that changed it, once that input closed or failed it, or after
// `sessionInputs` inputs (the connection keeps the deadlines each service armed on it
// until it closes); one that only carried sealed bytes has both ends rewound to where
// the handshake left them (the counters, and the file-transport negotiation that the
// first request it opens settles). What an input's service left queued on the
// connection runs before the input ends, and what it wrote to the peer is read off
// and dropped, so each input starts from the same channel, silent both ways.
// A rewound or replacement session has both ends take what a handshake of their
// configurations establishes, run in memory when the first session of its kind is made.
struct Session {
    using Access = SecureChannelV1ControlTransportTestAccess;
    using State = std::shared_ptr<const std::pair<Access::Established, Access::Established>>; // local, remote
    Opened opened;
    Peer sealer;
    State state;
    int inputs = 0;

    bool rewind() const {
        return Access::resume(*opened.connection->transport(), state->first) &&
               Access::resume(*sealer->transport, state->second);
    }
};
constexpr int sessionInputs = 1024;

// This side's and the peer's share of a handshake between their configurations.
Session::State establishedState(Role role) {
    if (role == Role::host) {
        auto both = Session::Access::handshake(channel(phone.deviceID(), 0x11), channel(localID, 0x22));
        return std::make_shared<const std::pair<Session::Access::Established, Session::Access::Established>>(
            std::move(both.host), std::move(both.client));
    }
    auto both = Session::Access::handshake(channel(localID, 0x22), channel(otherMac.deviceID(), 0x33));
    return std::make_shared<const std::pair<Session::Access::Established, Session::Access::Established>>(
        std::move(both.client), std::move(both.host));
}

std::unique_ptr<Session> newSession(Role role, std::vector<std::string> capabilities, const Session* earlier) {
    auto session = std::make_unique<Session>();
    session->opened = open(role, std::move(capabilities), [](const Connection::Pointer&) {});
    const Role peerRole = role == Role::host ? Role::client : Role::host;
    if (earlier != nullptr) {
        session->state = earlier->state;
        session->sealer = std::make_unique<fuzzing::TransportEnd>(
            peerRole, role == Role::host ? channel(phone.deviceID(), 0x11) : channel(otherMac.deviceID(), 0x33));
        if (!session->rewind()) {
            std::abort(); // both ends plain and silent
        }
        return session;
    }
    session->sealer = role == Role::host ? handshake(session->opened.connection, session->opened.peer.get(),
                                                     peerRole, phone.deviceID(), 0x11)
                                         : handshake(session->opened.connection, session->opened.peer.get(),
                                                     peerRole, otherMac.deviceID(), 0x33);
    if (!session->sealer) {
        std::abort(); // two honest ends
    }
    session->state = establishedState(role);
    return session;
}

// The next session of the slot, in place of the one there (if any).
void renew(std::unique_ptr<Session>& slot, Role role, std::vector<std::string> capabilities) {
    auto next = newSession(role, std::move(capabilities), slot.get());
    if (slot) {
        slot->opened.connection->cancel();
    }
    slot = std::move(next);
}

// Sessions by this side's role and the host's capability list, which its end of the
// channel negotiates with.
using SessionKey = std::pair<Role, std::vector<std::string>>;
std::map<SessionKey, std::unique_ptr<Session>>& sessions() {
    static auto* value = new std::map<SessionKey, std::unique_ptr<Session>>(); // lives for the process
    return *value;
}

// Whatever the service wrote to the peer: the peer never reads it.
void drain(int fd) {
    std::uint8_t buffer[16384];
    while (network_testing::pollFor(fd, POLLIN, 0) &&
           network_testing::recvRetrying(fd, buffer, sizeof buffer) > 0) {
    }
}

// What the peer sealed since, handed to the connection's channel as one read on the
// connection's own queue (as its socket would), then every chunk it passed on to
// the files room's write stage taken there.
void deliverSealed(WorkspaceService& service, const Connection::Pointer& connection,
                   fuzzing::TransportEnd& peer) {
    Bytes read = peer.takeStream();
    if (read.empty()) {
        return;
    }
    connection->queue()->sync([&] { connection->transport()->receiveInPlace(read); });
    Access::waitForFileStage(service);
}

// "#ITEM,CHUNK,TOTAL,OFFSET[,stale]:BYTES": a binary chunk of the current file
// operation, built as a file sender builds it ("stale": its digest is of other bytes).
void sendChunk(WorkspaceService& service, fuzzing::TransportEnd& peer, std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    std::int64_t fields[4] = {};
    std::string_view head = text.substr(0, colon);
    for (auto& field : fields) {
        const auto comma = head.find(',');
        const auto word = head.substr(0, comma);
        if (std::from_chars(word.data(), word.data() + word.size(), field).ec != std::errc{}) {
            return;
        }
        head = comma == std::string_view::npos ? std::string_view() : head.substr(comma + 1);
    }
    const bool stale = head == "stale";
    const auto raw = bytesOf(text.substr(colon + 1));
    const auto snapshot = service.coordinator().current();
    const std::string requestID = snapshot.requestID.value_or("");
    const std::string sessionID = snapshot.sessionID.value_or("");
    const std::string connectionID = snapshot.connectionInstanceID.value_or("");
    const std::string operationID = service.featureCoordinator().snapshot().files.operationID.value_or("");
    static const std::string otherDigest(64, 'a');
    try {
        auto packet = WorkspaceFileBinaryCodec::packInPlace(
            raw.size(), raw.size(), fuzzing::TransportEnd::Transport::packetRoomBefore,
            fuzzing::TransportEnd::Transport::packetRoomAfter,
            [&](std::span<std::uint8_t> into) {
                std::copy(raw.begin(), raw.end(), into.begin());
                return raw.size();
            },
            [&](std::int64_t length, const std::string& sha256) {
                WorkspaceFileChunkMetadataView view;
                view.type = WorkspaceFileBinaryCodec::chunkType;
                view.protocolVersion = "0.1";
                view.requestID = requestID;
                view.hostDeviceID = localID;
                view.clientDeviceID = phone.deviceID();
                view.sessionID = sessionID;
                view.connectionInstanceID = connectionID;
                view.operationID = operationID;
                view.itemIndex = fields[0];
                view.chunkIndex = fields[1];
                view.totalChunks = fields[2];
                view.offset = fields[3];
                view.length = length;
                view.sha256 = sha256;
                return view;
            },
            stale ? std::string_view(otherDigest) : std::string_view());
        peer.transport->sendPacket(std::move(packet));
    } catch (const std::exception&) {
        // no workspace to name, or a chunk the codec refuses to build
    }
}

// `value` is asked for only when the token is there: most payloads name none (nor
// is a std::function made for each token of each payload).
template <typename Value>
void replace(std::string& text, std::string_view token, const Value& value) {
    auto at = text.find(token);
    if (at == std::string::npos) {
        return;
    }
    const std::string with = value();
    for (; at != std::string::npos; at = text.find(token, at + with.size())) {
        text.replace(at, token.size(), with);
    }
}

std::string jsonList(const std::vector<std::string>& words) {
    std::string text = "[";
    for (const auto& word : words) {
        text += (text.size() > 1 ? ",\"" : "\"") + word + "\"";
    }
    return text + "]";
}

const std::vector<std::string>& everyCapability() {
    static const auto words = [] {
        namespace Capabilities = ProtocolConstants::Capabilities;
        std::vector<std::string> all(Capabilities::all.begin(), Capabilities::all.end());
        for (const auto word : {Capabilities::cameraVirtualReceive, Capabilities::cameraDirectReceive,
                                Capabilities::cameraVideoSource, Capabilities::cameraDirectSource}) {
            all.emplace_back(word);
        }
        return all;
    }();
    return words;
}

// A camera output that takes every frame and keeps nothing.
class DiscardingCameraOutput final : public CameraFramePublishing {
public:
    void begin(std::string_view, std::string_view) override {}
    bool publish(const CameraDecodedFrame&, std::string_view, std::string_view) override {
        return true;
    }
    void end(const std::optional<std::string>&, const std::optional<std::string>&) override {}
};

// ---- The signature pad as the user starts it ("!sign") ----

// The region the user locks: root-window points on display 1, where the pen's strokes go.
const platform::Rect padRegion{{100, 200}, {400, 100}};
constexpr std::int32_t padTarget = 4242;

// Where the injector posts: every point must lie in the locked region, and nothing but
// a release may come while no signature is being taken (`offered` says whether one is).
class RegionCheckingInput final : public platform::InputBackend {
public:
    std::function<bool()> offered;

    bool isTrusted() override { return true; }
    bool postPointer(platform::PointerEventKind kind, platform::Point point) override {
        const auto& r = padRegion;
        if (!(point.x >= r.origin.x && point.x <= r.origin.x + r.size.width && point.y >= r.origin.y &&
              point.y <= r.origin.y + r.size.height)) {
            std::abort(); // a peer's point posted outside the region
        }
        if (kind != platform::PointerEventKind::leftUp && offered && !offered()) {
            std::abort(); // a stroke posted with no signature being taken
        }
        return true;
    }
    bool postScroll(std::int32_t, std::int32_t) override { std::abort(); }
    bool postZoomKeyPress(std::uint16_t) override { std::abort(); }
    void flush() override {}
};

// One display, and the editor the strokes are for in front.
class PadDisplays final : public platform::CaptureDisplaySource {
public:
    std::vector<platform::CaptureDisplay> displays() override {
        platform::CaptureDisplay display;
        display.displayID = 1;
        display.name = "display-1";
        display.bounds = {{0, 0}, {1920, 1080}};
        display.primary = true;
        return {display};
    }
};
class PadWindows final : public platform::WindowSystem {
public:
    std::optional<std::vector<platform::WindowListEntry>> onScreenWindows() override { return std::nullopt; }
    bool isTrusted() override { return true; }
    std::optional<std::vector<platform::WindowFrame>> windowsOfProcess(std::int32_t) override {
        return std::nullopt;
    }
    bool moveWindow(std::uint32_t, platform::Point) override { return false; }
    std::optional<platform::Rect> primaryVisibleFrame() override { return std::nullopt; }
    std::optional<platform::FrontmostApplication> frontmostApplication() override {
        return platform::FrontmostApplication{padTarget, "org.example.Editor"};
    }
};

// The region stream without a display host.
class StandInRegionStream final : public SignaturePadRuntime {
public:
    StandInRegionStream() : SignaturePadRuntime({}) {}
    VirtualDisplayStreamHostStartResult
    start(const std::string& sessionID, const std::string&, const std::string& clientDeviceID,
          const std::string& requestID, const std::string&, const SignaturePadRegion& region,
          std::int64_t, const std::string&) override {
        VirtualDisplayStreamHostStartResult result;
        result.operation.sessionID = sessionID;
        result.operation.receiverDeviceID = clientDeviceID;
        result.operation.requestID = requestID;
        result.operation.streamID = "pad-region-stream";
        result.operation.startedAtNs = 1;
        result.display.width = static_cast<std::uint32_t>(region.pixelWidth);
        result.display.height = static_cast<std::uint32_t>(region.pixelHeight);
        result.port = 45'001;
        return result;
    }
    void stop() override {}
    DisplayStreamOperationPhase previewPhase() const override {
        return DisplayStreamOperationPhase::serving;
    }
};

SignaturePadSystem padSystem(const std::shared_ptr<RegionCheckingInput>& input) {
    SignaturePadSystem system;
    system.screenCaptureAllowed = [] { return true; };
    system.displays = std::make_shared<PadDisplays>();
    system.input = input;
    system.windows = std::make_shared<PadWindows>();
    // Still at the region's middle: a draft replay that strays from it meets the person's pointer.
    system.pointerLocation = []() -> std::optional<platform::Point> {
        return platform::Point{padRegion.origin.x + padRegion.size.width / 2,
                               padRegion.origin.y + padRegion.size.height / 2};
    };
    return system;
}

// The camera operation this side asked for in the current input ("$CAMOP").
std::string cameraOperation;
// Whether the current input let files into the inbox (only then is there one to empty).
bool inboxChosen = false;

// The user's answer to what the peer asked, or a request of this side's own.
void answer(WorkspaceService& service, std::string_view word, const std::filesystem::path& folder) {
    if (word == "control") {
        (void)service.decideControl(true);
    } else if (word == "clipboard") {
        (void)service.decideClipboard(true);
    } else if (word == "image") {
        (void)service.decideClipboardImage(true);
    } else if (word == "files") {
        inboxChosen = true;
        (void)service.decideFiles(true, folder / "inbox", std::nullopt);
    } else if (word == "camera") {
        (void)service.decideCamera(true, std::make_shared<DiscardingCameraOutput>());
    } else if (word == "pull") {
        (void)service.requestClipboardPull();
    } else if (word == "request-camera") {
        try {
            cameraOperation = service.requestCamera(1280, 720, 30).cameraOperationId;
        } catch (const std::exception&) {
            // no workspace to send a camera into
        }
    } else if (word == "send-clipboard") {
        (void)service.sendClipboard("hello");
    } else if (word == "send-image") {
        // Its bytes are this side's own and never decoded on the way out.
        static const ClipboardImage image{
            Bytes(64, 0x11), 10, 10,
            ClipboardImageCodec::preview(platform::RgbaImage{10, 10, Bytes(10 * 10 * 4, 0x5a)})};
        (void)service.sendClipboardImage(image);
    } else if (word == "send-files") {
        static const auto outgoing = [&] {
            const auto path = folder / "outgoing.txt";
            std::ofstream(path) << "hello";
            return path;
        }();
        (void)service.sendFiles({outgoing});
    } else if (word == "screen") {
        // This host's share of its screen, started and viewed: its operation is
        // "screen-op-1" on stream "stream-1".
        const auto workspace = service.coordinator().current();
        const auto reservation = service.reserveHostScreenStart(workspace);
        const auto* reserved = std::get_if<ScreenStartReservation>(&reservation);
        if (reserved != nullptr && workspace.lease()) {
            const ScreenOfferFrame offer(*workspace.lease(), "screen-op-1", "stream-1",
                                                   ScreenMode::mirror, std::nullopt, 60,
                                                   std::nullopt, "127.0.0.1", 40'001);
            (void)service.screenCoordinator().completeHostStart(reserved->id, offer);
            (void)service.screenCoordinator().recordViewerStream("stream-1", true);
        }
    } else if (word == "sign") {
        // As the user starts it: the region locked, its stream offered, strokes for the editor in front.
        (void)service.startSignaturePad(padRegion, 1, std::nullopt);
    } else if (word == "pad") {
        const auto workspace = service.coordinator().current();
        try {
            SignaturePadOfferFrame offer;
            const OperationOwner owner(workspace, "signature-1");
            offer.requestID = owner.requestID();
            offer.hostDeviceID = owner.hostDeviceID();
            offer.clientDeviceID = owner.clientDeviceID();
            offer.sessionID = owner.sessionID();
            offer.connectionInstanceID = owner.connectionInstanceID();
            offer.signatureOperationID = owner.operationID();
            offer.regionTargetID = "region-1";
            offer.regionWidth = offer.sourceWidth = 640;
            offer.regionHeight = offer.sourceHeight = 240;
            offer.streamID = "pad-stream-1";
            Access::setSignaturePadOffer(service, offer);
            service.featureCoordinator().signaturePadStarted(offer);
        } catch (const std::exception&) {
            // no active workspace to offer it in
        }
    }
}

// A service kept across inputs, with the dependencies the harness resets with it:
// building one and letting its threads go took more than a third of an input's time.
// One for each camera readiness, which the host's capabilities are made from.
struct Kept {
    std::shared_ptr<CountingIDs> ids = std::make_shared<CountingIDs>();
    std::shared_ptr<ReseededRandom> random = std::make_shared<ReseededRandom>();
    std::shared_ptr<platform::InMemoryKeychain> keychain = std::make_shared<platform::InMemoryKeychain>();
    std::shared_ptr<DesktopWorkspaceCoordinator> coordinator;
    std::shared_ptr<WorkspaceService> service;
    std::shared_ptr<RegionCheckingInput> padInput = std::make_shared<RegionCheckingInput>();
    // The files room's digest workers, kept once a connection made them: their threads
    // would otherwise end with each input's connection and start again with the next.
    std::shared_ptr<const void> fileCheckWorkers;
};

Kept& kept(bool everyFeature, const std::filesystem::path& temporary) {
    static auto* slots = new std::map<bool, Kept>(); // lives for the process
    auto& slot = (*slots)[everyFeature];
    if (!slot.service) {
        slot.coordinator = std::make_shared<DesktopWorkspaceCoordinator>(localID, slot.ids, [] { return now; });
        WorkspaceServiceDependencies dependencies;
        dependencies.random = slot.random;
        dependencies.dnsSd = std::make_shared<platform::InMemoryDnsSdBackend>();
        dependencies.now = [] { return now; };
        dependencies.diagnostics =
            std::make_shared<DiagnosticLog>(temporary / "logs" / "quandrel-apple.jsonl");
        // Never during an input, nor while a kept connection holds the deadline.
        dependencies.firstRequestTimeout = 3600;
        dependencies.incomingRequestTimeout = 3600;
        dependencies.signaturePad = padSystem(slot.padInput);
        CameraReceiverReadiness camera;
        if (everyFeature) {
            camera = {true, true, true, true, true}; // a host that offers to receive a camera
        }
        slot.service = WorkspaceService::make(
            {localID, std::string(43, 'k') + "=", now}, "Studio", slot.coordinator,
            std::make_shared<TrustRegistry>(
                std::make_shared<KeychainTrustedDeviceStore>(slot.keychain)),
            30, {"workspace.client"}, camera, nullptr, {}, channel(localID, 0x22),
            std::make_shared<WorkspaceSessionHistory>(), std::move(dependencies));
        Access::setSignaturePadRuntime(*slot.service, std::make_unique<StandInRegionStream>());
        SignaturePadInjectorTestAccess::skipPauses(Access::signaturePadInjector(*slot.service));
        auto* service = slot.service.get(); // lives for the process
        slot.padInput->offered = [service] { return Access::hasSignaturePadOffer(*service); };
    }
    return slot;
}

// Back to what a fresh service and its dependencies have: the service reset (its
// trust read again from the emptied keychain), the identifiers counting from the start.
void resetKept(Kept& slot) {
    slot.service->reset();
    Access::signaturePadInjector(*slot.service).stop(); // its pen up and its sequence from the start
    for (const auto& [key, item] : slot.keychain->items()) {
        slot.keychain->erase(key.first, key.second);
    }
    slot.keychain->clearCalls();
    slot.ids->restart();
}

} // namespace

// The fuzz binary's own runtime settings. An error row takes and names its catch
// site's stack (the symbol lookups, demangling and normalising were about a seventh
// of an input's time), and ASan stores a stack for every allocation (with four frames
// kept, one input in six to one in ten of the throughput): rows here carry no stack
// unless QUANDREL_FUZZ_ROW_STACKS=1, and allocations keep two frames (the allocator's
// entry and its caller). A finding replays with ASAN_OPTIONS=malloc_context_size=30
// for the allocation and free stacks in full.
extern "C" int backtrace(void** buffer, int size) {
    static const auto real = [] {
        const char* wanted = std::getenv("QUANDREL_FUZZ_ROW_STACKS");
        using Backtrace = int (*)(void**, int);
        return wanted != nullptr && std::string_view(wanted) == "1"
                   ? reinterpret_cast<Backtrace>(::dlsym(RTLD_NEXT, "backtrace"))
                   : nullptr;
    }();
    return real != nullptr ? real(buffer, size) : 0;
}

extern "C" const char* __asan_default_options() { return "malloc_context_size=2"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Not the entropic schedule: with some 30,000 features an input, its per-feature
    // bookkeeping took more than half of each input's time. No per-input leak check:
    // the kept service and sessions allocate in one input what a later one frees, so
    // nearly every input looks unbalanced and is followed by a scan of the whole heap
    // (about 60 inputs a second instead of 400); leaks are still checked at exit.
    fuzzing::prependFlags(argc, argv, {"-detect_leaks=0", "-entropic=0"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietSystemLog();
    static const auto& temporary = folder();
    if (size < 2) {
        return 0;
    }
    cameraOperation.clear();
    // Files an earlier input received would change how this one's are saved.
    if (std::exchange(inboxChosen, false)) {
        std::error_code ignored;
        std::filesystem::remove_all(temporary / "inbox", ignored);
    }
    const bool sealed = (data[0] & 1) != 0;
    const bool secure = (data[0] & 2) != 0;
    const int stage = (data[0] >> 2) & 3;
    const bool clientRole = stage == 3;
    const bool everyFeature = (data[0] & 16) != 0;

    auto& slot = kept(everyFeature, temporary);
    slot.random->seed(data[1]);
    const auto& coordinator = slot.coordinator;
    const auto& service = slot.service;

    // The connection; one with a secure handshake is the kept session of its role.
    const bool keptSession = secure;
    const auto capabilities = service->hostCapabilities();
    const SessionKey sessionKey{clientRole ? Role::client : Role::host, capabilities};
    const std::weak_ptr<WorkspaceService> weak = service;
    const auto routeToService = [&](const Connection::Pointer& opened) {
        if (!clientRole) {
            service->configureIncoming(opened);
            return;
        }
        opened->setHandlers(
            [weak](Bytes payload, Connection::Protection protection, const Connection::Pointer& from) {
                if (auto strong = weak.lock()) {
                    strong->receive(std::move(payload), protection, from);
                }
            },
            {}, {});
    };
    Opened fresh;
    Session* session = nullptr;
    if (keptSession) {
        auto& sessionSlot = sessions()[sessionKey];
        if (!sessionSlot) {
            renew(sessionSlot, sessionKey.first, capabilities);
        }
        session = sessionSlot.get();
        routeToService(session->opened.connection);
        if (!clientRole) {
            (void)service->admitIncomingHandshake(session->opened.connection);
        }
    } else {
        fresh = open(sessionKey.first, capabilities, routeToService);
    }
    const auto& connection = keptSession ? session->opened.connection : fresh.connection;
    fuzzing::TransportEnd* const peerEnd = keptSession ? session->sealer.get() : nullptr;
    const std::uint16_t port = keptSession ? session->opened.port : fresh.port;
    Access::setListenerPort(*service, port);

    // The host's endpoint as its listener advertises it, made again only when the port or
    // the list changed (building one trims and sorts some thirty words).
    static std::optional<WorkspaceEndpointContract> endpoint;
    static std::pair<std::uint16_t, std::vector<std::string>> endpointMadeOf;
    const auto hostEndpoint = [&]() -> const WorkspaceEndpointContract& {
        if (!endpoint || endpointMadeOf.first != port || endpointMadeOf.second != capabilities) {
            endpoint = endpointOf(localID, port, capabilities);
            endpointMadeOf = {port, capabilities};
        }
        return *endpoint;
    };
    if (everyFeature) {
        Access::setPendingPeerCapabilities(*service, everyCapability());
    }
    switch (stage) {
    case 1:
        (void)coordinator->receiveIncomingRequest(phone, hostEndpoint(), "request-1", false, std::nullopt);
        (void)coordinator->approveIncomingRequest("request-1");
        break;
    case 2:
        (void)coordinator->receiveIncomingRequest(phone, hostEndpoint(), "request-1", true, std::nullopt);
        (void)coordinator->attachPairingChallenge(connection->securePairingCode().value_or("123456"),
                                                  now + std::chrono::minutes(2), "request-1");
        (void)coordinator->approveIncomingRequest("request-1");
        break;
    case 3:
        (void)coordinator->beginOutgoingRequest(otherMac,
                                                endpointOf(otherMac.deviceID(), port, {"workspace.host"}),
                                                true, std::nullopt, "request-9");
        (void)coordinator->observeHostPending("request-9", true, "123456", now + std::chrono::minutes(2));
        (void)coordinator->observeHostApproval("request-9", "workspace-9", "connection-9");
        (void)coordinator->confirmPairingAsClient("request-9");
        (void)coordinator->observeHostActivation("request-9", "workspace-9", "connection-9");
        break;
    default:
        break;
    }
    if (stage != 0) {
        Access::makeActive(*service, connection, ActiveConnectionLifecycle::ready);
        Access::publishWorkspace(*service); // the features begin with the negotiated words
    }

    const auto protection = sealed ? Connection::Protection::sealed : Connection::Protection::plaintext;
    bool sealedDelivered = false;
    for (std::size_t at = 2; at + 2 <= size;) {
        const std::size_t length =
            std::min<std::size_t>(std::size_t{data[at]} << 8 | data[at + 1], size - at - 2);
        std::string text(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        if (length == 0) {
            (void)service->allowIncomingRequest();
            continue;
        }
        if (text.starts_with('!')) {
            answer(*service, text.substr(1), temporary);
            continue;
        }
        if (text.find('$') != std::string::npos) {
            // Each state copied only when a token names it (a mutated "$" seldom does).
            std::optional<DesktopWorkspaceSnapshot> workspace;
            const auto snapshot = [&]() -> const DesktopWorkspaceSnapshot& {
                if (!workspace) {
                    workspace = coordinator->current();
                }
                return *workspace;
            };
            std::optional<FeatureSnapshot> featureState;
            const auto features = [&]() -> const FeatureSnapshot& {
                if (!featureState) {
                    featureState = service->featureCoordinator().snapshot();
                }
                return *featureState;
            };
            replace(text, "$RID", [&] { return snapshot().requestID.value_or(""); });
            replace(text, "$SID", [&] { return snapshot().sessionID.value_or(""); });
            replace(text, "$CID", [&] { return snapshot().connectionInstanceID.value_or(""); });
            replace(text, "$CODE", [&] {
                return snapshot().pairingChallenge.value_or(connection->securePairingCode().value_or(""));
            });
            replace(text, "$PORT", [&] { return std::to_string(port); });
            replace(text, "$INSTANCE", [&] { return service->discoveryInstanceID(); });
            replace(text, "$HOSTCAPS", [&] { return jsonList(service->hostCapabilities()); });
            replace(text, "$CLIPOP", [&] { return features().clipboard.operationID.value_or(""); });
            replace(text, "$FILEOP", [&] { return features().files.operationID.value_or(""); });
            replace(text, "$CAMOP", [&] { return cameraOperation; });
            replace(text, "$PADOP", [&] {
                const auto& offer = features().signaturePad.offer;
                return offer ? offer->signatureOperationID : "";
            });
        }
        if (text.starts_with('~') || text.starts_with('#')) {
            if (peerEnd != nullptr) {
                sealedDelivered = true;
                try {
                    if (text.starts_with('~')) {
                        peerEnd->transport->send(bytesOf(std::string_view(text).substr(1)));
                    } else {
                        sendChunk(*service, *peerEnd, std::string_view(text).substr(1));
                    }
                } catch (const std::exception&) {
                    // the peer's channel is closed or its session over
                }
                deliverSealed(*service, connection, *peerEnd);
            }
            continue;
        }
        service->receive(bytesOf(text), protection, connection);
    }

    // The connection lets go of the service before it is reset: nothing of this input
    // reaches the next one (its events, its chunks on the files room's stage).
    if (!slot.fileCheckWorkers) {
        slot.fileCheckWorkers = Access::fileCheckWorkers(*service);
    }
    Access::releaseConnections(*service);
    connection->setHandlers({}, {}, {});
    connection->transport()->setBinaryPacketExecutor({});
    if (!keptSession) {
        connection->cancel();
    }
    connection->queue()->sync([] {});
    Access::waitForFileStage(*service);
    resetKept(slot);
    if (!keptSession) {
        return 0;
    }
    drain(session->opened.peer.get());
    (void)session->sealer->take();
    const bool intact = ++session->inputs < sessionInputs && connection->isSecureChannelEstablished() &&
                        !connection->secureChannelFailure() && session->sealer->failures == 0 &&
                        session->sealer->transport->isSecure();
    if (!intact || (sealedDelivered && !session->rewind())) {
        renew(sessions()[sessionKey], sessionKey.first, capabilities);
    }
    return 0;
}
