#include "Core/Clipboard/ClipboardPullTransfer+State.hpp"

#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quandrel {
namespace clipboard_pull_transfer_tests {
namespace {

using platform::Json;
using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

const ClipboardImageOperationOwner owner("request-1", "mac-host", "phone-client", "session-1", "connection-1",
                                         "clipboard-pull-1");
const std::string digest = FileTransferChunkValidator::sha256Hex(bytesOf("hello"));

ClipboardPullRequestFrame request(std::vector<std::string> formats = {"text/plain"}, std::int64_t maxBytes = 65'536,
                                  std::optional<std::string> known = std::nullopt) {
    return ClipboardPullRequestFrame(owner, "mac-host", std::move(formats), maxBytes, std::move(known));
}

ClipboardPullResponseFrame availableText(std::int64_t byteLength = 5) {
    return ClipboardPullResponseFrame(request(), true, "available", "text", digest, byteLength, "payload-1");
}

std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const ClipboardImageError& error) {
        EXPECT_EQ(error.reason(), "transfer_failed");
        return error.message;
    }
    return "";
}

TEST(ClipboardPullValidator, RequestRulesInOrder) {
    struct Case {
        std::function<void(ClipboardPullRequestFrame&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](auto&) {}, ""},
        {[](auto& r) { r.acceptedFormats = {"image/jpeg", "image/png"}; }, ""},
        {[](auto& r) { r.acceptedFormats = {"text/plain", "image/png", "image/jpeg"}; }, ""},
        {[](auto& r) { r.requesterDeviceID = "phone-client"; }, ""},
        {[](auto& r) { r.maxBytes = 1; }, ""},
        {[](auto& r) { r.maxBytes = 33'554'432; }, ""},
        {[](auto& r) { r.knownContentSha256 = std::string(64, 'A'); }, ""},
        {[](auto& r) {
             r.requesterDeviceID = "stranger";
             r.acceptedFormats.clear();
             r.maxBytes = 0;
         },
         "Clipboard pull requester must be one Workspace participant."},
        {[](auto& r) { r.acceptedFormats.clear(); }, "A Clipboard pull request must accept at least one format."},
        {[](auto& r) { r.acceptedFormats = {"text/plain", "text/plain"}; },
         "Clipboard pull accepted formats must be unique."},
        {[](auto& r) { r.acceptedFormats = {"text/html", "text/html"}; },
         "Clipboard pull accepted formats must be unique."},
        {[](auto& r) { r.acceptedFormats = {"text/plain", "text/html"}; },
         "Unsupported Clipboard pull format 'text/html'."},
        {[](auto& r) { r.acceptedFormats = {"image/jpeg"}; },
         "A Clipboard pull request accepting image/jpeg must also accept image/png."},
        {[](auto& r) { r.maxBytes = 0; }, "Clipboard pull max_bytes must be 1 to 32 MiB."},
        {[](auto& r) { r.maxBytes = -1; }, "Clipboard pull max_bytes must be 1 to 32 MiB."},
        {[](auto& r) { r.maxBytes = 33'554'433; }, "Clipboard pull max_bytes must be 1 to 32 MiB."},
        {[](auto& r) { r.knownContentSha256 = ""; }, "A 64-character SHA-256 hex value is required."},
        {[](auto& r) { r.knownContentSha256 = std::string(63, 'a'); }, "A 64-character SHA-256 hex value is required."},
        {[](auto& r) { r.knownContentSha256 = std::string(65, 'a'); }, "A 64-character SHA-256 hex value is required."},
        {[](auto& r) {
             r.knownContentSha256 = std::string(64, 'a');
             r.knownContentSha256->back() = 'g';
         },
         "A 64-character SHA-256 hex value is required."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto frame = request();
        cases[i].change(frame);
        EXPECT_EQ(failure([&] { ClipboardPullValidator::validate(frame); }), cases[i].message) << "case " << i;
    }
}

