#include "Platform/Json/Json.hpp"
#include "Core/Clipboard/ClipboardImageTransfer+Operations.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace quandrel {
namespace clipboard_image_transfer_tests {
namespace {

namespace C = ClipboardImageContract;
using platform::Json;

const ClipboardImageOperationOwner owner("request-1", "mac-host", "phone-client", "session-1", "connection-1",
                                         "image-1");

std::string upper(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

Bytes patterned(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 31 + i / 251) & 0xFF);
    }
    return bytes;
}

ClipboardImagePreview thumbnail() {
    const Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return ClipboardImagePreview(std::string(C::pngFormat), static_cast<std::int64_t>(png.size()),
                                 FileTransferChunkValidator::sha256Hex(png), platform::base64Encode(png), 16, 9);
}

ClipboardImageSendOperation sendOf(const Bytes& image) {
    return ClipboardImageSendOperation(owner, "mac-host", image, std::string(C::pngFormat), 640, 480, thumbnail());
}

// The message of the ClipboardImageError a call throws, or "" when it throws nothing.
std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const ClipboardImageError& error) {
        return error.message;
    }
    return "";
}

TEST(ClipboardImageContract, FormatsAndErrorReasons) {
    EXPECT_TRUE(C::isSupportedFormat("image/jpeg"));
    EXPECT_TRUE(C::isSupportedFormat("image/png"));
    EXPECT_FALSE(C::isSupportedFormat("image/gif"));
    EXPECT_FALSE(C::canDecode("image/jpeg"));
    EXPECT_TRUE(C::canDecode("image/png"));
    EXPECT_FALSE(C::canDecode("IMAGE/PNG"));
    EXPECT_EQ(C::maxChunks * C::maxChunkBytes, C::maxImageBytes);
    EXPECT_EQ(ClipboardImageError::malformed("x").reason(), "transfer_failed");
    EXPECT_EQ(ClipboardImageError::refused("busy", "x").reason(), "busy");
}

