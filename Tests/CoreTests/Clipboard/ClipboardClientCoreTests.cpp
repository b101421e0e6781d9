#include "Platform/Json/Json.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/Clipboard/ClipboardContractSmoke.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quandrel {
namespace clipboard_client_core_tests {
namespace {

using Error = ClipboardClientError;
namespace Core = ClipboardClientCore;

ClipboardOffer offerOf(std::string_view text) {
    const Bytes bytes = bytesOf(text);
    ClipboardOffer offer;
    offer.type = "clipboard.offer";
    offer.sessionId = "session-1";
    offer.clipboardId = "clipboard-1";
    offer.format = "text/plain";
    offer.byteLength = static_cast<std::int64_t>(bytes.size());
    offer.sha256 = FileTransferChunkValidator::sha256Hex(bytes);
    offer.payloadBase64 = platform::base64Encode(bytes);
    offer.userActionRequired = true;
    offer.timestampNs = 10;
    return offer;
}

ClipboardRequest requestOf(std::vector<std::string> formats) {
    ClipboardRequest request;
    request.type = "clipboard.request";
    request.sessionId = "session-1";
    request.clipboardId = "clipboard-1";
    request.requestId = "request-1";
    request.acceptedFormats = std::move(formats);
    request.userActionRequired = true;
    request.timestampNs = 20;
    return request;
}

std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

std::optional<Error> failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

TEST(ClipboardClientCore, OfferRulesInOrder) {
    // "e" with a combining acute accent: one character of two scalars and three bytes.
    const std::string accented = "e\xCC\x81";
    struct Case {
        std::function<void(ClipboardOffer&)> change;
        std::optional<Error> error;
    };
    const std::vector<Case> cases = {
        {[](auto&) {}, std::nullopt},
        {[](auto& o) { o.sha256 = platform::uppercased(o.sha256); }, std::nullopt},
        {[&](auto& o) { o.previewText = repeated(accented, 80); }, std::nullopt},
        {[&](auto& o) { o.previewText = repeated(accented, 81); }, Error::previewTooLong(81)},
        {[&](auto& o) { o.previewText = repeated("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 81); }, Error::previewTooLong(81)},
        {[](auto& o) { o.type = "clipboard.request"; o.sessionId = ""; }, Error::unsupportedType("clipboard.request")},
        {[](auto& o) { o.sessionId = "   "; }, Error::missingField("session_id")},
        {[](auto& o) { o.clipboardId = "\n"; }, Error::missingField("clipboard_id")},
        {[](auto& o) { o.format = "text/html"; }, Error::unsupportedFormat("text/html")},
        {[](auto& o) { o.byteLength = 65'537; }, Error::invalidByteLength(65'537)},
        {[](auto& o) { o.byteLength = -1; }, Error::invalidByteLength(-1)},
        {[](auto& o) { o.byteLength = 0; }, Error::payloadLengthMismatch(0, 5)},
        {[](auto& o) { o.sha256.back() = 'g'; }, Error::invalidSha256(std::string(63, 'x'))},
        {[](auto& o) { o.payloadBase64 = "    "; }, Error::invalidPayloadBase64()},
        {[](auto& o) { o.payloadBase64 += "\n"; }, Error::invalidPayloadBase64()},
        {[](auto& o) { o.sha256 = std::string(64, 'a'); }, Error::sha256Mismatch()},
        {[](auto& o) { o.userActionRequired = false; }, Error::userActionRequired()},
        {[](auto& o) { o.timestampNs = -1; }, Error::invalidTimestamp(-1)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto offer = offerOf("hello");
        cases[i].change(offer);
        const auto error = failure([&] { Core::validate(offer); });
        if (cases[i].error && cases[i].error->kind == Error::Case::invalidSha256) {
            ASSERT_TRUE(error) << "case " << i;
            EXPECT_EQ(*error, Error::invalidSha256(offer.sha256)) << "case " << i;
            continue;
        }
        EXPECT_EQ(error, cases[i].error) << "case " << i << ": " << (error ? error->what() : "passed");
    }
}

TEST(ClipboardClientCore, ErrorTextsNameTheirValues) {
    EXPECT_STREQ(Error::invalidByteLength(65'537).what(), "byte_length must be 0...65536, got 65537.");
    EXPECT_STREQ(Error::invalidSha256("abc").what(), "sha256 must be 64 hex characters, got abc.");
    EXPECT_STREQ(Error::payloadLengthMismatch(0, 5).what(),
                 "byte_length must match decoded payload size: expected 0, got 5.");
    EXPECT_STREQ(Error::previewTooLong(81).what(), "preview_text must be at most 80 characters, got 81.");
    EXPECT_STREQ(Error::unsupportedAcceptedFormats({"text/plain", "text/html"}).what(),
                 "accepted_formats contains unsupported values: text/plain, text/html.");
    EXPECT_STREQ(Error::missingField("request_id").what(), "request_id must not be empty.");
    EXPECT_STREQ(Error::invalidTimestamp(-1).what(), "timestamp_ns must be non-negative, got -1.");
}

TEST(ClipboardClientCore, RequestRulesInOrder) {
    struct Case {
        std::vector<std::string> formats;
        std::optional<Error> error;
    };
    const std::vector<Case> cases = {
        {{"text/plain"}, std::nullopt},
        {{}, Error::emptyAcceptedFormats()},
        {{"text/plain", "text/plain"}, Error::duplicateAcceptedFormats()},
        {{"text/plain", "image/png"}, Error::unsupportedAcceptedFormats({"text/plain", "image/png"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure([&] { Core::validate(requestOf(c.formats)); }), c.error) << c.formats.size();
    }
    auto request = requestOf({"text/plain"});
    request.requestId = " ";
    EXPECT_EQ(failure([&] { Core::validate(request); }), Error::missingField("request_id"));
    request = requestOf({"text/plain"});
    request.userActionRequired = false;
    EXPECT_EQ(failure([&] { Core::validate(request); }), Error::userActionRequired());
}

TEST(ClipboardClientCore, PayloadTextNeedsUtf8) {
    EXPECT_EQ(Core::payloadText(offerOf("hello")), "hello");
    auto binary = offerOf("\xFF\xFE");
    EXPECT_EQ(failure([&] { Core::validate(binary); }), std::nullopt);
    EXPECT_EQ(failure([&] { Core::payloadText(binary); }), Error::invalidPayloadText());
}

TEST(ClipboardClientCore, PreviewCutsAtOneHundredSixtyScalars) {
    const std::string exact = repeated("\xC3\xA9", 160);
    EXPECT_EQ(Core::preview(exact), exact);
    const std::string longer = repeated("\xC3\xA9", 161);
    EXPECT_EQ(Core::preview(longer), repeated("\xC3\xA9", 159) + "\xE2\x80\xA6");
    EXPECT_EQ(Core::previewCodePointCount(Core::preview(longer)), 160u);
}

TEST(ClipboardClientCore, UserActionRequest) {
    const auto request = Core::makeUserActionRequest(offerOf("hello"), "request-7", 99);
    EXPECT_EQ(request.type, "clipboard.request");
    EXPECT_EQ(request.sessionId, "session-1");
    EXPECT_EQ(request.clipboardId, "clipboard-1");
    EXPECT_EQ(request.requestId, "request-7");
    EXPECT_EQ(request.acceptedFormats, std::vector<std::string>{"text/plain"});
    EXPECT_TRUE(request.userActionRequired);
    EXPECT_EQ(request.timestampNs, 99);
    EXPECT_EQ(failure([] { Core::makeUserActionRequest(offerOf("hello"), "", 1); }), Error::missingField("request_id"));
    EXPECT_EQ(failure([] { Core::makeUserActionRequest(offerOf("hello"), "r", -1); }), Error::invalidTimestamp(-1));
}

TEST(ClipboardClientCore, ParsingPassesReadErrorsOnAndValidates) {
    EXPECT_THROW(Core::parseOffer(bytesOf("{\"type\":\"clipboard.offer\"}")), platform::JsonReadError);
    auto offer = offerOf("hello");
    offer.timestampNs = -5;
    EXPECT_EQ(failure([&] { Core::parseOffer(bytesOf(platform::writeJson(offer.toJson()))); }),
              Error::invalidTimestamp(-5));
    EXPECT_EQ(Core::parseOffer(bytesOf(platform::writeJson(offerOf("hi").toJson()))), offerOf("hi"));
}

TEST(ClipboardClientSelfChecks, BuiltInExamplesPass) {
    const auto contract = ClipboardContractSmoke::run();
    EXPECT_EQ(contract.payloadText, "hello clipboard from windows");
    EXPECT_EQ(contract.offer.byteLength, 28);
    EXPECT_EQ(contract.generatedRequest, contract.request);
    EXPECT_EQ(contract.request.timestampNs, 1'234'567'990);

    const auto artifact = WindowsClipboardOfferArtifactSmoke::run();
    EXPECT_EQ(artifact.payloadText, "hello clipboard from windows cli");
    EXPECT_EQ(artifact.offer.byteLength, 32);
    EXPECT_EQ(artifact.state.phase, ClipboardClientPhase::offerReceived);
    EXPECT_EQ(artifact.state.payloadPreview, "hello clipboard from windows cli");
    EXPECT_EQ(toString(artifact.state.phase), "offer_received");
}

TEST(ClipboardClientSelfChecks, ContractCheckRefusesARequestItWouldNotBuild) {
    const Bytes offer = bytesOf(platform::writeJson(offerOf("hello").toJson()));
    auto other = requestOf({"text/plain"});
    other.clipboardId = "clipboard-2";
    EXPECT_EQ(failure([&] { ClipboardContractSmoke::run(offer, bytesOf(platform::writeJson(other.toJson()))); }),
              Error::generatedRequestMismatch());
}

TEST(ClientShellViewModel, RecordsAClipboardOfferOrStaysAsItWas) {
    ClientShellViewModel model(ClientIdentity{ClientPlatform::macOS, "d", "n", "0.1", {}});
    EXPECT_EQ(model.snapshot().clipboard, ClipboardClientState::idle());

    EXPECT_EQ(failure([&] { model.recordClipboardOffer(offerOf("\xFF")); }), Error::invalidPayloadText());
    EXPECT_EQ(model.snapshot().clipboard, ClipboardClientState::idle());

    auto withPreview = offerOf("hello");
    withPreview.previewText = "hi";
    EXPECT_EQ(model.recordClipboardOffer(withPreview).payloadPreview, "hi");
    const auto state = model.recordClipboardOffer(offerOf("plain"));
    EXPECT_EQ(state.payloadPreview, "plain");
    EXPECT_EQ(state.offer, offerOf("plain"));
    EXPECT_FALSE(state.request);
    EXPECT_EQ(model.snapshot().clipboard, state);
}

} // namespace
} // namespace clipboard_client_core_tests
} // namespace quandrel
