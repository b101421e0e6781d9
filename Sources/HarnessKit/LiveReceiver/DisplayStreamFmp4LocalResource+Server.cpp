// The serving side of the local resource: a loopback HTTP/1.1 server, one request
// per connection; heads are read by the accept loop, requests served in eight slots.

#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Http/HttpRequestHead.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4LocalResource.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace quandrel {

namespace {

using LocalError = DisplayStreamFmp4LocalResourceError;
using Clock = std::chrono::steady_clock;

constexpr auto requestTimeout = std::chrono::seconds(4);
constexpr auto lowLatencyWait = std::chrono::seconds(3);
constexpr auto acceptBackoff = std::chrono::milliseconds(100);
constexpr std::string_view playlistPath = "/playlist.m3u8";

std::string errorText(int error) {
    return std::strerror(error);
}

std::string errorName(int error) {
    const char* name = strerrorname_np(error);
    return name != nullptr ? name : platform::decimal(std::int64_t(error));
}

bool isPlaylistPath(std::string_view path) {
    return path == playlistPath || path == "/";
}

// A dotted IPv4 address in 127.0.0.0/8, written exactly as inet_pton reads it.
std::optional<in_addr> loopbackAddress(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1 || text.size() != std::strlen(text.c_str())) {
        return std::nullopt;
    }
    if ((ntohl(address.s_addr) >> 24) != 127) {
        return std::nullopt;
    }
    return address;
}

std::optional<std::uint32_t> parseUInt32(std::string_view text) {
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Decimal digits only, as a range's positions are written (no sign, no space). A
// number too large for 64 bits is past any body, so it stands for the largest.
std::optional<std::int64_t> parseSaturatingDigits(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
            return std::numeric_limits<std::int64_t>::max();
        }
    }
    return value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The URL parser has already refused bad escapes.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

Bytes textBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

void setTimeouts(int fd) {
    timeval timeout{};
    timeout.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(requestTimeout).count();
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

} // namespace

// ---- start and stop ----

std::shared_ptr<platform::MediaPlayerItem>
DisplayStreamFmp4LocalResource::makePlayerItem(platform::MediaPlayerFactory& factory) {
    if (!snapshot().hasInitializationSegment) {
        throw LocalError::initializationSegmentUnavailable();
    }
    platform::Url url = start();
    if (experimentalLowLatency_) {
        std::string revision;
        {
            std::lock_guard lock(lock_);
            revision = revision_;
        }
        std::string text = url.text.substr(0, url.text.find('?')) + "?revision=" + revision;
        if (std::optional<platform::Url> withRevision = platform::Url::parse(text)) {
            url = std::move(*withRevision);
        }
    }
    return factory.makeItem(url);
}

std::shared_ptr<platform::MediaPlayerItem> DisplayStreamFmp4LocalResource::makePlayerItem() {
    return makePlayerItem(*platform::ffmpegMediaPlayerFactory());
}

