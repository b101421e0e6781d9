// Exists for: the signature-pad frames' readers and SignaturePadProtocolValidator.
// Reach: SignaturePadOfferFrame::fromJson SignaturePadRegionRequestFrame::fromJson
// Reach: SignaturePadInputBatchFrame::fromJson
// Reach: SignaturePadProtocolValidator::validate(quandrel::SignaturePadOfferFrame
// Reach: SignaturePadProtocolValidator::validate(quandrel::SignaturePadRegionRequestFrame
// Reach: SignaturePadProtocolValidator::validate(quandrel::SignaturePadInputBatchFrame
// Any JSON text a peer sends as a signature-pad frame either fails with the
// reader's error or gives a frame that encodes and decodes back to an equal frame;
// the offer, the region request and the input batch then pass their validator or
// are refused with their own case, and nothing else is thrown. Every decoder sees
// every input, so a frame of one kind read as another is judged too.
#include "Platform/Json/Json.hpp"
#include "Core/SignaturePad/SignaturePadProtocol.hpp"

#include <cstdlib>
#include <type_traits>

namespace {

using namespace quandrel;

template <class Frame> void check(const platform::Json& json) {
    Frame frame;
    try {
        frame = Frame::fromJson(json);
    } catch (const platform::JsonReadError&) {
        return;
    }
    if constexpr (std::is_same_v<Frame, SignaturePadOfferFrame> ||
                  std::is_same_v<Frame, SignaturePadRegionRequestFrame> ||
                  std::is_same_v<Frame, SignaturePadInputBatchFrame>) {
        try {
            SignaturePadProtocolValidator::validate(frame);
        } catch (const SignaturePadProtocolError& error) {
            const auto expected = std::is_same_v<Frame, SignaturePadOfferFrame>
                                      ? SignaturePadProtocolError::Case::invalidOffer
                                  : std::is_same_v<Frame, SignaturePadRegionRequestFrame>
                                      ? SignaturePadProtocolError::Case::invalidRegionRequest
                                      : SignaturePadProtocolError::Case::invalidInputBatch;
            if (error.kind != expected) {
                std::abort();
            }
        }
    }
    const std::string text = platform::writeJson(frame.toJson());
    if (!(Frame::fromJson(platform::parseJsonObject(text)) == frame)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::Json json;
    try {
        json = platform::parseJsonObject(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const platform::JsonReadError&) {
        return 0;
    }
    check<SignaturePadOfferFrame>(json);
    check<SignaturePadRegionRequestFrame>(json);
    check<SignaturePadInputBatchFrame>(json);
    check<SignaturePadStateFrame>(json);
    check<SignaturePadStopFrame>(json);
    return 0;
}
