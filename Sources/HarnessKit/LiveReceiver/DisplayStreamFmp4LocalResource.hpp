#pragma once

// A live display stream as low-latency HLS on a loopback address: packets are
// remuxed into fragmented MP4, kept in a bounded window of segments, listed by a
// playlist and served by a small HTTP/1.1 server (one request per connection,
// at most eight at a time, blocking playlist reloads and part requests).

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Http/Url.hpp"
#include "Platform/Media/MediaPlayer.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4Remuxer.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quandrel {

class DiagnosticEventLogger;

class DisplayStreamFmp4LocalResourceError : public Error {
public:
    enum class Case {
        socket,
        retainedWindowExceedsBound,
        alreadyRunning,
        notRunning,
        initializationSegmentUnavailable
    };

    Case kind;
    std::string message;       // socket
    std::int64_t bytes = 0;    // retainedWindowExceedsBound
    std::int64_t maxBytes = 0; // retainedWindowExceedsBound

    static DisplayStreamFmp4LocalResourceError socket(std::string message);
    static DisplayStreamFmp4LocalResourceError retainedWindowExceedsBound(std::int64_t bytes,
                                                                          std::int64_t maxBytes);
    static DisplayStreamFmp4LocalResourceError alreadyRunning();
    static DisplayStreamFmp4LocalResourceError notRunning();
    static DisplayStreamFmp4LocalResourceError initializationSegmentUnavailable();

    bool operator==(const DisplayStreamFmp4LocalResourceError& other) const {
        return kind == other.kind && message == other.message && bytes == other.bytes &&
               maxBytes == other.maxBytes;
    }

private:
    DisplayStreamFmp4LocalResourceError(Case kind, std::string description);
};

struct DisplayStreamFmp4LocalResourceAppendResult {
    bool emittedInitializationSegment = false;
    std::optional<std::uint32_t> emittedFragmentSequence;
    std::int64_t retainedSegmentCount = 0;
    std::int64_t retainedBytes = 0;

    bool operator==(const DisplayStreamFmp4LocalResourceAppendResult&) const = default;
};

struct DisplayStreamFmp4LocalResourceSnapshot {
    bool isRunning = false;
    std::optional<platform::Url> playlistURL;
    std::optional<std::string> generationID;
    std::optional<std::string> streamID;
    std::int64_t retainedSegmentCount = 0;
    std::int64_t retainedBytes = 0;
    std::optional<std::uint32_t> mediaSequence; // the oldest retained segment
    std::vector<std::uint32_t> segmentSequenceNumbers;
    bool hasInitializationSegment = false;
    double totalAppendedMediaSeconds = 0;
    double advertisedWindowSeconds = 0;
    std::int64_t totalAppendedFragmentCount = 0;
    std::int64_t appendCallCount = 0;
    std::uint64_t lastAppendedPacketSequence = 0;

    bool operator==(const DisplayStreamFmp4LocalResourceSnapshot&) const = default;
};

struct DisplayStreamFmp4LowLatencyRequestCounts {
    std::int64_t blockingReloads = 0;
    std::int64_t parts = 0;

    bool operator==(const DisplayStreamFmp4LowLatencyRequestCounts&) const = default;
};

class DisplayStreamFmp4LocalResource {
public:
    static constexpr double defaultMaxRetainedSeconds = 20.0;
    static constexpr std::int64_t defaultMaxRetainedSegments = 2400;
    static constexpr std::int64_t defaultMaxRetainedBytes = 25'165'824;
    static constexpr double defaultAdvertisedWindowSeconds = 16.0;
    static constexpr std::int64_t minimumAdvertisedSegments = 6;
    static constexpr int maxClientConnections = 8;
    // Connections still sending their head; when all are taken, the oldest goes.
    static constexpr int maxHeadReadingConnections = 32;
    // Whole token-bearing requests waiting for a slot; beyond this one is answered busy.
    static constexpr int maxQueuedRequests = 32;