platform::Url DisplayStreamFmp4LocalResource::start() {
    std::lock_guard starting(startMutex_);
    {
        std::lock_guard guard(lock_);
        if (running_) {
            if (!playlistURLValue_) {
                throw LocalError::alreadyRunning();
            }
            return *playlistURLValue_;
        }
    }
    // The user's screen is served only to this machine.
    const std::optional<in_addr> address = loopbackAddress(bindAddress_);
    if (!address) {
        throw LocalError::socket("bind address is not an IPv4 loopback address");
    }
    // Non-blocking: the loop accepts only what poll has shown, a batch at a time.
    platform::UniqueFd socketFD(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socketFD.valid()) {
        throw LocalError::socket(errorText(errno));
    }
    const int yes = 1;
    setsockopt(socketFD.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr = *address;
    bound.sin_port = 0;
    int port = -1;
    if (::bind(socketFD.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(socketFD.get(), maxHeadReadingConnections + maxQueuedRequests) != 0 ||
        (port = platform::boundIPv4Port(socketFD.get())) < 0) {
        throw LocalError::socket(errorText(errno));
    }
    std::string token;
    try {
        token = hexEncodeLower(platform::randomBytes(16));
    } catch (const std::exception& error) {
        throw LocalError::socket(std::string("no random path token: ") + error.what());
    }
    std::optional<platform::Url> url =
        platform::Url::parse("http://" + bindAddress_ + ":" + platform::decimal(std::int64_t(port)) + "/" +
                             token + std::string(playlistPath));
    if (!url) {
        throw LocalError::socket("bind address does not form a URL");
    }
    const platform::Uuid listenerID = platform::Uuid::random();
    const int fd = socketFD.release();
    {
        std::lock_guard guard(lock_);
        listenerID_ = listenerID;
        serverFD_ = fd;
        running_ = true;
        playlistURLValue_ = url;
        pathToken_ = token;
        boundPort_ = port;
    }
    std::lock_guard threads(threadsMutex_);
    // Loops of earlier starts that have ended are joined here, so their number stays small.
    std::erase_if(acceptLoops_, [](AcceptLoop& loop) {
        if (!loop.finished->load()) {
            return false;
        }
        loop.thread.join();
        return true;
    });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    acceptLoops_.push_back(AcceptLoop{std::thread([this, fd, listenerID, finished] {
                                          acceptLoop(fd, listenerID);
                                          finished->store(true);
                                      }),
                                      finished});
    return *url;
}

void DisplayStreamFmp4LocalResource::stop() {
    int fd = -1;
    {
        std::lock_guard guard(lock_);
        fd = serverFD_;
        listenerID_ = platform::Uuid::random();
        serverFD_ = -1;
        running_ = false;
        playlistURLValue_.reset();
        pathToken_.clear();
        boundPort_ = -1;
        clearResourceStateLocked();
        remuxer_.reset();
    }
    // Only wakes the accept loop: the loop closes its descriptor itself once it has
    // left `accept`, so no loop ever accepts on a number a later start reused.
    if (fd >= 0) {
        platform::shutdownBoth(fd);
    }
}

DisplayStreamFmp4LowLatencyRequestCounts DisplayStreamFmp4LocalResource::lowLatencyRequestCounts() const {
    std::lock_guard guard(lock_);
    return {blockingReloadCount_, partRequestCount_};
}

// ---- accepting ----

// The loop reads every head itself, so a connection that sends none or part of one
// holds no slot: when all head places are taken the oldest is closed for the newest.
// Whole requests under the token go to the slots; the rest are answered here, since
// none of them waits or carries more than a line.
void DisplayStreamFmp4LocalResource::acceptLoop(int serverFD, platform::Uuid listenerID) {
    constexpr int acceptsPerRound = 8; // heads already sent are read between batches
    constexpr auto idlePoll = std::chrono::milliseconds(250);
    bool backingOff = false;
    Clock::time_point backoffUntil{};
    std::deque<HeadRead> reading; // in the order accepted, so oldest first
    std::vector<pollfd> polled;
    const auto stillServing = [&] {
        std::lock_guard guard(lock_);
        return running_ && serverFD_ == serverFD && listenerID_ == listenerID;
    };
    while (stillServing()) {
        const auto now = Clock::now();
        const bool listening = !backingOff || now >= backoffUntil;
        auto wait = idlePoll;
        if (!reading.empty()) {
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::max(reading.front().deadline - now, Clock::duration::zero())) +
                                      std::chrono::milliseconds(1));
        }
        if (!listening) {
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(backoffUntil - now) +
                                      std::chrono::milliseconds(1));
        }
        polled.clear();
        polled.push_back(pollfd{listening ? serverFD : -1, POLLIN, 0});
        for (const HeadRead& read : reading) {
            polled.push_back(pollfd{read.clientFD, POLLIN, 0});
        }
        if (::poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) {
            break;
        }
        if (!stillServing()) {
            break;
        }
        // Heads first: what came, then what ran out of time.
        std::deque<HeadRead> waiting;
        const auto checked = Clock::now();
        for (std::size_t i = 0; i < reading.size(); ++i) {
            HeadRead& read = reading[i];
            const bool done = (polled[i + 1].revents != 0 && readHead(read)) || checked >= read.deadline;
            if (done) {
                dispatch(std::move(read));
            } else {
                waiting.push_back(std::move(read));
            }
        }
        reading = std::move(waiting);
        if (!listening || (polled[0].revents & POLLIN) == 0) {
            continue;
        }
        for (int accepted = 0; accepted < acceptsPerRound; ++accepted) {
            const int client = ::accept4(serverFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) {
                const int acceptError = errno;
                if (acceptError == EMFILE || acceptError == ENFILE || acceptError == ENOBUFS ||
                    acceptError == ENOMEM) {
                    // Out of descriptors or memory: the listener rests instead of spinning.
                    if (!backingOff) {
                        backingOff = true;
                        recordAcceptBackoff(acceptError);
                    }
                    backoffUntil = Clock::now() + acceptBackoff;
                    break;
                }
                if (acceptError == EAGAIN || acceptError == EWOULDBLOCK) {
                    break;
                }
                continue; // ECONNABORTED, EINTR and the like: that one peer's trouble
            }
            backingOff = false;
            if (reading.size() >= static_cast<std::size_t>(maxHeadReadingConnections)) {
                ::close(reading.front().clientFD); // the oldest unfinished head, without a byte
                reading.pop_front();
            }
            std::string acceptedRevision;
            {
                std::lock_guard guard(lock_);
                acceptedRevision = revision_;
            }
            reading.push_back(
                HeadRead{client, std::move(acceptedRevision), {}, Clock::now() + requestTimeout});
        }
    }
    for (const HeadRead& read : reading) {
        ::close(read.clientFD);
    }
    ::close(serverFD);
}