TEST(ClipboardImageFrames, ConstructorsFillTheEnvelopeAndDescribeTheBytes) {
    const Bytes one{0x42};
    const ClipboardImageOfferFrame offer(owner, "mac-host", "image/png", one, 1, 1, thumbnail());
    EXPECT_EQ(offer.type, C::offerType);
    EXPECT_EQ(offer.protocolVersion, "0.1");
    EXPECT_EQ(offer.byteLength, 1);
    EXPECT_EQ(offer.sha256, FileTransferChunkValidator::sha256Hex(one));
    EXPECT_EQ(ClipboardImageOperationOwner(offer), owner);

    const ClipboardImageChunkFrame chunk(owner, 0, 0, 1, patterned(65'536));
    EXPECT_EQ(chunk.length, 65'536);
    EXPECT_EQ(chunk.payloadBase64.size(), 87'384u);

    struct Case {
        std::int64_t sent, total, storedSent;
        double percent;
    };
    for (const auto& c : {Case{70'000, 65'536, 65'536, 100.0}, Case{-5, 65'536, 0, 0.0}, Case{10, 0, 0, 100.0},
                          Case{1, 4, 1, 25.0}}) {
        const ClipboardImageProgressFrame progress(owner, c.sent, c.total);
        EXPECT_EQ(progress.bytesSent, c.storedSent) << c.sent << "/" << c.total;
        EXPECT_EQ(progress.percent, c.percent) << c.sent << "/" << c.total;
    }
}

TEST(ClipboardImageFrames, ReasonCodeIsLeftOutWhenAbsentAndReadFromNull) {
    const ClipboardImageDecisionFrame decision(owner, true, "accepted", "Yes.");
    Json json = decision.toJson();
    EXPECT_FALSE(json.contains("reason_code"));
    json["reason_code"] = nullptr;
    EXPECT_EQ(ClipboardImageDecisionFrame::fromJson(json), decision);

    Json offer = ClipboardImageOfferFrame(owner, "mac-host", "image/png", Bytes{1}, 1, 1, thumbnail()).toJson();
    offer["preview"].erase("pixel_height");
    EXPECT_THROW(ClipboardImageOfferFrame::fromJson(offer), platform::JsonReadError);
}

TEST(ClipboardImageValidator, OfferAndPreviewRulesInOrder) {
    const auto base = ClipboardImageOfferFrame(owner, "mac-host", "image/png", Bytes{1, 2, 3}, 640, 480, thumbnail());
    struct Case {
        std::function<void(ClipboardImageOfferFrame&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](auto&) {}, ""},
        {[](auto& o) { o.format = "image/jpeg"; }, ""},
        {[](auto& o) { o.sha256 = upper(o.sha256); }, ""},
        {[](auto& o) { o.senderDeviceID = "stranger"; o.format = "x"; },
         "Image Clipboard sender must be one Workspace participant."},
        {[](auto& o) { o.senderDeviceID = "phone-client"; o.format = "image/gif"; },
         "Unsupported image Clipboard format 'image/gif'."},
        {[](auto& o) { o.byteLength = 0; }, "An image Clipboard offer must carry 1 to 32 MiB."},
        {[](auto& o) { o.byteLength = 33'554'433; }, "An image Clipboard offer must carry 1 to 32 MiB."},
        {[](auto& o) { o.sha256.pop_back(); }, "A 64-character SHA-256 hex value is required."},
        {[](auto& o) { o.pixelWidth = 65'536; }, "Pixel dimension must be 1 to 65535."},
        {[](auto& o) { o.pixelHeight = 0; }, "Pixel dimension must be 1 to 65535."},
        {[](auto& o) { o.preview.format = "image/jpeg"; }, "The image Clipboard preview thumbnail must be image/png."},
        {[](auto& o) { o.preview.byteLength = 65'537; }, "An image Clipboard preview must carry 1 to 64 KiB."},
        {[](auto& o) { o.preview.pixelWidth = 129; }, "Pixel dimension must be 1 to 128."},
        {[](auto& o) { o.preview.pixelHeight = 0; }, "Pixel dimension must be 1 to 128."},
        {[](auto& o) { o.preview.payloadBase64 += " "; }, "Inline payload is not valid base64."},
        {[](auto& o) { o.preview.byteLength = 7; }, "Inline payload byte length does not match decoded content."},
        {[](auto& o) { o.preview.sha256 = std::string(64, 'g'); }, "A 64-character SHA-256 hex value is required."},
        {[](auto& o) { o.preview.sha256 = std::string(64, 'a'); },
         "Inline payload checksum does not match decoded content."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto offer = base;
        cases[i].change(offer);
        EXPECT_EQ(failure([&] { ClipboardImageValidator::validate(offer); }), cases[i].message) << "case " << i;
    }
}

TEST(ClipboardImageValidator, ChunkRulesInOrderWithoutOverflow) {
    const Bytes payload = patterned(100);
    const ClipboardImageChunkFrame base(owner, 1, 65'536, 2, payload);
    struct Case {
        std::function<void(ClipboardImageChunkFrame&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](auto&) {}, ""},
        {[](auto& c) { c.sha256 = upper(c.sha256); }, ""},
        {[](auto& c) { c.chunkIndex = -1; }, "Image Clipboard chunk index is out of range."},
        {[](auto& c) { c.chunkIndex = 2; }, "Image Clipboard chunk index is out of range."},
        {[](auto& c) { c.totalChunks = 513; c.chunkIndex = 0; }, "Image Clipboard chunk index is out of range."},
        {[](auto& c) { c.length = 65'537; }, "An image Clipboard chunk must carry 1 to 64 KiB."},
        {[](auto& c) { c.offset = -1; }, "Image Clipboard chunk offset is out of range."},
        {[](auto& c) { c.offset = std::numeric_limits<std::int64_t>::max() - 10; },
         "Image Clipboard chunk offset is out of range."},
        {[](auto& c) { c.offset = 33'554'432 - 99; }, "Image Clipboard chunk offset is out of range."},
        {[](auto& c) { c.offset = 33'554'432 - 100; }, ""},
        {[](auto& c) { c.payloadBase64 += "\n"; }, "Inline payload is not valid base64."},
        {[](auto& c) { c.length = 99; }, "Inline payload byte length does not match decoded content."},
        // Only once base64 and length passed does the digest's form count.
        {[](auto& c) { c.sha256.pop_back(); }, "A 64-character SHA-256 hex value is required."},
        {[](auto& c) { c.sha256 = std::string(64, '0'); }, "Inline payload checksum does not match decoded content."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto chunk = base;
        cases[i].change(chunk);
        EXPECT_EQ(failure([&] { ClipboardImageValidator::validate(chunk); }), cases[i].message) << "case " << i;
    }
    EXPECT_EQ(ClipboardImageValidator::validate(base), payload);
}

TEST(ClipboardImageValidator, DecisionStateProgressAndCancelRules) {
    const auto decision = [](bool accepted, std::string reason, std::string message) {
        return failure([&] {
            ClipboardImageValidator::validate(ClipboardImageDecisionFrame(owner, accepted, reason, message));
        });
    };
    EXPECT_EQ(decision(true, "accepted", "Yes."), "");
    EXPECT_EQ(decision(false, "busy", "Busy."), "");
    EXPECT_EQ(decision(false, "accepted", "x"), "Image Clipboard decision reason must agree with accepted.");
    EXPECT_EQ(decision(true, "declined", "x"), "Image Clipboard decision reason must agree with accepted.");
    EXPECT_EQ(decision(true, "nope", " \n "), "An image Clipboard decision must carry a message.");
    EXPECT_EQ(decision(true, "nope", "x"), "Unsupported image Clipboard decision reason 'nope'.");

    const auto state = [](std::string state, std::string reason) {
        return failure([&] {
            ClipboardImageValidator::validate(ClipboardImageStateFrame(owner, state, reason, "Message."));
        });
    };
    EXPECT_EQ(state("applied", "applied"), "");
    EXPECT_EQ(state("declined", "declined"), "");
    for (const char* reason :
         {"checksum_mismatch", "decode_failed", "transfer_failed", "cancelled", "unsupported_format", "too_large"}) {
        EXPECT_EQ(state("failed", reason), "") << reason;
    }
    EXPECT_EQ(state("failed", "busy"), "Image Clipboard state 'failed' cannot report reason 'busy'.");
    EXPECT_EQ(state("applied", "declined"), "Image Clipboard state 'applied' cannot report reason 'declined'.");
    EXPECT_EQ(state("done", "applied"), "Unsupported image Clipboard state 'done'.");
    EXPECT_EQ(failure([] { ClipboardImageValidator::validate(ClipboardImageStateFrame(owner, "x", "y", "\t")); }),
              "An image Clipboard state must carry a message.");

    const auto progress = [](std::int64_t sent, std::int64_t total, double percent) {
        ClipboardImageProgressFrame frame(owner, 0, 1);
        frame.bytesSent = sent;
        frame.totalBytes = total;
        frame.percent = percent;
        return failure([&] { ClipboardImageValidator::validate(frame); });
    };
    const std::string outOfRange = "Image Clipboard progress is out of range.";
    EXPECT_EQ(progress(10, 10, 100.0), "");
    EXPECT_EQ(progress(10, 10, 100.5), outOfRange);
    EXPECT_EQ(progress(11, 10, 100.0), outOfRange);
    EXPECT_EQ(progress(0, 0, 0.0), outOfRange);
    EXPECT_EQ(progress(5, 10, std::numeric_limits<double>::quiet_NaN()), outOfRange);

    EXPECT_EQ(failure([] { ClipboardImageValidator::validate(ClipboardImageCancelFrame(owner, " \r\n")); }),
              "An image Clipboard cancel must carry a reason.");
    EXPECT_EQ(failure([] { ClipboardImageValidator::validate(ClipboardImageCancelFrame(owner, "cancelled")); }), "");
}

TEST(ClipboardImageSendOperation, ChunksTheImageAtItsLimits) {
    const auto full = sendOf(patterned(33'554'432));
    EXPECT_EQ(full.totalChunks(), 512);
    const auto frames = full.chunks();
    ASSERT_EQ(frames.size(), 512u);
    EXPECT_EQ(frames.back().length, 65'536);
    EXPECT_EQ(frames.back().offset, 511 * 65'536);
    EXPECT_EQ(frames.back().chunkIndex, 511);

    try {
        sendOf(patterned(33'554'433));
        ADD_FAILURE() << "33,554,433 bytes accepted";
    } catch (const ClipboardImageError& error) {
        EXPECT_EQ(error, ClipboardImageError::refused(
                             "too_large", "This image is 33554433 bytes; the Clipboard limit is 32 MB. Use Files instead."));
    }
    EXPECT_EQ(failure([] { sendOf({}); }), "This image is 0 bytes; the Clipboard limit is 32 MB. Use Files instead.");
    try {
        ClipboardImageSendOperation(owner, "mac-host", Bytes{1}, "image/gif", 1, 1, thumbnail());
        ADD_FAILURE() << "gif accepted";
    } catch (const ClipboardImageError& error) {
        EXPECT_EQ(error, ClipboardImageError::refused("unsupported_format", "Image Clipboard does not carry 'image/gif'."));
    }
    EXPECT_EQ(failure([] { ClipboardImageSendOperation(owner, "stranger", Bytes{1}, "image/png", 1, 1, thumbnail()); }),
              "Image Clipboard sender must be one Workspace participant.");

    const Bytes image = patterned(65'537);
    const auto send = sendOf(image);
    const auto two = send.chunks();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].offset, 0);
    EXPECT_EQ(two[0].length, 65'536);
    EXPECT_EQ(two[1].offset, 65'536);
    EXPECT_EQ(two[1].length, 1);
    EXPECT_EQ(two[1], send.chunk(1));
    EXPECT_EQ(ClipboardImageValidator::validate(two[1]), Bytes{image.back()});
    EXPECT_EQ(send.progress(65'537).percent, 100.0);
    EXPECT_EQ(send.cancel("cancelled").type, C::cancelType);
}

class ClipboardImageReceive : public ::testing::Test {
protected:
    Bytes image = patterned(65'537);
    ClipboardImageSendOperation send = sendOf(image);
    std::vector<ClipboardImageChunkFrame> chunks = send.chunks();
    ClipboardImageReceiveOperation receive{send.offer()};

    std::string receiveFailure(const ClipboardImageChunkFrame& chunk) {
        return failure([&] { receive.receive(chunk); });
    }
};

TEST_F(ClipboardImageReceive, TakesInOrderChunksAndVerifies) {
    EXPECT_EQ(receive.decide(true, "accepted", "Accepted.").reason, "accepted");
    receive.receive(chunks[0]);
    EXPECT_FALSE(receive.isComplete());
    receive.receive(chunks[1]);
    EXPECT_TRUE(receive.isComplete());
    EXPECT_EQ(receive.verify(), image);
    const auto state = receive.state("applied", "applied", "Applied.");
    EXPECT_EQ(ClipboardImageOperationOwner(state), owner);
    EXPECT_TRUE(receive.isTerminated());
}

TEST_F(ClipboardImageReceive, RefusesChunksOutsideTheOperationWithoutChange) {
    EXPECT_EQ(receiveFailure(chunks[0]), "Image Clipboard chunks arrived before the user accepted the offer.");
    EXPECT_FALSE(receive.isAccepted());

    receive.decide(true, "accepted", "Accepted.");
    auto foreign = chunks[0];
    foreign.connectionInstanceID = "connection-2";
    EXPECT_EQ(receiveFailure(foreign), "Image Clipboard chunk belongs to another operation.");

    receive.receive(chunks[0]);
    EXPECT_EQ(receiveFailure(chunks[0]), "Image Clipboard chunks arrived out of order.");
    EXPECT_EQ(receive.receivedBytes(), 65'536);

    // Right index and offset, but one chunk more in all than the offer implies.
    auto tooMany = ClipboardImageChunkFrame(owner, 1, 65'536, 3, Bytes{image.back()});
    EXPECT_EQ(receiveFailure(tooMany), "Image Clipboard chunks arrived out of order.");
    // In order, but longer than what is left of the offered length.
    auto tooLong = ClipboardImageChunkFrame(owner, 1, 65'536, 2, Bytes{1, 2});
    EXPECT_EQ(receiveFailure(tooLong), "Image Clipboard chunks exceed the offered image length.");
    auto badDigest = chunks[1];
    badDigest.sha256 = std::string(64, '0');
    EXPECT_EQ(receiveFailure(badDigest), "Inline payload checksum does not match decoded content.");
    EXPECT_EQ(receive.receivedBytes(), 65'536);
    EXPECT_EQ(receive.nextChunkIndex(), 1);
    EXPECT_EQ(failure([&] { receive.verify(); }), "The image Clipboard transfer is incomplete.");
    EXPECT_FALSE(receive.isTerminated());
}

TEST_F(ClipboardImageReceive, DeclineEndsTheOperation) {
    const auto decision = receive.decide(false, "declined", "No.");
    EXPECT_FALSE(decision.accepted);
    EXPECT_EQ(receiveFailure(chunks[0]), "This image Clipboard operation already ended.");
    // A later acceptance never revives it.
    receive.decide(true, "accepted", "Yes.");
    EXPECT_EQ(receiveFailure(chunks[0]), "This image Clipboard operation already ended.");
    EXPECT_EQ(failure([&] { receive.decide(true, "declined", "x"); }),
              "Image Clipboard decision reason must agree with accepted.");
}

TEST(ClipboardImageReceiveOperation, ChecksumMismatchEndsTheOperationAndDropsTheBytes) {
    const Bytes image = patterned(10);
    ClipboardImageOfferFrame offer(owner, "phone-client", "image/png", image, 1, 1, thumbnail());
    offer.sha256 = FileTransferChunkValidator::sha256Hex(Bytes{1}); // the peer announced another image
    ClipboardImageReceiveOperation receive(offer);
    receive.decide(true, "accepted", "Yes.");
    const ClipboardImageChunkFrame chunk(owner, 0, 0, 1, image);
    receive.receive(chunk);
    try {
        receive.verify();
        ADD_FAILURE() << "mismatch verified";
    } catch (const ClipboardImageError& error) {
        EXPECT_EQ(error, ClipboardImageError::refused("checksum_mismatch",
                                                      "The reassembled image did not match the offered checksum."));
    }
    EXPECT_TRUE(receive.isTerminated());
    EXPECT_EQ(receive.receivedBytes(), 0);
    EXPECT_EQ(failure([&] { receive.receive(chunk); }), "This image Clipboard operation already ended.");
}

TEST(ClipboardImageReceiveOperation, RefusesABadOfferAndEndsOnAnyState) {
    auto offer = ClipboardImageOfferFrame(owner, "mac-host", "image/png", Bytes{1}, 1, 1, thumbnail());
    offer.byteLength = 33'554'433;
    EXPECT_EQ(failure([&] { ClipboardImageReceiveOperation{offer}; }), "An image Clipboard offer must carry 1 to 32 MiB.");

    ClipboardImageReceiveOperation receive(ClipboardImageOfferFrame(owner, "mac-host", "image/png", Bytes{1}, 1, 1,
                                                                    thumbnail()));
    EXPECT_EQ(failure([&] { receive.state("failed", "busy", "Busy."); }),
              "Image Clipboard state 'failed' cannot report reason 'busy'.");
    EXPECT_TRUE(receive.isTerminated());
}

TEST(ClipboardImageWriteAwaiter, ResumesTheOneWaiterExactlyOnce) {
    {
        ClipboardImageWriteAwaiter awaiter;
        awaiter.complete();
        int resumed = 0;
        std::exception_ptr outcome = std::make_exception_ptr(1);
        EXPECT_FALSE(awaiter.registerWaiter([&](std::exception_ptr error) {
            ++resumed;
            outcome = error;
        }));
        EXPECT_EQ(resumed, 1);
        EXPECT_EQ(outcome, nullptr);
    }
    {
        ClipboardImageWriteAwaiter awaiter;
        int resumed = 0;
        std::exception_ptr outcome;
        EXPECT_TRUE(awaiter.registerWaiter([&](std::exception_ptr error) {
            ++resumed;
            outcome = error;
        }));
        EXPECT_EQ(resumed, 0);
        awaiter.cancel();
        awaiter.complete(); // the first outcome wins
        EXPECT_EQ(resumed, 1);
        EXPECT_THROW(std::rethrow_exception(outcome), platform::CancellationError);
    }
}

TEST(ClipboardImageWriteAwaiter, RefusesASecondWaiterAndKeepsTheFirst) {
    ClipboardImageWriteAwaiter awaiter;
    int first = 0;
    int second = 0;
    std::exception_ptr secondOutcome;
    EXPECT_TRUE(awaiter.registerWaiter([&](std::exception_ptr) { ++first; }));
    EXPECT_FALSE(awaiter.registerWaiter([&](std::exception_ptr error) {
        ++second;
        secondOutcome = error;
    }));
    EXPECT_EQ(second, 1);
    EXPECT_THROW(std::rethrow_exception(secondOutcome), ClipboardImageError);
    EXPECT_EQ(first, 0);
    awaiter.complete();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(ClipboardImageWriteAwaiter, AWaiterMayCallBackIntoTheAwaiter) {
    ClipboardImageWriteAwaiter awaiter;
    bool reentered = false;
    awaiter.registerWaiter([&](std::exception_ptr) {
        awaiter.complete(); // no lock is held while resuming
        reentered = true;
    });
    awaiter.complete();
    EXPECT_TRUE(reentered);
}

} // namespace
} // namespace clipboard_image_transfer_tests
} // namespace quandrel