    // Bounds below their minimum (1.0 s, 1 segment, 1 byte) are raised to it. The
    // logger, when given, records one row per episode of backing off from `accept`.
    DisplayStreamFmp4LocalResource(std::string bindAddress, double maxRetainedSeconds,
                                   std::int64_t maxRetainedSegments, std::int64_t maxRetainedBytes,
                                   std::int64_t maxFragmentPayloadBytes, bool experimentalLowLatency,
                                   std::shared_ptr<const DiagnosticEventLogger> logger = nullptr);
    // Stops, then waits for the accept loops and connection handlers to end.
    ~DisplayStreamFmp4LocalResource();
    DisplayStreamFmp4LocalResource(const DisplayStreamFmp4LocalResource&) = delete;
    DisplayStreamFmp4LocalResource& operator=(const DisplayStreamFmp4LocalResource&) = delete;

    // ---- store ----
    DisplayStreamFmp4LocalResourceAppendResult append(const DisplayStreamStart& start,
                                                      const DisplayStreamPacket& packet,
                                                      const std::string& generationID);
    void reset();
    DisplayStreamFmp4LocalResourceSnapshot snapshot() const;
    Bytes playlistData() const;
    bool isLowLatencyEnabled() const;
    bool experimentalLowLatency() const { return experimentalLowLatency_; }

    // ---- server ----
    // The playlist URL; the same one while running, with a fresh random path token
    // on each start. Only a dotted address in 127.0.0.0/8 is served: anything else
    // is a socket error before any socket. Requests must name the server in Host.
    platform::Url start();
    void stop();
    DisplayStreamFmp4LowLatencyRequestCounts lowLatencyRequestCounts() const;
    // A new player item on the playlist URL (starting the server when needed), with
    // the current revision as its query while low latency is asked for. Throws
    // initializationSegmentUnavailable before the first key frame, or what `start` throws.
    std::shared_ptr<platform::MediaPlayerItem> makePlayerItem(platform::MediaPlayerFactory& factory);
    std::shared_ptr<platform::MediaPlayerItem> makePlayerItem();

    // The bytes the server would write for a connection that sent `request` and
    // nothing more, routed like a connection accepted now; may wait like one.
    Bytes responseBytesForTesting(std::string_view request);

    // For tests: the clock that stamps each append's arrival (monotonic ns by default).
    void setArrivalClockForTesting(std::function<std::int64_t()> clock);

    // For tests of the counters' ends (see DisplayStreamFmp4Remuxer).
    void setRemuxerCountersForTesting(std::uint64_t nextPacketSequence, std::uint64_t nextFragmentSequence,
                                      std::int64_t mediaTimelineNs);

private:
    struct Segment {
        std::uint32_t sequenceNumber = 0;
        std::uint64_t packetSequence = 0;
        double durationSeconds = 0;
        bool isKeyframe = false;
        Bytes data;
    };

    // One byte range as RFC 9110 writes it: "first-last", "first-" or the suffix "-length".
    struct ByteRange {
        std::optional<std::int64_t> first; // absent: the last `last` bytes
        std::optional<std::int64_t> last;  // absent with a first: to the end
        bool operator==(const ByteRange&) const = default;
    };
    // A Range field: absent (or another unit: ignored), its ranges, or one that is refused.
    struct RangeField {
        std::vector<ByteRange> ranges; // empty: not well formed, refused
        bool operator==(const RangeField&) const = default;
    };

    struct HttpRequest {
        std::string method;
        std::string path;
        std::optional<RangeField> range;
        std::optional<std::string> host; // absent when the field is missing or sent twice
        std::map<std::string, std::string> query;
    };

    struct HttpResponse {
        std::string status;
        std::string contentType;
        Bytes body;
        std::vector<std::string> extraHeaders;
    };

    // What reading a request gave: a request, or the response that refuses it.
    struct ReadRequest {
        std::optional<HttpRequest> request;
        std::optional<HttpResponse> refusal;
    };

    // The eight client slots: handler threads made on demand and kept, so a request
    // costs no thread start. Only whole requests under this start's token reach them.
    struct SlotRequest {
        int clientFD = -1;
        std::string acceptedRevision;
        HttpRequest request;
    };
    struct ClientSlots {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<SlotRequest> pending;
        std::vector<std::thread> threads;
        std::size_t idle = 0;
        std::size_t busy = 0; // slots inside a handler
        bool closing = false;
    };