void DisplayStreamFmp4LocalResource::recordAcceptBackoff(int error) {
    if (!logger_) {
        return;
    }
    try {
        logger_->recordApple("display_stream", "fmp4_http", "fmp4_http_accept", "warning", "none", "none",
                             "Loopback HLS server backs off from accept",
                             {{"result", "backing_off"}, {"errno", errorName(error)}},
                             std::chrono::system_clock::now());
    } catch (const std::exception&) {
        // A diagnostic row that cannot be written never stops the server.
    }
}

bool DisplayStreamFmp4LocalResource::readHead(HeadRead& read) {
    std::array<char, 4096> buffer{};
    while (true) {
        const ssize_t got = ::recv(read.clientFD, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return false;
        }
        if (got <= 0) {
            return true; // the peer ended or failed: what came is all there is
        }
        read.collected.append(buffer.data(), static_cast<std::size_t>(got));
        // Only a whole head is served: one cut by the deadline or the limit could have
        // lost a header (a Range, and the whole body would go out).
        if (platform::parseHttpRequestHead(read.collected).state !=
            platform::HttpRequestHeadState::incomplete) {
            return true;
        }
    }
}

void DisplayStreamFmp4LocalResource::dispatch(HeadRead read) {
    ReadRequest parsed = parseHTTPRequest(read.collected);
    if (!parsed.request) {
        answerAtOnce(*parsed.refusal, true, read.clientFD);
        return;
    }
    if (!needsSlot(*parsed.request)) {
        answerAtOnce(response(*parsed.request, read.acceptedRevision), parsed.request->method != "HEAD",
                     read.clientFD);
        return;
    }
    const int clientFD = read.clientFD;
    if (!startClient(SlotRequest{clientFD, std::move(read.acceptedRevision), std::move(*parsed.request)})) {
        answerAtOnce(HttpResponse{"503 Service Unavailable", "text/plain", textBytes("busy"), {}}, true,
                     clientFD);
    }
}

bool DisplayStreamFmp4LocalResource::needsSlot(const HttpRequest& request) const {
    std::lock_guard guard(lock_);
    return running_ && isOwnHostLocked(request.host) && request.path.starts_with("/" + pathToken_ + "/");
}

