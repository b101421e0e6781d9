// The loopback HLS server, driven with raw sockets, libcurl and ffmpeg.

#include "HarnessKitTests/LiveReceiver/Fmp4TestSupport.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4LocalResource.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <fcntl.h>
#include <future>
#include <iostream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quandrel {
namespace display_stream_fmp4_server_tests {
namespace {

using namespace std::chrono_literals;
using testing::concat;
using testing::fmp4Start;
using LocalError = DisplayStreamFmp4LocalResourceError;
using Resource = DisplayStreamFmp4LocalResource;

struct RawResponse {
    bool anyBytes = false;
    std::string status;
    std::vector<std::string> headers; // "Name: value", in order
    std::string body;

    std::optional<std::string> header(std::string_view name) const {
        for (const std::string& line : headers) {
            if (line.starts_with(std::string(name) + ": ")) {
                return line.substr(name.size() + 2);
            }
        }
        return std::nullopt;
    }
};

platform::UniqueFd connectTo(int port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return platform::UniqueFd();
    }
    return fd;
}

std::string readToEnd(int fd) {
    std::string all;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return all;
        }
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

RawResponse parseResponse(const std::string& all) {
    RawResponse response;
    response.anyBytes = !all.empty();
    const std::size_t end = all.find("\r\n\r\n");
    if (end == std::string::npos) {
        return response;
    }
    std::size_t at = 0;
    bool first = true;
    while (at < end) {
        const std::size_t lineEnd = all.find("\r\n", at);
        const std::string line = all.substr(at, lineEnd - at);
        if (first) {
            response.status = line.substr(std::string_view("HTTP/1.1 ").size());
            first = false;
        } else {
            response.headers.push_back(line);
        }
        at = lineEnd + 2;
    }
    response.body = all.substr(end + 4);
    return response;
}

RawResponse roundTrip(int port, const std::string& request) {
    platform::UniqueFd fd = connectTo(port);
    if (!fd.valid()) {
        return {};
    }
    platform::sendNoSignal(fd.get(), request.data(), request.size());
    return parseResponse(readToEnd(fd.get()));
}

std::string hostField(int port) {
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

RawResponse get(int port, const std::string& target, const std::string& extraHeaders = "") {
    return roundTrip(port, "GET " + target + " HTTP/1.1\r\n" + hostField(port) + extraHeaders + "\r\n");
}

int portOf(const platform::Url& url) {
    return url.port.value_or(0);
}

// The random token every path of one start begins with: "/" and 32 hex digits.
std::string prefixOf(const platform::Url& url) {
    return url.path.substr(0, url.path.rfind('/'));
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A key frame whose fragment is exactly 1,000 bytes, then small P frames.
DisplayStreamPacket thousandBytePacket() {
    Bytes idr{0, 0, 0, 1, 0x65};
    idr.resize(5 + 887, 0x88);
    return testing::fmp4Packet(1, concat({testing::fakeSps, testing::fakePps, idr}), true, 0, 100'000'000);
}

template <class Predicate> bool waitFor(Predicate predicate, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct Fmp4LoopbackServer : ::testing::Test {
    std::unique_ptr<Resource> resource;
    DisplayStreamStart start = fmp4Start();
    int port = 0;
    std::string prefix;
    std::uint64_t sequence = 1;

    void begin(bool lowLatency, int segments) {
        resource = std::make_unique<Resource>("127.0.0.1", 20.0, 100, 10'000'000, 2'000'000, lowLatency);
        // One arrival instant for all: the declared durations hold however slow the machine.
        resource->setArrivalClockForTesting([] { return std::int64_t{1'000}; });
        const platform::Url url = resource->start();
        port = portOf(url);
        prefix = prefixOf(url);
        for (int i = 0; i < segments; ++i) {
            add(100'000'000);
        }
    }
    void add(std::int64_t durationNs) {
        DisplayStreamPacket packet = sequence == 1 ? thousandBytePacket() : testing::pPacket(sequence, 0);
        packet.sequence = sequence++;
        packet.durationNs = durationNs;
        resource->append(start, packet, "gen-1");
    }
    std::string revision() const {
        const std::string playlist = text(resource->playlistData());
        const std::size_t at = playlist.find("init.mp4?revision=");
        return at == std::string::npos ? "" : playlist.substr(at + 18, 36);
    }
    // The bytes the server holds for segment N (fetched once, checked elsewhere).
    std::string segment(int n) { return get(port, prefix + "/segment-" + std::to_string(n) + ".m4s").body; }
};

TEST_F(Fmp4LoopbackServer, RawRequestsGetTheirExactResponses) {
    begin(true, 3);
    const std::string playlist = text(resource->playlistData());
    const std::string segment1 = segment(1);
    ASSERT_EQ(segment1.size(), 1'000u);
    struct Case {
        const char* name;
        std::string request;
        std::string status;
        std::optional<std::string> body; // absent: not compared
        std::vector<std::string> headers;
    };
    const std::string host = hostField(port);
    // The token goes before the path of the request line.
    const auto req = [&](std::string line, const std::string& headers = "") {
        if (const std::size_t at = line.find(" /"); at != std::string::npos) {
            line.insert(at + 1, prefix);
        }
        return line + "\r\n" + host + headers + "\r\n";
    };
    const std::string bad = "bad request";
    const std::string r = revision();
    const std::vector<std::string> wholeSegment = {"Content-Type: video/iso.segment", "Content-Length: 1000",
                                                   "Accept-Ranges: bytes", "Cache-Control: no-store",
                                                   "Connection: close"};
    const std::vector<Case> cases = {
        {"segment",
         req("GET /segment-1.m4s HTTP/1.1"),
         "200 OK",
         segment1,
         {"Content-Type: video/iso.segment", "Content-Length: 1000", "Accept-Ranges: bytes",
          "Cache-Control: no-store", "Connection: close"}},
        {"playlist",
         req("GET /playlist.m3u8 HTTP/1.1"),
         "200 OK",
         playlist,
         {"Content-Type: application/vnd.apple.mpegurl", "Content-Length: " + std::to_string(playlist.size()),
          "Accept-Ranges: bytes", "Cache-Control: no-store", "Connection: close"}},
        {"root is the playlist", req("GET / HTTP/1.1"), "200 OK", playlist, {}},
        {"lower-case method",
         req("get /segment-1.m4s HTTP/1.1"),
         "400 Bad Request",
         bad,
         {"Content-Type: text/plain", "Content-Length: 11", "Cache-Control: no-store", "Connection: close"}},
        {"other method", req("POST /segment-1.m4s HTTP/1.1"), "400 Bad Request", bad, {}},
        {"one word", "GET\r\n\r\n", "400 Bad Request", bad, {}},
        {"duplicate query", req("GET /init.mp4?a=1&a=2 HTTP/1.1"), "400 Bad Request", bad, {}},
        {"query item without =", req("GET /init.mp4?a HTTP/1.1"), "400 Bad Request", bad, {}},
        {"empty value",
         req("GET /init.mp4?a= HTTP/1.1"),
         "200 OK",
         std::nullopt,
         {"Content-Type: video/mp4", "Content-Length: 648"}},
        {"HEAD",
         req("HEAD /init.mp4 HTTP/1.1"),
         "200 OK",
         "",
         {"Content-Type: video/mp4", "Content-Length: 648"}},
        {"open range",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=0-\r\n"),
         "206 Partial Content",
         segment1,
         {"Content-Length: 1000", "Accept-Ranges: bytes", "Content-Range: bytes 0-999/1000"}},
        {"range past the end",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=1000-\r\n"),
         "416 Range Not Satisfiable",
         "range not satisfiable",
         {"Content-Type: text/plain", "Content-Range: bytes */1000"}},
        {"suffix range",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=-5\r\n"),
         "206 Partial Content",
         segment1.substr(995),
         {"Content-Range: bytes 995-999/1000"}},
        {"suffix longer than the body",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=-5000\r\n"),
         "206 Partial Content",
         segment1,
         {"Content-Range: bytes 0-999/1000"}},
        {"reversed range",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=10-5\r\n"),
         "416 Range Not Satisfiable",
         "range not satisfiable",
         {"Content-Range: bytes */1000"}},
        // Several ranges: the whole body, a client must take it; 416 only when none fits.
        {"two ranges",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=0-9,20-29\r\n"),
         "200 OK",
         segment1,
         {"Content-Length: 1000", "Accept-Ranges: bytes"}},
        {"two ranges with blanks",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=0-9 , 20-29\r\n"),
         "200 OK",
         segment1,
         {}},
        {"one of two satisfiable",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=0-9,999999999-\r\n"),
         "200 OK",
         segment1,
         {}},
        {"none of two satisfiable",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=1000-,5000-6000\r\n"),
         "416 Range Not Satisfiable",
         "range not satisfiable",
         {"Content-Range: bytes */1000"}},
        {"one bad element refuses all",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=0-9,x\r\n"),
         "416 Range Not Satisfiable",
         "range not satisfiable",
         {}},
        {"empty elements are ignored",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=,0-9,\r\n"),
         "206 Partial Content",
         segment1.substr(0, 10),
         {"Content-Range: bytes 0-9/1000"}},
        {"only empty elements",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=,\r\n"),
         "416 Range Not Satisfiable",
         "range not satisfiable",
         {}},
        // A number too long for any counter is past the end of any body.
        {"huge last position",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=0-99999999999999999999\r\n"),
         "206 Partial Content",
         segment1,
         {"Content-Range: bytes 0-999/1000"}},
        {"huge suffix",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=-99999999999999999999\r\n"),
         "206 Partial Content",
         segment1,
         {"Content-Range: bytes 0-999/1000"}},
        {"5,000 digits",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=10-" + std::string(5'000, '9') + "\r\n"),
         "206 Partial Content",
         segment1.substr(10),
         {"Content-Range: bytes 10-999/1000"}},
        {"huge first position",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=99999999999999999999-\r\n"),
         "416 Range Not Satisfiable",
         "range not satisfiable",
         {"Content-Range: bytes */1000"}},
        {"two range fields",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=0-9\r\nRange: bytes=0-9\r\n"),
         "416 Range Not Satisfiable",
         "range not satisfiable",
         {}},
        {"signed position",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=+5-9\r\n"),
         "416 Range Not Satisfiable",
         "range not satisfiable",
         {}},
        {"empty suffix",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=-0\r\n"),
         "416 Range Not Satisfiable",
         "range not satisfiable",
         {}},
        {"no range at all",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=-\r\n"),
         "416 Range Not Satisfiable",
         "range not satisfiable",
         {}},
        {"another unit is ignored",
         req("GET /segment-1.m4s HTTP/1.1", "Range: items=0-1\r\n"),
         "200 OK",
         segment1,
         {}},
        {"unit in capitals",
         req("GET /segment-1.m4s HTTP/1.1", "Range: Bytes=0-9\r\n"),
         "206 Partial Content",
         segment1.substr(0, 10),
         {"Content-Range: bytes 0-9/1000"}},
        {"range clipped",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=990-5000\r\n"),
         "206 Partial Content",
         segment1.substr(990),
         {"Content-Range: bytes 990-999/1000"}},
        // This server sends no validator, so no If-Range condition holds: the whole body.
        {"If-Range with a date",
         req("GET /segment-1.m4s HTTP/1.1",
             "Range: bytes=0-9\r\nIf-Range: Sat, 29 Oct 1994 19:43:31 GMT\r\n"),
         "200 OK", segment1, wholeSegment},
        {"If-Range with an entity tag",
         req("GET /segment-1.m4s HTTP/1.1", "If-Range: \"a1\"\r\nRange: bytes=-5\r\n"), "200 OK", segment1,
         wholeSegment},
        {"If-Range with an unsatisfiable range",
         req("GET /segment-1.m4s HTTP/1.1", "Range: bytes=5000-\r\nIf-Range: \"a1\"\r\n"), "200 OK", segment1,
         wholeSegment},
        // Ranges apply to GET alone: a HEAD is answered with the head of the whole body.
        {"HEAD with a range", req("HEAD /segment-1.m4s HTTP/1.1", "Range: bytes=0-9\r\n"), "200 OK", "",
         wholeSegment},
        {"HEAD with an unsatisfiable range", req("HEAD /segment-1.m4s HTTP/1.1", "Range: bytes=5000-\r\n"),
         "200 OK", "", wholeSegment},
        {"msn beyond newest + 2",
         req("GET /playlist.m3u8?_HLS_msn=6 HTTP/1.1"),
         "400 Bad Request",
         "400 Bad Request",
         {}},
        {"msn of the newest", req("GET /playlist.m3u8?_HLS_msn=3 HTTP/1.1"), "200 OK", playlist, {}},
        {"part without msn",
         req("GET /playlist.m3u8?_HLS_part=1 HTTP/1.1"),
         "400 Bad Request",
         "400 Bad Request",
         {}},
        {"msn not a number",
         req("GET /playlist.m3u8?_HLS_msn=x HTTP/1.1"),
         "400 Bad Request",
         "400 Bad Request",
         {}},
        {"unknown path", req("GET /nothing HTTP/1.1"), "404 Not Found", "not found", {}},
        {"segment not retained", req("GET /segment-99.m4s HTTP/1.1"), "404 Not Found", "not found", {}},
        {"part of a held segment",
         req("GET /part-1.m4s HTTP/1.1"),
         "200 OK",
         segment1,
         {"Content-Type: video/iso.segment"}},
        {"stale revision",
         req("GET /init.mp4?revision=0F0F0F0F-0000-4000-8000-000000000000 HTTP/1.1"),
         "410 Gone",
         "stopped",
         {}},
        {"current revision", req("GET /segment-1.m4s?revision=" + r + " HTTP/1.1"), "200 OK", segment1, {}},
        {"escaped path", req("GET /segment%2D1.m4s HTTP/1.1"), "200 OK", segment1, {}},
        {"head over 8,192 bytes",
         req("GET /init.mp4 HTTP/1.1", "X-Long: " + std::string(9'000, 'a') + "\r\n"),
         "431 Request Header Fields Too Large",
         "request header fields too large",
         {}},
    };
    for (const Case& c : cases) {
        const RawResponse response = roundTrip(port, c.request);
        EXPECT_EQ(response.status, c.status) << c.name;
        if (c.body) {
            EXPECT_EQ(response.body, *c.body) << c.name;
        }
        if (!c.headers.empty() && c.headers.front().starts_with("Content-Type") && c.headers.size() == 5) {
            EXPECT_EQ(response.headers, c.headers) << c.name; // the whole head, in order
        } else {
            for (const std::string& line : c.headers) {
                const std::string name = line.substr(0, line.find(':'));
                EXPECT_EQ(response.header(name), line.substr(name.size() + 2)) << c.name;
            }
        }
    }
    // Nothing above was a low-latency wait but the msn of the newest and the part.
    EXPECT_EQ(resource->lowLatencyRequestCounts(), (DisplayStreamFmp4LowLatencyRequestCounts{2, 1}));
}

// A page that rebinds a name of its own to this address makes the browser send
// that name; and without the token of this start no path names the screen.
TEST_F(Fmp4LoopbackServer, OnlyRequestsNamingThisServerAndItsTokenAreServed) {
    begin(true, 3);
    const std::string playlist = text(resource->playlistData());
    const std::string p = std::to_string(port);
    const auto ask = [&](const std::string& target, const std::string& fields) {
        return roundTrip(port, "GET " + target + " HTTP/1.1\r\n" + fields + "\r\n");
    };
    struct Case {
        const char* name;
        std::string target;
        std::string fields;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"own address and port", prefix + "/playlist.m3u8", "Host: 127.0.0.1:" + p + "\r\n", "200 OK"},
        {"localhost and port", prefix + "/playlist.m3u8", "Host: localhost:" + p + "\r\n", "200 OK"},
        {"LOCALHOST", prefix + "/playlist.m3u8", "Host: LOCALHOST:" + p + "\r\n", "200 OK"},
        {"a rebound name", prefix + "/playlist.m3u8", "Host: evil.example:" + p + "\r\n",
         "421 Misdirected Request"},
        {"no port", prefix + "/playlist.m3u8", "Host: 127.0.0.1\r\n", "421 Misdirected Request"},
        {"another port", prefix + "/playlist.m3u8", "Host: 127.0.0.1:1" + p + "\r\n", "421 Misdirected Request"},
        {"a name ending like ours", prefix + "/playlist.m3u8", "Host: x127.0.0.1:" + p + "\r\n",
         "421 Misdirected Request"},
        {"no Host", prefix + "/playlist.m3u8", "", "400 Bad Request"},
        {"two Hosts", prefix + "/playlist.m3u8",
         "Host: 127.0.0.1:" + p + "\r\nHost: evil.example:" + p + "\r\n", "400 Bad Request"},
        {"no token", "/playlist.m3u8", "Host: 127.0.0.1:" + p + "\r\n", "404 Not Found"},
        {"no token, segment", "/segment-1.m4s", "Host: 127.0.0.1:" + p + "\r\n", "404 Not Found"},
        {"the token alone", prefix, "Host: 127.0.0.1:" + p + "\r\n", "404 Not Found"},
        {"no token, a stale revision", "/init.mp4?revision=x", "Host: 127.0.0.1:" + p + "\r\n",
         "404 Not Found"},
        {"another token", "/" + std::string(32, '0') + "/playlist.m3u8", "Host: 127.0.0.1:" + p + "\r\n",
         "404 Not Found"},
    };
    for (const Case& c : cases) {
        const RawResponse response = ask(c.target, c.fields);
        EXPECT_EQ(response.status, c.status) << c.name;
        if (c.status != "200 OK") {
            EXPECT_EQ(response.body.find("revision"), std::string::npos) << c.name;
            EXPECT_EQ(response.body.find("segment-"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(response.body, playlist) << c.name;
        }
    }
    // Each start has a token of its own: the last one's paths are gone with it.
    const std::string before = prefix;
    resource->stop();
    const platform::Url again = resource->start();
    ASSERT_NE(prefixOf(again), before);
    EXPECT_EQ(prefixOf(again).size(), 33u);
    EXPECT_EQ(prefixOf(again).find_first_not_of("0123456789abcdef", 1), std::string::npos);
    EXPECT_EQ(get(portOf(again), before + "/playlist.m3u8").status, "404 Not Found");
}

TEST_F(Fmp4LoopbackServer, BeforeTheInitializationSegmentThePlaylistIsInitializing) {
    begin(true, 0);
    const RawResponse playlist = get(port, prefix + "/playlist.m3u8");
    EXPECT_EQ(playlist.status, "503 Service Unavailable");
    EXPECT_EQ(playlist.body, "initializing");
    EXPECT_EQ(get(port, prefix + "/init.mp4").status, "404 Not Found");
}

TEST_F(Fmp4LoopbackServer, BlockingReloadsAndPartsWaitForTheirSegment) {
    begin(true, 3);
    struct Case {
        const char* name;
        std::string target;
        std::string expectedBody; // "playlist" or "segment-N"
    };
    const std::vector<Case> cases = {
        {"next msn", "/playlist.m3u8?_HLS_msn=4", "playlist"},
        {"a later part of the newest", "/playlist.m3u8?_HLS_msn=4&_HLS_part=1", "playlist"},
        {"a part before it exists", "/part-6.m4s", "segment-6"},
    };
    for (const Case& c : cases) {
        const DisplayStreamFmp4LowLatencyRequestCounts before = resource->lowLatencyRequestCounts();
        auto answer = std::async(std::launch::async, [&] { return get(port, prefix + c.target); });
        ASSERT_TRUE(waitFor([&] {
            const DisplayStreamFmp4LowLatencyRequestCounts now = resource->lowLatencyRequestCounts();
            return now.blockingReloads + now.parts > before.blockingReloads + before.parts;
        })) << c.name;
        EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout)
            << c.name << " answered before its segment";
        add(100'000'000);
        const RawResponse response = answer.get();
        EXPECT_EQ(response.status, "200 OK") << c.name;
        if (c.expectedBody == "playlist") {
            EXPECT_EQ(response.body, text(resource->playlistData())) << c.name;
        } else {
            EXPECT_EQ(response.body, segment(6)) << c.name;
        }
    }
    // Nothing arrives: the wait ends after 3 s.
    const auto began = std::chrono::steady_clock::now();
    const RawResponse late = get(port, prefix + "/playlist.m3u8?_HLS_msn=7");
    EXPECT_EQ(late.status, "503 Service Unavailable");
    EXPECT_EQ(late.body, "503 Service Unavailable");
    EXPECT_GE(std::chrono::steady_clock::now() - began, 2900ms);
}

TEST_F(Fmp4LoopbackServer, StopOrANewGenerationAnswersWaitersAtOnce) {
    for (const bool stop : {false, true}) {
        begin(true, 3);
        auto answer = std::async(std::launch::async, [&] { return get(port, prefix + "/playlist.m3u8?_HLS_msn=4"); });
        ASSERT_TRUE(waitFor([&] { return resource->lowLatencyRequestCounts().blockingReloads == 1; }));
        const auto began = std::chrono::steady_clock::now();
        if (stop) {
            resource->stop();
        } else {
            resource->reset();
        }
        const RawResponse response = answer.get();
        EXPECT_EQ(response.status, "410 Gone") << stop;
        EXPECT_EQ(response.body, "410 Gone") << stop;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 2s) << stop;
        sequence = 1;
    }
}

TEST_F(Fmp4LoopbackServer, WithoutLowLatencyPartsAndWaitsAreNotHonoured) {
    begin(true, 2);
    add(300'000'000); // low latency no longer available
    ASSERT_FALSE(resource->isLowLatencyEnabled());
    EXPECT_EQ(get(port, prefix + "/part-2.m4s").body, segment(2));
    EXPECT_EQ(get(port, prefix + "/playlist.m3u8?_HLS_msn=5").status, "200 OK");
    EXPECT_EQ(resource->lowLatencyRequestCounts(), (DisplayStreamFmp4LowLatencyRequestCounts{0, 0}));

    sequence = 1;
    begin(false, 2);
    EXPECT_EQ(get(port, prefix + "/part-2.m4s").status, "404 Not Found");
    EXPECT_EQ(get(port, prefix + "/init.mp4?revision=stale").body, "stopped");
    EXPECT_EQ(get(port, prefix + "/playlist.m3u8?_HLS_msn=5").status, "200 OK");
}

TEST_F(Fmp4LoopbackServer, WhenEveryHeadPlaceIsTakenTheOldestSilentConnectionMakesRoom) {
    begin(true, 1);
    std::vector<platform::UniqueFd> silent;
    for (int i = 0; i <= Resource::maxHeadReadingConnections; ++i) {
        silent.push_back(connectTo(port));
        ASSERT_TRUE(silent.back().valid());
    }
    // The first taken is the first to go, closed without a byte; the newest are read on.
    EXPECT_EQ(readToEnd(silent.front().get()), "");
    EXPECT_EQ(get(port, prefix + "/init.mp4").status, "200 OK");
    pollfd stillOpen{silent.back().get(), POLLIN, 0};
    EXPECT_EQ(::poll(&stillOpen, 1, 0), 0) << "the newest silent connection was answered or closed";
}

// The player's own requests: the token, the whole head at once, the answer read.
std::vector<std::string> playerRound(int port, const std::string& prefix) {
    std::vector<std::string> statuses;
    for (const char* target : {"/playlist.m3u8", "/init.mp4", "/segment-1.m4s"}) {
        statuses.push_back(get(port, prefix + target).status);
    }
    return statuses;
}

TEST_F(Fmp4LoopbackServer, ThePlayerIsServedThroughSlowHeadsFloodsAndWaits) {
    enum class Mode { slowHeads, floodWithoutToken, futureHolds };
    for (const Mode mode : {Mode::slowHeads, Mode::floodWithoutToken, Mode::futureHolds}) {
        SCOPED_TRACE(static_cast<int>(mode));
        sequence = 1;
        begin(true, 3);
        std::atomic<bool> done{false};
        std::vector<platform::UniqueFd> slow;
        std::vector<std::thread> attackers;
        if (mode == Mode::slowHeads) {
            // 64 connections with part of a head each, kept open.
            const std::string partial = "GET " + prefix + "/init.mp4 HTTP/1.1\r\n" + hostField(port);
            for (int i = 0; i < 64; ++i) {
                slow.push_back(connectTo(port));
                ASSERT_TRUE(slow.back().valid());
                platform::sendNoSignal(slow.back().get(), partial.data(), partial.size());
            }
        } else if (mode == Mode::floodWithoutToken) {
            for (int i = 0; i < 8; ++i) {
                attackers.emplace_back([&] {
                    while (!done) {
                        get(port, "/playlist.m3u8");
                    }
                });
            }
        } else {
            // 16 requests for a segment two ahead, each made again when answered.
            for (int i = 0; i < 16; ++i) {
                attackers.emplace_back([&] {
                    while (!done) {
                        get(port, prefix + "/playlist.m3u8?_HLS_msn=5");
                    }
                });
            }
            ASSERT_TRUE(waitFor([&] { return resource->lowLatencyRequestCounts().blockingReloads >= 16; }));
        }
        auto player = std::async(std::launch::async, [&] {
            std::vector<std::string> all;
            for (int round = 0; round < 10; ++round) {
                for (std::string& status : playerRound(port, prefix)) {
                    all.push_back(std::move(status));
                }
            }
            return all;
        });
        const bool inTime = player.wait_for(60s) == std::future_status::ready;
        done = true;
        for (std::thread& attacker : attackers) {
            attacker.join();
        }
        ASSERT_TRUE(inTime) << "the player's requests did not end";
        const std::vector<std::string> statuses = player.get();
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "200 OK"), 30)
            << ::testing::PrintToString(statuses);
        resource.reset();
    }
}

// The server's listening socket in this process: connections it accepts inherit
// its buffer sizes.
int listeningSocketOn(int port) {
    for (int fd = 0; fd < 4096; ++fd) {
        int listening = 0;
        socklen_t length = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening == 1 &&
            platform::boundIPv4Port(fd) == port) {
            return fd;
        }
    }
    return -1;
}

TEST_F(Fmp4LoopbackServer, ClientsThatCloseMidBodyLeaveTheServerServing) {
    resource = std::make_unique<Resource>("127.0.0.1", 20.0, 100, 10'000'000, 2'000'000, true);
    const platform::Url url = resource->start();
    port = portOf(url);
    prefix = prefixOf(url);
    // A small send buffer keeps the server inside its send loop while the client goes.
    const int listener = listeningSocketOn(port);
    ASSERT_GE(listener, 0);
    const int smallSend = 4096;
    ASSERT_EQ(setsockopt(listener, SOL_SOCKET, SO_SNDBUF, &smallSend, sizeof smallSend), 0);
    Bytes big{0, 0, 0, 1, 0x65};
    big.resize(1'000'000, 0x88);
    resource->append(
        start, testing::fmp4Packet(1, concat({testing::fakeSps, testing::fakePps, big}), true, 0), "gen-1");
    for (int i = 0; i < 5; ++i) {
        platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int small = 4096;
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const std::string request = "GET " + prefix + "/segment-1.m4s HTTP/1.1\r\n" + hostField(port) + "\r\n";
        platform::sendNoSignal(fd.get(), request.data(), request.size());
        char some[512];
        ASSERT_GT(::recv(fd.get(), some, sizeof some, 0), 0);
        // Closing with unread bytes resets the connection under the server's send.
    }
    const RawResponse whole = get(port, prefix + "/segment-1.m4s");
    EXPECT_EQ(whole.status, "200 OK");
    EXPECT_EQ(whole.body.size(), 108u + 4 + 1'000'000 - 4);
}

TEST_F(Fmp4LoopbackServer, IncompleteOrOversizedHeadsAreRefusedAndTheServerGoesOn) {
    begin(true, 1);
    // Part of a head, then silence past the 4 s deadline.
    platform::UniqueFd fd = connectTo(port);
    const std::string partial = "GET " + prefix + "/segment-1.m4s HTTP/1.1\r\nRange: bytes=0-9\r\n";
    platform::sendNoSignal(fd.get(), partial.data(), partial.size());
    const RawResponse cut = parseResponse(readToEnd(fd.get()));
    EXPECT_EQ(cut.status, "400 Bad Request");
    EXPECT_EQ(cut.body, "bad request");
    // A head that only passes the limit across several reads.
    platform::UniqueFd slow = connectTo(port);
    const std::string head = "GET " + prefix + "/init.mp4 HTTP/1.1\r\n" + hostField(port);
    platform::sendNoSignal(slow.get(), head.data(), head.size());
    for (int i = 0; i < 4; ++i) {
        const std::string line = "X-" + std::to_string(i) + ": " + std::string(2'500, 'b') + "\r\n";
        platform::sendNoSignal(slow.get(), line.data(), line.size());
    }
    const RawResponse large = parseResponse(readToEnd(slow.get()));
    EXPECT_EQ(large.status, "431 Request Header Fields Too Large");
    EXPECT_EQ(get(port, prefix + "/init.mp4").status, "200 OK");
}

TEST(DisplayStreamFmp4ServerStart, OnlyLoopbackAddressesAreServed) {
    for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
        Resource resource(address, 20, 10, 1'000'000, 1'000'000, false);
        const platform::Url url = resource.start();
        EXPECT_EQ(url.host, address);
        EXPECT_EQ(url.path.size(), 1 + 32 + std::string_view("/playlist.m3u8").size());
        EXPECT_TRUE(url.path.ends_with("/playlist.m3u8")) << url.path;
        EXPECT_EQ(resource.start(), url); // the same while running
    }
    for (const char* address : {"0.0.0.0", "198.18.0.1", "127.0.0.1 x", "localhost", ""}) {
        Resource resource(address, 20, 10, 1'000'000, 1'000'000, false);
        const std::size_t before = platform::openDescriptorCount();
        const std::optional<LocalError> error = testing::thrownError<LocalError>([&] { resource.start(); });
        ASSERT_TRUE(error) << address;
        EXPECT_EQ(error->kind, LocalError::Case::socket) << address;
        EXPECT_EQ(platform::openDescriptorCount(), before) << address;
        EXPECT_FALSE(resource.snapshot().isRunning) << address;
    }
}

TEST(DisplayStreamFmp4ServerStart, RacingStartsOpenOneSocket) {
    Resource resource("127.0.0.1", 20, 10, 1'000'000, 1'000'000, false);
    const std::size_t before = platform::openDescriptorCount();
    std::vector<std::future<platform::Url>> starts;
    for (int i = 0; i < 8; ++i) {
        starts.push_back(std::async(std::launch::async, [&] { return resource.start(); }));
    }
    std::vector<platform::Url> urls;
    for (auto& s : starts) {
        urls.push_back(s.get());
    }
    for (const platform::Url& url : urls) {
        EXPECT_EQ(url, urls.front());
    }
    EXPECT_EQ(platform::openDescriptorCount(), before + 1);
}

TEST(DisplayStreamFmp4ServerStart, StopAndStartCyclesEachServeAndOldPortsRefuse) {
    Resource resource("127.0.0.1", 20, 10, 1'000'000, 1'000'000, true);
    for (int i = 0; i < 200; ++i) {
        const platform::Url url = resource.start();
        const int port = portOf(url);
        const RawResponse response = get(port, prefixOf(url) + "/playlist.m3u8");
        ASSERT_EQ(response.status, "503 Service Unavailable") << i;
        resource.stop();
        ASSERT_FALSE(connectTo(port).valid()) << i;
    }
}

// The sockets this process holds open now.
int openSockets() {
    int count = 0;
    for (int fd = 0; fd < 65536; ++fd) {
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) {
            ++count;
        }
    }
    return count;
}

// What each open descriptor is ("pipe:[…]", "socket:[…]", a path), read without
// taking a descriptor: readlink(2) works while the table is full.
std::map<int, std::string> openDescriptors() {
    std::map<int, std::string> open;
    for (int fd = 0; fd < 65536; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            continue;
        }
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        open[fd] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
    }
    return open;
}

// Runs in a forked child: exhausts its descriptors while a connection waits, and
// reports "<cpu microseconds> <rows>" on `report`, or "early <descriptors>" when a
// descriptor of the process was closed after the table was full, so that the waiting
// connection found a place (the descriptors named are the ones that went).
[[noreturn]] void backoffChild(const std::filesystem::path& log, int portOut, int goIn, int report) {
    std::string result = "failed";
    {
        auto logger = std::make_shared<DiagnosticEventLogger>(log);
        // Rows before the descriptors run out: the first creates the log, the second
        // leaves it open for the next one.
        for (int i = 0; i < 2; ++i) {
            logger->recordApple("display_stream", "fmp4_http", "warm_up", "info", "none", "none", "warm up",
                                {}, std::chrono::system_clock::now());
        }
        Resource resource("127.0.0.1", 20, 10, 1'000'000, 1'000'000, false, logger);
        const platform::Url url = resource.start();
        const int port = portOf(url);
        // One request first: the accept loop and a handler have run before the
        // descriptors go (the sanitizers' own checks need a pipe the first time).
        const int listening = openSockets();
        if (get(port, prefixOf(url) + "/playlist.m3u8").status != "503 Service Unavailable") {
            ::_exit(3);
        }
        // The handler closes its end just after the answer: a close after the table
        // is full would leave a place for the connection that should find none.
        for (const auto deadline = std::chrono::steady_clock::now() + 60s; openSockets() > listening;) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::_exit(5); // the handler never closed its end
            }
            std::this_thread::yield();
        }
        // Opened before the descriptors run out: the backing-off row is read through the
        // first and its writing wakes the second.
        const int watch = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
        const int changes = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || changes < 0 || ::inotify_add_watch(changes, log.c_str(), IN_MODIFY) < 0) {
            ::_exit(4);
        }
        // Takes back any place a descriptor closed by another thread frees after the
        // table is full, until the row is read; then it waits, and ends only once the
        // table has room again: a thread's start and end are checked by the sanitizers
        // through a pipe of their own. Stages: 1 running, 2 topping up, 3 waiting, 4 done.
        std::atomic<int> stage{0};
        std::vector<int> toppedUp;
        std::thread topUp([&] {
            stage = 1;
            stage.notify_all();
            stage.wait(1); // until the table is full
            // No event says a descriptor was freed: looked for every 100 µs.
            while (stage.load() == 2) {
                for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
                    toppedUp.push_back(fd);
                }
                std::this_thread::sleep_for(100us);
            }
            for (int now; (now = stage.load()) == 3;) {
                stage.wait(now);
            }
        });
        stage.wait(0);
        // Once the table has room again: the thread ends and its places are given back.
        const auto endTopUp = [&] {
            stage = 4;
            stage.notify_all();
            topUp.join();
            for (int fd : toppedUp) {
                ::close(fd);
            }
        };
        int highest = 0;
        for (int fd = 0; fd < 65536; ++fd) {
            if (fcntl(fd, F_GETFD) != -1) {
                highest = fd;
            }
        }
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(highest + 1 + 4);
        setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<int> filler;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            filler.push_back(fd);
        }
        if (errno != EMFILE) {
            ::_exit(6); // the table is not what ran out
        }
        const auto full = openDescriptors();
        stage = 2;
        stage.notify_all();
        (void)!::write(portOut, &port, sizeof port);
        char go = 0;
        (void)!::read(goIn, &go, 1); // the parent's connection waits in the backlog now
        // The accept loop has met the exhausted table once its row is written; a loaded
        // machine may take a while to run it.
        const auto backingOffWritten = [watch] {
            std::string bytes(1 << 16, '\0');
            const ssize_t got = ::pread(watch, bytes.data(), bytes.size(), 0);
            return got > 0 && std::string_view(bytes.data(), static_cast<std::size_t>(got)).find("backing_off") !=
                                  std::string_view::npos;
        };
        // The parent's word on `goIn` before the row means its request was served while
        // the table should have been full.
        bool early = false;
        for (const auto deadline = std::chrono::steady_clock::now() + 120s;
             !early && !backingOffWritten() && std::chrono::steady_clock::now() < deadline;) {
            pollfd waits[2] = {{changes, POLLIN, 0}, {goIn, POLLIN, 0}};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (::poll(waits, 2, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) > 0) {
                if (waits[0].revents & POLLIN) {
                    char events[4096];
                    (void)!::read(changes, events, sizeof events);
                }
                early = (waits[1].revents & (POLLIN | POLLHUP)) != 0 && !backingOffWritten();
            }
        }
        if (early) {
            std::string gone = "early";
            const auto now = openDescriptors();
            for (const auto& [fd, what] : full) {
                if (!now.contains(fd) || now.at(fd) != what) {
                    gone += " " + std::to_string(fd) + "=" + what;
                }
            }
            stage = 3;
            for (int fd : filler) {
                ::close(fd);
            }
            endTopUp();
            resource.stop();
            (void)!::write(report, gone.data(), gone.size());
            ::_exit(0);
        }
        stage = 3; // no more topping up while the accept thread's use is measured
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(1s); // the window the accept thread's use is measured over
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const auto micros = [](const rusage& u) {
            return std::int64_t(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000 + u.ru_utime.tv_usec +
                   u.ru_stime.tv_usec;
        };
        for (int fd : filler) {
            ::close(fd);
        }
        endTopUp();
        ::close(watch);
        ::close(changes);
        (void)!::read(goIn, &go, 1); // the parent has its answer
        resource.stop();
        int rows = 0;
        for (const DiagnosticLogEvent& row : DiagnosticEventLogger::readEvents(log)) {
            if (row.eventName == "fmp4_http_accept" && row.details.at("result") == "backing_off" &&
                row.details.at("errno") == "EMFILE") {
                ++rows;
            }
        }
        result = std::to_string(micros(after) - micros(before)) + " " + std::to_string(rows);
    }
    (void)!::write(report, result.data(), result.size());
    ::_exit(0);
}