    // A connection whose head the accept loop is still reading.
    struct HeadRead {
        int clientFD = -1;
        std::string acceptedRevision;
        std::string collected;
        std::chrono::steady_clock::time_point deadline;
    };

    struct AcceptLoop {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    // ---- with `lock_` held ----
    void clearResourceStateLocked();
    void trimLocked();
    std::vector<const Segment*> advertisedSegmentsLocked() const;
    Bytes playlistDataLocked() const;
    bool lowLatencyActiveLocked() const { return experimentalLowLatency_ && lowLatencyAvailable_; }

    // ---- serving ----
    void acceptLoop(int serverFD, platform::Uuid listenerID);
    // Reads what has come of a head; true once it is whole, refused or the peer is gone.
    static bool readHead(HeadRead& read);
    void dispatch(HeadRead read);
    bool needsSlot(const HttpRequest& request) const;
    bool startClient(SlotRequest request);
    void updateSlotsStarvedLocked();
    void clientSlotLoop();
    void handle(SlotRequest request);
    static void answerAtOnce(const HttpResponse& response, bool includeBody, int clientFD);
    static ReadRequest parseHTTPRequest(std::string_view collected);
    static std::optional<RangeField> parseRange(const std::optional<std::string>& value);
    static std::optional<ByteRange> parseByteRange(std::string_view text);
    // The Host field names this server: its address (or "localhost") and its port.
    bool isOwnHostLocked(const std::optional<std::string>& host) const;
    HttpResponse response(const HttpRequest& request, const std::string& acceptedRevision);
    // `request.path` without the token; may wait on `guard` for a low-latency part.
    HttpResponse routedResponseLocked(const HttpRequest& request, const std::string& acceptedRevision,
                                      std::unique_lock<std::mutex>& guard);
    HttpResponse serveLocked(const HttpRequest& request, const std::string& path) const;
    static std::optional<std::uint32_t> segmentSequence(const std::string& path);
    static HttpResponse rangedResponse(std::string status, std::string contentType, Bytes body,
                                       const std::optional<RangeField>& range);
    static Bytes serialize(const HttpResponse& response, bool includeBody);
    static void write(const HttpResponse& response, bool includeBody, int clientFD);
    void recordAcceptBackoff(int error);

    const bool experimentalLowLatency_;
    const std::string bindAddress_;
    const double maxRetainedSeconds_;
    const std::int64_t maxRetainedSegments_;
    const std::int64_t maxRetainedBytes_;
    const std::shared_ptr<const DiagnosticEventLogger> logger_;

    // One start at a time, so racing calls never open two sockets.
    std::mutex startMutex_;

    mutable std::mutex lock_;
    std::condition_variable condition_;
    // More requests wait for a slot than slots are free: a low-latency wait gives way.
    std::atomic<bool> slotsStarved_{false};
    bool lowLatencyAvailable_ = true;
    std::string revision_;
    std::int64_t blockingReloadCount_ = 0;
    std::int64_t partRequestCount_ = 0;
    DisplayStreamFmp4Remuxer remuxer_;
    int serverFD_ = -1;
    platform::Uuid listenerID_;
    bool running_ = false;
    std::optional<platform::Url> playlistURLValue_;
    // Every path of one start begins with "/" and this random token: a page that
    // makes a browser ask this port cannot guess where the screen is.
    std::string pathToken_;
    int boundPort_ = -1;
    std::optional<std::string> activeGenerationID_;
    std::optional<std::string> activeStreamID_;
    std::optional<std::int64_t> activeTimescale_;
    std::optional<Bytes> initializationSegment_;
    std::vector<Segment> segments_;
    std::int64_t retainedBytes_ = 0;
    double totalAppendedMediaSeconds_ = 0;
    std::int64_t totalAppendedFragmentCount_ = 0;
    std::int64_t appendCallCount_ = 0;
    std::uint64_t lastAppendedPacketSequence_ = 0;
    std::function<std::int64_t()> arrivalClock_;

    // Threads, each list under its own mutex; joined by the destructor.
    std::mutex threadsMutex_;
    std::vector<AcceptLoop> acceptLoops_;
    ClientSlots clientSlots_;
};

} // namespace quandrel