// A short answer goes out in one send on the fresh connection's empty buffer; a peer
// that takes none of it loses it, never the loop's time.
void DisplayStreamFmp4LocalResource::answerAtOnce(const HttpResponse& response, bool includeBody,
                                                  int clientFD) {
    const Bytes bytes = serialize(response, includeBody);
    (void)::send(clientFD, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    platform::shutdownBoth(clientFD);
    ::close(clientFD);
}

bool DisplayStreamFmp4LocalResource::startClient(SlotRequest request) {
    ClientSlots& slots = clientSlots_;
    std::unique_lock guard(slots.mutex);
    if (slots.closing || slots.pending.size() >= static_cast<std::size_t>(maxQueuedRequests)) {
        return false;
    }
    slots.pending.push_back(std::move(request));
    // A thread for each request beyond the idle ones, up to the slots.
    const bool spawn = slots.pending.size() > slots.idle &&
                       slots.threads.size() < static_cast<std::size_t>(maxClientConnections);
    if (spawn) {
        slots.threads.emplace_back([this] { clientSlotLoop(); });
    }
    updateSlotsStarvedLocked();
    const bool starved = slotsStarved_.load();
    guard.unlock();
    if (!spawn) {
        slots.wake.notify_one();
    }
    if (starved) {
        // Taken and let go, so a waiter between its check and its wait still hears it.
        { std::lock_guard wake(lock_); }
        condition_.notify_all();
    }
    return true;
}

void DisplayStreamFmp4LocalResource::updateSlotsStarvedLocked() {
    const ClientSlots& slots = clientSlots_;
    slotsStarved_.store(slots.pending.size() + slots.busy > static_cast<std::size_t>(maxClientConnections));
}

void DisplayStreamFmp4LocalResource::clientSlotLoop() {
    ClientSlots& slots = clientSlots_;
    std::unique_lock guard(slots.mutex);
    while (true) {
        slots.idle += 1;
        slots.wake.wait(guard, [&slots] { return slots.closing || !slots.pending.empty(); });
        slots.idle -= 1;
        if (slots.pending.empty()) {
            return; // closing
        }
        SlotRequest request = std::move(slots.pending.front());
        slots.pending.pop_front();
        slots.busy += 1;
        updateSlotsStarvedLocked();
        guard.unlock();
        handle(std::move(request));
        guard.lock();
        slots.busy -= 1;
        updateSlotsStarvedLocked();
    }
}

// ---- one connection ----

void DisplayStreamFmp4LocalResource::handle(SlotRequest request) {
    const int clientFD = request.clientFD;
    const int flags = ::fcntl(clientFD, F_GETFL);
    if (flags >= 0) {
        ::fcntl(clientFD, F_SETFL, flags & ~O_NONBLOCK);
    }
    setTimeouts(clientFD);
    write(response(request.request, request.acceptedRevision), request.request.method != "HEAD", clientFD);
    platform::shutdownBoth(clientFD);
    ::close(clientFD);
}

DisplayStreamFmp4LocalResource::ReadRequest
DisplayStreamFmp4LocalResource::parseHTTPRequest(std::string_view collected) {
    const HttpResponse badRequest{"400 Bad Request", "text/plain", textBytes("bad request"), {}};
    const platform::HttpRequestHeadParse parsed = platform::parseHttpRequestHead(collected);
    if (parsed.state == platform::HttpRequestHeadState::tooLarge) {
        return {std::nullopt, HttpResponse{"431 Request Header Fields Too Large",
                                           "text/plain",
                                           textBytes("request header fields too large"),
                                           {}}};
    }
    if (parsed.state != platform::HttpRequestHeadState::complete) {
        return {std::nullopt, badRequest};
    }
    const platform::HttpRequestHead& head = parsed.head;
    if (head.method != "GET" && head.method != "HEAD") {
        return {std::nullopt, badRequest};
    }
    std::optional<platform::Url> target = platform::Url::parse("http://h" + head.target);
    if (!target) {
        return {std::nullopt, badRequest};
    }
    HttpRequest request;
    request.method = head.method;
    request.path = percentDecoded(target->path);
    if (target->query && !target->query->empty()) {
        std::string_view rest = *target->query;
        while (true) {
            const std::size_t amp = rest.find('&');
            const std::string_view item = rest.substr(0, amp);
            const std::size_t equals = item.find('=');
            if (equals == std::string_view::npos) {
                return {std::nullopt, badRequest};
            }
            std::string name = percentDecoded(item.substr(0, equals));
            if (!request.query.emplace(std::move(name), percentDecoded(item.substr(equals + 1))).second) {
                return {std::nullopt, badRequest};
            }
            if (amp == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(amp + 1);
        }
    }
    std::size_t hosts = 0;
    std::size_t ranges = 0;
    for (const auto& [name, value] : head.fields) {
        hosts += name == "host" ? 1 : 0;
        ranges += name == "range" ? 1 : 0;
    }
    if (hosts == 1) {
        request.host = head.lastField("host");
    }
    request.range = parseRange(head.lastField("range"));
    if (ranges > 1) {
        request.range = RangeField{}; // which one was meant is anyone's guess
    }
    // Ranges are defined for GET alone; and this server sends no validator, so no
    // If-Range condition can match: both are answered with the whole representation.
    if (request.method != "GET" || head.lastField("if-range")) {
        request.range.reset();
    }
    return {std::move(request), std::nullopt};
}

std::optional<DisplayStreamFmp4LocalResource::RangeField>
DisplayStreamFmp4LocalResource::parseRange(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    const std::size_t equals = value->find('=');
    if (equals == std::string::npos || !equalsIgnoringCase(std::string_view(*value).substr(0, equals), "bytes")) {
        return std::nullopt; // another unit (or none): the field is ignored
    }
    // A list: elements between commas with optional blanks around them, empty ones
    // ignored. One element that is not a range refuses the whole field.
    RangeField field;
    std::string_view rest = std::string_view(*value).substr(equals + 1);
    while (true) {
        const std::size_t comma = rest.find(',');
        std::string_view element = rest.substr(0, comma);
        while (!element.empty() && (element.front() == ' ' || element.front() == '\t')) {
            element.remove_prefix(1);
        }
        while (!element.empty() && (element.back() == ' ' || element.back() == '\t')) {
            element.remove_suffix(1);
        }
        if (!element.empty()) {
            const std::optional<ByteRange> range = parseByteRange(element);
            if (!range) {
                return RangeField{};
            }
            field.ranges.push_back(*range);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return field;
}

std::optional<DisplayStreamFmp4LocalResource::ByteRange>
DisplayStreamFmp4LocalResource::parseByteRange(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || text.find_first_not_of("0123456789-") != std::string_view::npos ||
        text.find('-', dash + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view firstText = text.substr(0, dash);
    const std::string_view lastText = text.substr(dash + 1);
    if (firstText.empty()) {
        const std::optional<std::int64_t> length = parseSaturatingDigits(lastText);
        if (!length) {
            return std::nullopt;
        }
        return ByteRange{std::nullopt, length};
    }
    const std::optional<std::int64_t> first = parseSaturatingDigits(firstText);
    const std::optional<std::int64_t> last = lastText.empty() ? std::nullopt : parseSaturatingDigits(lastText);
    if (!first || (!lastText.empty() && (!last || *last < *first))) {
        return std::nullopt;
    }
    return ByteRange{first, last};
}

bool DisplayStreamFmp4LocalResource::isOwnHostLocked(const std::optional<std::string>& host) const {
    if (!host || boundPort_ < 0) {
        return false;
    }
    const std::string port = ":" + platform::decimal(std::int64_t(boundPort_));
    if (host->size() <= port.size() || !host->ends_with(port)) {
        return false;
    }
    const std::string_view name = std::string_view(*host).substr(0, host->size() - port.size());
    return name == bindAddress_ || equalsIgnoringCase(name, "localhost");
}

std::optional<std::uint32_t> DisplayStreamFmp4LocalResource::segmentSequence(const std::string& path) {
    constexpr std::string_view prefix = "/segment-";
    constexpr std::string_view suffix = ".m4s";
    if (!path.starts_with(prefix) || !path.ends_with(suffix) || path.size() < prefix.size() + suffix.size()) {
        return std::nullopt;
    }
    return parseUInt32(
        std::string_view(path).substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
}

DisplayStreamFmp4LocalResource::HttpResponse
DisplayStreamFmp4LocalResource::rangedResponse(std::string status, std::string contentType, Bytes body,
                                               const std::optional<RangeField>& range) {
    if (!range) {
        return {std::move(status), std::move(contentType), std::move(body), {"Accept-Ranges: bytes"}};
    }
    const auto n = static_cast<std::int64_t>(body.size());
    const std::string size = platform::decimal(n);
    // A range is satisfiable when it starts inside the body, or is a suffix of some length.
    const auto satisfiable = [n](const ByteRange& asked) {
        return n > 0 && (asked.first ? *asked.first < n : asked.last.value_or(0) > 0);
    };
    const auto& ranges = range->ranges;
    if (std::none_of(ranges.begin(), ranges.end(), satisfiable)) {
        return {"416 Range Not Satisfiable",
                "text/plain",
                textBytes("range not satisfiable"),
                {"Content-Range: bytes */" + size}};
    }
    if (ranges.size() > 1) {
        // Several ranges are answered with the whole body, which a client must accept.
        return {std::move(status), std::move(contentType), std::move(body), {"Accept-Ranges: bytes"}};
    }
    const ByteRange& asked = ranges.front();
    // A suffix longer than the body, or a last position past it, ends at the body's end.
    const std::int64_t first = asked.first ? *asked.first : std::max<std::int64_t>(0, n - *asked.last);
    const std::int64_t last = asked.first && asked.last ? std::min(*asked.last, n - 1) : n - 1;
    Bytes part(body.begin() + first, body.begin() + last + 1);
    return {"206 Partial Content",
            std::move(contentType),
            std::move(part),
            {"Accept-Ranges: bytes", "Content-Range: bytes " + platform::decimal(first) + "-" +
                                         platform::decimal(last) + "/" + size}};
}

DisplayStreamFmp4LocalResource::HttpResponse
DisplayStreamFmp4LocalResource::response(const HttpRequest& request, const std::string& acceptedRevision) {
    const auto plain = [](std::string status, std::string_view body) {
        return HttpResponse{std::move(status), "text/plain", textBytes(body), {}};
    };
    std::unique_lock guard(lock_);
    // A name that a web page rebound to this address is not this server: nothing is
    // served to it, not even whether the stream exists.
    if (!request.host) {
        return plain("400 Bad Request", "bad request");
    }
    if (running_ && !isOwnHostLocked(request.host)) {
        return plain("421 Misdirected Request", "misdirected request");
    }
    if (!running_) {
        return plain("410 Gone", "stopped");
    }
    // Without the token nothing is told, not even whether a revision is current.
    const std::string tokenPrefix = "/" + pathToken_;
    if (!request.path.starts_with(tokenPrefix + "/")) {
        return plain("404 Not Found", "not found");
    }
    const auto revisionQuery = request.query.find("revision");
    if (revision_ != acceptedRevision ||
        (revisionQuery != request.query.end() && revisionQuery->second != revision_)) {
        return plain("410 Gone", "stopped");
    }
    HttpRequest routed = request;
    routed.path = request.path.substr(tokenPrefix.size());
    return routedResponseLocked(routed, acceptedRevision, guard);
}

DisplayStreamFmp4LocalResource::HttpResponse
DisplayStreamFmp4LocalResource::routedResponseLocked(const HttpRequest& request,
                                                     const std::string& acceptedRevision,
                                                     std::unique_lock<std::mutex>& guard) {
    const auto plain = [](std::string status, std::string_view body) {
        return HttpResponse{std::move(status), "text/plain", textBytes(body), {}};
    };
    std::optional<std::uint32_t> waitTarget;
    if (lowLatencyActiveLocked()) {
        const auto msn = request.query.find("_HLS_msn");
        const auto part = request.query.find("_HLS_part");
        if (isPlaylistPath(request.path) && msn != request.query.end()) {
            const std::optional<std::uint32_t> segment = parseUInt32(msn->second);
            const std::optional<std::uint32_t> partNumber =
                part == request.query.end() ? std::optional<std::uint32_t>(0) : parseUInt32(part->second);
            if (!segment || !partNumber || *segment == std::numeric_limits<std::uint32_t>::max()) {
                return plain("400 Bad Request", "400 Bad Request");
            }
            blockingReloadCount_ += 1;
            // Each segment is one part, so a later part of it is the next segment.
            waitTarget = *partNumber != 0 ? *segment + 1 : *segment;
        } else if (isPlaylistPath(request.path) && part != request.query.end()) {
            return plain("400 Bad Request", "400 Bad Request");
        } else if (request.path.starts_with("/part-")) {
            partRequestCount_ += 1;
            waitTarget =
                segmentSequence("/segment-" + request.path.substr(std::string_view("/part-").size()));
        }
    }
    if (waitTarget) {
        const auto newest = [this]() -> std::optional<std::uint32_t> {
            if (segments_.empty()) {
                return std::nullopt;
            }
            return segments_.back().sequenceNumber;
        };
        const std::uint64_t limit = newest() ? std::uint64_t(*newest()) + 2 : 2;
        if (*waitTarget > limit) {
            return plain("400 Bad Request", "400 Bad Request");
        }
        const auto deadline = Clock::now() + lowLatencyWait;
        while (true) {
            if (!running_) {
                return plain("410 Gone", "410 Gone");
            }
            if (revision_ != acceptedRevision || !lowLatencyAvailable_) {
                break;
            }
            const std::optional<std::uint32_t> current = newest();
            if (current ? *current >= *waitTarget : *waitTarget == 0) {
                break;
            }
            // A request waits behind the slots: this wait gives way, as at its time-out.
            if (slotsStarved_.load()) {
                return plain("503 Service Unavailable", "503 Service Unavailable");
            }
            if (condition_.wait_until(guard, deadline) == std::cv_status::timeout) {
                // Seen once more after the time-out: a segment that arrived with it counts.
                const std::optional<std::uint32_t> last = newest();
                if (running_ && revision_ == acceptedRevision && lowLatencyAvailable_ &&
                    !(last ? *last >= *waitTarget : *waitTarget == 0)) {
                    return plain("503 Service Unavailable", "503 Service Unavailable");
                }
            }
        }
        if (revision_ != acceptedRevision) {
            return plain("410 Gone", "410 Gone");
        }
    }
    return serveLocked(request, request.path);
}

DisplayStreamFmp4LocalResource::HttpResponse
DisplayStreamFmp4LocalResource::serveLocked(const HttpRequest& request, const std::string& path) const {
    if (isPlaylistPath(path)) {
        if (!initializationSegment_) {
            return {"503 Service Unavailable", "text/plain", textBytes("initializing"), {}};
        }
        return rangedResponse("200 OK", "application/vnd.apple.mpegurl", playlistDataLocked(), request.range);
    }
    const HttpResponse notFound{"404 Not Found", "text/plain", textBytes("not found"), {}};
    if (path == "/init.mp4") {
        if (!initializationSegment_) {
            return notFound;
        }
        return rangedResponse("200 OK", "video/mp4", *initializationSegment_, request.range);
    }
    std::string segmentPath = path;
    if (experimentalLowLatency_) {
        // Each segment is its own single part, reachable also when low latency is off.
        std::size_t at = 0;
        while ((at = segmentPath.find("/part-", at)) != std::string::npos) {
            segmentPath.replace(at, 6, "/segment-");
            at += 9;
        }
    }
    const std::optional<std::uint32_t> number = segmentSequence(segmentPath);
    if (!number) {
        return notFound;
    }
    for (const Segment& segment : segments_) {
        if (segment.sequenceNumber == *number) {
            return rangedResponse("200 OK", "video/iso.segment", segment.data, request.range);
        }
    }
    return notFound;
}

Bytes DisplayStreamFmp4LocalResource::serialize(const HttpResponse& response, bool includeBody) {
    std::string head = "HTTP/1.1 " + response.status + "\r\nContent-Type: " + response.contentType +
                       "\r\nContent-Length: " + platform::decimal(std::int64_t(response.body.size())) +
                       "\r\n";
    for (const std::string& header : response.extraHeaders) {
        head += header;
        head += "\r\n";
    }
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    Bytes bytes;
    bytes.reserve(head.size() + (includeBody ? response.body.size() : 0));
    bytes.insert(bytes.end(), head.begin(), head.end());
    if (includeBody) {
        bytes.insert(bytes.end(), response.body.begin(), response.body.end());
    }
    return bytes;
}

Bytes DisplayStreamFmp4LocalResource::responseBytesForTesting(std::string_view request) {
    std::string acceptedRevision;
    {
        std::lock_guard guard(lock_);
        acceptedRevision = revision_;
    }
    const ReadRequest read = parseHTTPRequest(request);
    if (read.request) {
        return serialize(response(*read.request, acceptedRevision), read.request->method != "HEAD");
    }
    return serialize(*read.refusal, true);
}

void DisplayStreamFmp4LocalResource::write(const HttpResponse& response, bool includeBody, int clientFD) {
    const Bytes bytes = serialize(response, includeBody);
    const auto deadline = Clock::now() + requestTimeout;
    std::size_t sent = 0;
    while (sent < bytes.size() && Clock::now() < deadline) {
        // MSG_NOSIGNAL: a client gone mid-body must not end the process.
        const ssize_t n = platform::sendNoSignal(clientFD, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace quandrel