// One run of the child above: its report, and the status the parent's request got.
std::pair<std::string, std::string> runBackoffChild() {
    testing::TemporaryFolder folder;
    int portPipe[2];
    int goPipe[2];
    int reportPipe[2];
    if (::pipe2(portPipe, O_CLOEXEC) != 0 || ::pipe2(goPipe, O_CLOEXEC) != 0 ||
        ::pipe2(reportPipe, O_CLOEXEC) != 0) {
        return {"no pipes", ""};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return {"no fork", ""};
    }
    if (child == 0) {
        backoffChild(folder.path() / "log.jsonl", portPipe[1], goPipe[0], reportPipe[1]);
    }
    ::close(portPipe[1]);
    ::close(goPipe[0]);
    ::close(reportPipe[1]);
    int port = 0;
    if (::read(portPipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return {"no port; the child's status " + std::to_string(status), ""};
    }
    platform::UniqueFd client = connectTo(port);
    EXPECT_TRUE(client.valid());
    // The child's token stays its own: the path is refused, but only once served.
    const std::string request = "GET /playlist.m3u8 HTTP/1.1\r\n" + hostField(port) + "\r\n";
    platform::sendNoSignal(client.get(), request.data(), request.size());
    EXPECT_EQ(::write(goPipe[1], "g", 1), 1);
    // Served once the child frees its descriptors.
    const RawResponse response = parseResponse(readToEnd(client.get()));
    EXPECT_EQ(::write(goPipe[1], "g", 1), 1);
    std::string report(4096, '\0');
    const ssize_t got = ::read(reportPipe[0], report.data(), report.size());
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(portPipe[0]);
    ::close(goPipe[1]);
    ::close(reportPipe[0]);
    report.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (report.empty()) {
        report = "no report; the child's status " + std::to_string(status);
    }
    return {report, response.status};
}

TEST(DisplayStreamFmp4AcceptBackoff, ExhaustedDescriptorsPauseTheLoopWithOneRowAndServingResumes) {
    // A descriptor that some thread of the child closes just after the table is full
    // leaves the waiting connection a place: that run proves nothing and is made again.
    std::pair<std::string, std::string> run;
    std::vector<std::string> early;
    for (int attempt = 0; attempt < 3; ++attempt) {
        run = runBackoffChild();
        if (!run.first.starts_with("early")) {
            break;
        }
        early.push_back(run.first);
    }
    for (const auto& report : early) {
        std::cerr << "made again: " << report << "\n";
    }
    const auto& [report, served] = run;
    ASSERT_FALSE(report.starts_with("early")) << "every run found a place: " << report;
    EXPECT_EQ(served, "404 Not Found");
    std::int64_t cpuMicros = -1;
    int rows = -1;
    ASSERT_EQ(std::sscanf(report.c_str(), "%ld %d", &cpuMicros, &rows), 2) << report;
    EXPECT_LT(cpuMicros, 100'000) << "the accept loop spun";
    EXPECT_EQ(rows, 1);
}

// ---- other clients ----

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

TEST_F(Fmp4LoopbackServer, LibcurlReadsTheResourcesAndRanges) {
    begin(true, 3);
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL,
                     ("http://127.0.0.1:" + std::to_string(port) + prefix + "/segment-1.m4s").c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_RANGE, "990-");
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    EXPECT_EQ(code, 206);
    EXPECT_EQ(body, segment(1).substr(990));
    body.clear();
    curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(curl, CURLOPT_URL, resource->snapshot().playlistURL->text.c_str());
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    EXPECT_EQ(body, text(resource->playlistData()));
    curl_easy_cleanup(curl);
}

using testing::LiveProducer;

TEST(DisplayStreamFmp4LiveRead, FfmpegReadsTheLivePlaylistWhilePacketsArrive) {
    testing::encoded1080p60(); // encoded before the clock starts
    for (const bool lowLatency : {true, false}) {
        Resource resource("127.0.0.1", 20, 2400, 64'000'000, 2'000'000, lowLatency);
        const platform::Url url = resource.start();
        LiveProducer producer(resource);
        ASSERT_TRUE(waitFor([&] { return resource.snapshot().retainedSegmentCount >= 30; }));
        std::string revision;
        // A stall of more than a quarter second on a loaded machine ends low latency
        // for the generation; parts are then served only once they exist.
        if (lowLatency && resource.isLowLatencyEnabled()) {
            // libcurl asks for a part two segments ahead: it comes once that segment arrives.
            const std::uint32_t ahead = resource.snapshot().segmentSequenceNumbers.back() + 2;
            const std::string playlist = text(resource.playlistData());
            revision = playlist.substr(playlist.find("?revision=") + 10, 36);
            CURL* curl = curl_easy_init();
            std::string part;
            const std::string partURL = "http://127.0.0.1:" + std::to_string(portOf(url)) + prefixOf(url) + "/part-" +
                                        std::to_string(ahead) + ".m4s?revision=" + revision;
            curl_easy_setopt(curl, CURLOPT_URL, partURL.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &part);
            EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
            long code = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
            curl_easy_cleanup(curl);
            EXPECT_EQ(code, 200);
            EXPECT_EQ(part, get(portOf(url), prefixOf(url) + "/segment-" + std::to_string(ahead) + ".m4s").body);
        }
        const std::string output = testing::runCommand("timeout 240 ffmpeg -nostdin -v error -i '" + url.text +
                                                       "' -frames:v 120 -f framemd5 - 2>&1");
        producer.stop();
        EXPECT_EQ(producer.failure(), "");
        if (lowLatency) {
            // A new generation: what the old revision named is gone.
            const std::uint32_t held = resource.snapshot().segmentSequenceNumbers.back();
            resource.reset();
            EXPECT_EQ(
                get(portOf(url), prefixOf(url) + "/segment-" + std::to_string(held) + ".m4s?revision=" + revision).status,
                "410 Gone");
        }
        int frames = 0;
        std::size_t at = 0;
        while ((at = output.find("\n0,", at)) != std::string::npos) {
            ++frames;
            ++at;
        }
        EXPECT_EQ(frames, 120) << lowLatency << "\n" << output.substr(0, 2000);
        EXPECT_NE(output.find("#dimensions 0: 1920x1080"), std::string::npos) << lowLatency;
    }
}

} // namespace
} // namespace display_stream_fmp4_server_tests
} // namespace quandrel