TEST(ClipboardPullValidator, ResponseRulesInOrder) {
    const auto unavailable = [](std::string reason) {
        return ClipboardPullResponseFrame(request(), false, std::move(reason));
    };
    const std::string noContent = "An unavailable Clipboard pull response must carry no content fields.";
    const std::string size = "A Clipboard pull 'text' response announced an impossible size.";
    struct Case {
        ClipboardPullResponseFrame frame;
        std::string message;
    };
    auto busyWithLength = unavailable("busy");
    busyWithLength.byteLength = 5;
    auto unchangedAvailable = availableText();
    unchangedAvailable.reason = "unchanged";
    auto upperKind = availableText();
    upperKind.contentKind = "Text";
    auto noChecksum = availableText();
    noChecksum.contentSha256.reset();
    auto shortChecksum = availableText();
    shortChecksum.contentSha256 = std::string(63, 'a');
    auto upperChecksum = availableText();
    upperChecksum.contentSha256 = std::string(64, 'F');
    auto emptyPayload = availableText();
    emptyPayload.payloadOperationID = "";
    auto nullLength = availableText();
    nullLength.byteLength.reset();
    auto image = availableText(33'554'432);
    image.contentKind = "image";
    auto bigImage = availableText(33'554'433);
    bigImage.contentKind = "image";
    const std::vector<Case> cases = {
        {unavailable("excluded"), ""},
        {unavailable("nope"), "Unsupported Clipboard pull reason 'nope'."},
        {unavailable("available"), noContent},
        {busyWithLength, noContent},
        {unchangedAvailable, "An available Clipboard pull response must report reason 'available'."},
        {upperKind, "Unsupported Clipboard pull content kind."},
        {noChecksum, "An available Clipboard pull response must announce a checksum."},
        {shortChecksum, "A 64-character SHA-256 hex value is required."},
        {upperChecksum, ""},
        {emptyPayload, "An available Clipboard pull response must name its payload operation."},
        {availableText(65'536), ""},
        {availableText(65'537), size},
        {availableText(0), size},
        {availableText(-1), size},
        {nullLength, size},
        {image, ""},
        {bigImage, "A Clipboard pull 'image' response announced an impossible size."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(failure([&] { ClipboardPullValidator::validate(cases[i].frame); }), cases[i].message)
            << "case " << i;
    }
}

TEST(ClipboardPullFrames, ResponseAlwaysWritesItsContentKeysAndNeverANullReasonCode) {
    const auto response = ClipboardPullResponseFrame(request(), false, "empty");
    EXPECT_EQ(response.operationID, "clipboard-pull-1");
    EXPECT_EQ(response.type, "workspace.clipboard.pull.response");
    const Json json = response.toJson();
    for (const char* key : {"content_kind", "content_sha256", "byte_length", "payload_operation_id"}) {
        ASSERT_TRUE(json.contains(key)) << key;
        EXPECT_TRUE(json[key].is_null()) << key;
    }
    EXPECT_FALSE(json.contains("reason_code"));
    EXPECT_EQ(ClipboardPullResponseFrame::fromJson(json), response);

    auto coded = availableText();
    coded.reasonCode = "limit";
    EXPECT_EQ(coded.toJson()["reason_code"], "limit");
    EXPECT_EQ(ClipboardPullResponseFrame::fromJson(coded.toJson()), coded);

    EXPECT_FALSE(request().toJson().contains("known_content_sha256"));
    EXPECT_TRUE(ClipboardPullContract::isSupportedReason("busy"));
    EXPECT_FALSE(ClipboardPullContract::isSupportedReason("Busy"));
    EXPECT_TRUE(ClipboardPullContract::isSupportedFormat("image/jpeg"));
    EXPECT_FALSE(ClipboardPullContract::isSupportedFormat("image/gif"));
}

class ClipboardPullAwait : public ::testing::Test {
protected:
    TimePoint start = TimePoint(std::chrono::seconds(1'000'000));
    ClipboardPullAwaitState state;

    void SetUp() override { state.beginRequest("clipboard-pull-1", "connection-1", start, 15); }
    // Accepts the available answer at `start`: the payload is due by start + 10 s.
    void answered() { ASSERT_TRUE(state.acceptResponse(availableText(), start)); }
    bool awaited(std::string_view sha, TimePoint now, std::string_view operation = "payload-1",
                 std::string_view connection = "connection-1", std::string_view kind = "text") {
        return state.isAwaitedPayload(operation, connection, kind, sha, now);
    }
};

TEST_F(ClipboardPullAwait, AResponseAtTheDeadlineIsInTime) {
    EXPECT_TRUE(state.isCurrentResponse(availableText(), start + 15s));
    EXPECT_FALSE(state.expireIfNeeded(start + 15s));
    EXPECT_TRUE(state.isWaiting());
    EXPECT_FALSE(state.isCurrentResponse(availableText(), start + 15s + 1ms));
    EXPECT_FALSE(state.isWaiting());
}

TEST_F(ClipboardPullAwait, ForeignResponsesLeaveTheWait) {
    auto otherConnection = availableText();
    otherConnection.connectionInstanceID = "connection-2";
    auto otherOperation = availableText();
    otherOperation.operationID = "clipboard-pull-2";
    for (const auto& frame : {otherConnection, otherOperation}) {
        EXPECT_FALSE(state.isCurrentResponse(frame, start));
        EXPECT_FALSE(state.acceptResponse(frame, start));
        EXPECT_TRUE(state.isWaiting());
        EXPECT_FALSE(state.isExpectingPayload());
    }
}

TEST_F(ClipboardPullAwait, AnUnavailableAnswerEndsTheWait) {
    EXPECT_FALSE(state.acceptResponse(ClipboardPullResponseFrame(request(), false, "busy"), start));
    EXPECT_FALSE(state.isWaiting());
}

TEST_F(ClipboardPullAwait, AcceptedAnswerAwaitsItsPayloadForTenSeconds) {
    answered();
    EXPECT_TRUE(state.isExpectingPayload());
    EXPECT_FALSE(state.isCurrentResponse(availableText(), start)); // a second answer
    EXPECT_EQ(state.deadline(), start + 10s);

    // Unrelated offers leave the wait untouched.
    EXPECT_FALSE(awaited(digest, start, "payload-2"));
    EXPECT_FALSE(awaited(digest, start, "payload-1", "connection-2"));
    EXPECT_FALSE(awaited(digest, start, "payload-1", "connection-1", "image"));
    EXPECT_FALSE(awaited(std::string(64, '0'), start));
    EXPECT_TRUE(state.isExpectingPayload());

    EXPECT_FALSE(state.expireIfNeeded(start + 10s));
    std::string upper = digest;
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(awaited(upper, start + 10s));
    EXPECT_FALSE(state.isWaiting());
}

TEST_F(ClipboardPullAwait, ALatePayloadEndsTheWaitAndANewRequestForgetsTheOld) {
    answered();
    EXPECT_FALSE(awaited(digest, start + 10s + 1ms));
    EXPECT_FALSE(state.isWaiting());

    state.beginRequest("clipboard-pull-1", "connection-1", start, 15);
    answered();
    state.beginRequest("clipboard-pull-2", "connection-1", start, 15);
    EXPECT_FALSE(state.isExpectingPayload());
    EXPECT_TRUE(state.expireIfNeeded(start + 16s));
    EXPECT_FALSE(state.expireIfNeeded(start + 17s)); // nothing left to expire
}

TEST(ClipboardPullServePolicy, AnswersText) {
    namespace P = ClipboardPullServePolicy;
    const auto reason = [](const ClipboardPullRequestFrame& r, std::string_view text) {
        const auto response = P::answerText(r, text, "payload-1");
        EXPECT_NO_THROW(ClipboardPullValidator::validate(response)) << response.reason;
        return response.reason;
    };
    EXPECT_EQ(reason(request({"image/png"}), ""), "unsupported_format");
    EXPECT_EQ(reason(request(), ""), "empty");
    EXPECT_EQ(reason(request({"text/plain"}, 33'554'432), std::string(65'537, 'x')), "too_large");
    EXPECT_EQ(reason(request({"text/plain"}, 100), std::string(101, 'x')), "too_large");
    EXPECT_EQ(reason(request({"text/plain"}, 33'554'432), std::string(65'536, 'x')), "available");
    std::string upper = digest;
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(reason(request({"text/plain"}, 100, upper), "hello"), "unchanged");

    const auto available = P::answerText(request(), "hello", "payload-9");
    EXPECT_TRUE(available.available);
    EXPECT_EQ(available.contentKind, "text");
    EXPECT_EQ(available.contentSha256, digest);
    EXPECT_EQ(available.byteLength, 5);
    EXPECT_EQ(available.payloadOperationID, "payload-9");
    EXPECT_FALSE(available.reasonCode);

    EXPECT_EQ(P::refusalBeforeRead(true, true, true), std::nullopt);
    for (const auto& flags : {std::array{false, true, true}, std::array{true, false, true}, std::array{true, true, false}}) {
        EXPECT_EQ(P::refusalBeforeRead(flags[0], flags[1], flags[2]), "not_permitted");
    }
}

TEST(ClipboardPullServeLimiter, GrantsSixInAnySixtySeconds) {
    ClipboardPullServeLimiter limiter(ClipboardPullServePolicy::maxServedPerWindow,
                                      ClipboardPullServePolicy::rateWindow);
    const TimePoint zero(std::chrono::seconds(5'000));
    const auto at = [&](double seconds) {
        return zero + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
    };
    for (int second = 0; second <= 5; ++second) {
        EXPECT_TRUE(limiter.tryAcquire(at(second))) << second;
    }
    EXPECT_FALSE(limiter.tryAcquire(at(10)));
    EXPECT_FALSE(limiter.tryAcquire(at(59.9)));
    EXPECT_TRUE(limiter.tryAcquire(at(60)));
    EXPECT_FALSE(limiter.tryAcquire(at(60.5)));
    limiter.clear();
    EXPECT_TRUE(limiter.tryAcquire(at(60.5)));
}

} // namespace
} // namespace clipboard_pull_transfer_tests
} // namespace quandrel
