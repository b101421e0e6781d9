// Exists for: DisplayFramePreviewCore's parse, checks and preview of a still picture.
// Reach: DisplayFramePreviewCore::parseFrame DisplayFramePreviewCore::makePreview
// Reach: DisplayFramePreviewCore::validate
// A peer's "display.frame" still picture: the preview core either refuses it with
// a DisplayFramePreviewError (or the decoder's error for broken JSON) or gives a
// preview whose bytes are exactly the payload the frame names, by length and
// digest, and whose frame passes the checks again.
//
// Input: a mode byte. Even: the rest is the message's JSON. Odd: the rest is the
// image's bytes and the frame around them is made to match, then the mode's other
// bits spoil one field (bits 1-4) and pick the codec (bits 5-6).
#include "FuzzInput.hpp"
#include "Platform/Json/Json.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cctype>
#include <cstdlib>

namespace {

using namespace quandrel;

std::string cased(std::string text, int (*change)(int)) {
    for (char& c : text) {
        c = static_cast<char>(change(static_cast<unsigned char>(c)));
    }
    return text;
}

void checkPreview(const DisplayFrame& frame) {
    const DisplayFramePreview preview = DisplayFramePreviewCore::makePreview(frame);
    if (static_cast<std::int64_t>(preview.payload.size()) != frame.byteLength ||
        hexEncodeLower(platform::sha256(preview.payload)) != cased(frame.sha256, ::tolower) ||
        preview.frame != frame || preview.dimensions().empty()) {
        std::abort();
    }
    DisplayFramePreviewCore::validate(preview.frame);
}

DisplayFrame frameAround(ByteView payload, std::uint8_t mode) {
    DisplayFrame f;
    f.type = "display.frame";
    f.sessionId = "s";
    f.streamId = "t";
    f.frameIndex = 1;
    f.width = 64;
    f.height = 48;
    static const char* const codecs[] = {"image/png", "image/jpeg", "image/gif", ""};
    f.codec = codecs[(mode >> 5) & 3];
    f.pixelFormat = "rgba8";
    f.byteLength = static_cast<std::int64_t>(payload.size());
    f.sha256 = hexEncodeLower(platform::sha256(payload));
    f.payloadBase64 = platform::base64Encode(payload);
    f.timestampNs = 7;
    switch ((mode >> 1) & 15) {
    case 1:
        f.sha256[3] = f.sha256[3] == 'a' ? 'b' : 'a';
        break;
    case 2:
        f.sha256 = cased(f.sha256, ::toupper);
        break;
    case 3:
        f.byteLength += 1;
        break;
    case 4:
        f.byteLength = 0;
        break;
    case 5:
        f.payloadBase64.push_back('=');
        break;
    case 6:
        f.payloadBase64 = " " + f.payloadBase64;
        break;
    case 7:
        f.width = 0;
        break;
    case 8:
        f.height = -1;
        break;
    case 9:
        f.frameIndex = -1;
        break;
    case 10:
        f.timestampNs = -1;
        break;
    case 11:
        f.pixelFormat = "bgra8";
        break;
    case 12:
        f.sessionId = " ";
        break;
    case 13:
        f.type = "display.stream.start";
        break;
    case 14:
        f.sha256.pop_back();
        break;
    default:
        break;
    }
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(ByteView(data, size));
    const std::uint8_t mode = in.byte();
    const ByteView rest = in.rest();
    try {
        if ((mode & 1) == 0) {
            checkPreview(DisplayFramePreviewCore::parseFrame(rest));
        } else {
            checkPreview(frameAround(rest, mode));
        }
    } catch (const DisplayFramePreviewError&) {
    } catch (const platform::JsonReadError&) {
    }
    return 0;
}
