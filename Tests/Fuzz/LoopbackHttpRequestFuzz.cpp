// Exists for: the loopback media resource's request parse, routing and ranged responses.
// Reach: parseHttpRequestHead@21 DisplayStreamFmp4LocalResource::parseHTTPRequest@20
// Reach: DisplayStreamFmp4LocalResource::serveLocked DisplayStreamFmp4LocalResource::rangedResponse
// Reach: DisplayStreamFmp4LocalResource::playlistDataLocked
// Any bytes a client sends get one well-formed response from a resource that holds
// segments: a status line, the fixed headers, and a body of the stated length.
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Http/HttpRequestHead.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4LocalResource.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace quandrel;

DisplayStreamPacket packet(std::uint64_t sequence, const Bytes& payload, bool keyframe) {
    DisplayStreamPacket p;
    p.type = "display.stream.packet";
    p.sessionId = "session-1";
    p.streamId = "stream-1";
    p.sequence = sequence;
    p.timestampNs = static_cast<std::int64_t>(sequence);
    p.durationNs = 100'000'000;
    p.isKeyframe = keyframe;
    p.byteLength = static_cast<std::int64_t>(payload.size());
    p.sha256 = hexEncodeLower(platform::sha256(payload));
    p.payloadBase64 = platform::base64Encode(payload);
    return p;
}

// Low latency off: routing never waits for a segment, so every input answers at once.
DisplayStreamFmp4LocalResource& resource() {
    static DisplayStreamFmp4LocalResource* value = [] {
        auto* r = new DisplayStreamFmp4LocalResource("127.0.0.1", 20, 100, 1'000'000, 1'000'000, false);
        r->start();
        DisplayStreamStart start;
        start.type = "display.stream.start";
        start.sessionId = "session-1";
        start.streamId = "stream-1";
        start.codec = "video/h264-annexb";
        start.width = 64;
        start.height = 64;
        start.fpsTarget = 60;
        start.timescale = 90'000;
        start.transport = "tcp.length-prefixed-binary-display-stream";
        start.fallbackMessageType = "display.frame";
        const Bytes key{0, 0,    0,    1, 0x67, 0x42, 0, 0x1E, 0,    0,   0,
                        1, 0x68, 0xCE, 0, 0,    0,    1, 0x65, 0x88, 0x84};
        const Bytes p{0, 0, 0, 1, 0x41, 0x9A, 0x02};
        r->append(start, packet(1, key, true), "fuzz");
        for (std::uint64_t i = 2; i <= 4; ++i) {
            r->append(start, packet(i, p, false), "fuzz");
        }
        return r;
    }();
    return *value;
}

} // namespace

// "/@/" in an input stands for this start's token path and "@host" for the Host
// value that names the server, so inputs reach the routing and the ranges too.
std::string withServerNames(std::string_view input) {
    static const platform::Url url = *resource().snapshot().playlistURL;
    static const std::string prefix = url.path.substr(0, url.path.rfind('/') + 1);
    static const std::string host = url.host.value_or("") + ":" + std::to_string(url.port.value_or(0));
    std::string out(input);
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"/@/", prefix}, {"@host", host}}) {
        for (std::size_t at = 0; (at = out.find(mark, at)) != std::string::npos; at += value.size()) {
            out.replace(at, mark.size(), value);
        }
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string expanded = withServerNames(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string_view request(expanded);
    (void)platform::parseHttpRequestHead(request);
    const Bytes bytes = resource().responseBytesForTesting(request);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t end = text.find("\r\n\r\n");
    const std::string tail = "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (!text.starts_with("HTTP/1.1 ") || end == std::string::npos || end + 4 < tail.size() ||
        text.compare(end + 4 - tail.size(), tail.size(), tail) != 0) {
        std::abort();
    }
    const std::size_t length = text.find("\r\nContent-Length: ");
    if (length == std::string::npos) {
        std::abort();
    }
    const std::size_t declared = std::strtoull(text.c_str() + length + 18, nullptr, 10);
    const std::size_t body = text.size() - end - 4;
    const bool head = request.starts_with("HEAD ");
    if (body != declared && !(head && body == 0)) {
        std::abort();
    }
    return 0;
}
