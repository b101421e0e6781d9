#include "WorkspaceTests/FeatureWireTestSupport.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Workspace/Features/FeatureWireContracts+ContentRules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace feature_content_rules_tests {
namespace {

using namespace quandrel;
namespace V = FeatureWireValidator;
using quandrel::testing::ownerFor;

namespace {

constexpr std::int64_t gib = 1'073'741'824;
const double notANumber = std::numeric_limits<double>::quiet_NaN();

std::string digestOf(std::string_view text) {
    return FileTransferChunkValidator::sha256Hex(bytesOf(text));
}

std::string upper(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// A row of a rule table: what to change in a passing frame, and the text it then
// fails with (nullptr: it still passes).
template <class Frame> struct Row {
    const char* name;
    std::function<void(Frame&)> change;
    const char* failure;
};

template <class Frame> void checkRows(const Frame& base, const std::vector<Row<Frame>>& rows) {
    for (const auto& row : rows) {
        Frame frame = base;
        row.change(frame);
        try {
            V::validateContent(frame);
            EXPECT_EQ(row.failure, nullptr) << row.name << " passed";
        } catch (const WorkspaceWireError& error) {
            ASSERT_NE(row.failure, nullptr) << row.name << ": " << error.what();
            EXPECT_EQ(error, WorkspaceWireError::malformed(row.failure)) << row.name;
        }
    }
}

FileTransferItem item(std::string name, std::int64_t size = 1) {
    return FileTransferItem{std::move(name), size, std::nullopt, digestOf("x"), std::nullopt};
}

// An offer as a peer may write it: the total and manifest recomputed for whatever items it holds.
void setItems(FileOfferFrame& offer, std::vector<FileTransferItem> items) {
    offer.items = std::move(items);
    offer.totalBytes = V::totalBytes(offer.items).value_or(-1);
    offer.manifestSha256 = V::manifestHash(offer.items);
}

std::string euros(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "\xE2\x82\xAC"; // three bytes in UTF-8
    }
    return out;
}

// Flags are two regional-indicator scalars each.
std::string flags(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    }
    return out;
}

ControlInputSample touch(std::uint64_t eventID, std::uint32_t contact = 1) {
    return ControlInputSample{eventID, contact, "touch", "moved", 0.5, 0.5, {}, {}, {}, 100};
}

} // namespace

TEST(FeatureContentRules, SafeFileNames) {
    const std::pair<std::string, bool> cases[] = {
        {"report.pdf", true},
        {" report.pdf ", true}, // judged trimmed; the name itself keeps its spaces
        {"\treport.pdf\n", true},
        {"", false},
        {"   ", false},
        {".", false},
        {"..", false},
        {" .. ", false},
        {"...", true},
        {".hidden", true},
        {"a/b", false},
        {"/", false},
        {"a\\b", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        // Measured as saved: the spaces are part of the name on disk.
        {" " + std::string(255, 'a') + " ", false},
        {" " + std::string(253, 'a') + " ", true},
        {"\xff\xfe.txt", false},  // not UTF-8
        {"a\xc3.txt", false},       // a sequence cut short
        {"caf\xc3\xa9.txt", true}, // "café.txt"
        {euros(85), true},  // 255 bytes
        {euros(86), false}, // 258 bytes
        // U+0000 separates the manifest's fields and ends the name for every path call.
        {std::string("a.txt\0.exe", 10), false},
        {std::string("\0", 1), false},
        {std::string("a.txt\0", 6), false},
    };
    for (const auto& [name, safe] : cases) {
        EXPECT_EQ(V::safeFileName(name), safe) << name.size() << " bytes: " << name;
    }
}

TEST(FeatureContentRules, DiskNamesShowWhatTheirBytesSay) {
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},
        {"caf\xc3\xa9 (2).txt", "caf\xc3\xa9 (2).txt"},
        // A right-to-left override would show "invoiceexe.jpg": the real suffix stays last.
        {"invoice\xe2\x80\xaegpj.exe", "invoice_gpj.exe"},
        {"line1\nline2.txt", "line1_line2.txt"},
        {"a\x01" "b\x1f" "c\x7f.txt", "a_b_c_.txt"},
        {"c1\xc2\x85.txt", "c1_.txt"},                               // NEL
        {"zero\xe2\x80\x8bwidth.txt", "zero_width.txt"},            // U+200B
        {"\xef\xbb\xbf" "bom.txt", "_bom.txt"},                     // U+FEFF
        {"iso\xe2\x81\xa6late\xe2\x81\xa9.txt", "iso_late_.txt"}, // U+2066, U+2069
        {"tag\xf3\xa0\x80\x81.txt", "tag_.txt"},                   // U+E0001
        {"soft\xc2\xadhyphen.txt", "soft_hyphen.txt"},               // U+00AD
    };
    for (const auto& [name, saved] : cases) {
        EXPECT_EQ(V::diskFileName(name), saved) << name;
        EXPECT_TRUE(V::safeFileName(name)) << name;
    }
}

TEST(FeatureContentRules, NamesWithZeroBytesCannotShareAManifestWithOtherItems) {
    // Without the zero-byte rule these two different lists hash alike.
    using namespace std::string_literals;
    const FileTransferItem forged{"a\0"s + "1\0\0"s + digestOf("x") + "\nb", 1, std::nullopt, digestOf("x"),
                                  std::nullopt};
    ASSERT_EQ(V::manifestHash({forged}), V::manifestHash({item("a"), item("b")}));
    FileOfferFrame offer(ownerFor(), "phone-client", {item("a")});
    setItems(offer, {forged});
    EXPECT_THROW(V::validateContent(offer), WorkspaceWireError);
}

TEST(FeatureContentRules, FileOfferRule) {
    const FileOfferFrame base(ownerFor(), "phone-client", {item("a.txt", 3)});
    const char* fail = "File offer failed validation.";
    checkRows<FileOfferFrame>(
        base, {
                  {"as built", [](auto&) {}, nullptr},
                  {"sent by the host", [](auto& f) { f.senderDeviceID = "mac-host"; }, nullptr},
                  {"sent by a stranger", [](auto& f) { f.senderDeviceID = "tablet-9"; }, fail},
                  {"16 files", [](auto& f) { setItems(f, std::vector(16, item("f"))); }, nullptr},
                  {"17 files", [](auto& f) { setItems(f, std::vector(17, item("f"))); }, fail},
                  {"no files", [](auto& f) { setItems(f, {}); }, fail},
                  {"exactly 1 GiB", [](auto& f) { setItems(f, {item("a", gib)}); }, nullptr},
                  {"1 GiB and a byte", [](auto& f) { setItems(f, {item("a", gib + 1)}); }, fail},
                  {"total one below the sum", [](auto& f) { f.totalBytes -= 1; }, fail},
                  {"negative size",
                   [](auto& f) {
                       setItems(f, {item("a", -1), item("b", 2)});
                   },
                   fail},
                  {"upper-case manifest", [](auto& f) { f.manifestSha256 = upper(f.manifestSha256); }, fail},
                  {"upper-case item digest",
                   [](auto& f) {
                       auto items = f.items;
                       items[0].sha256 = upper(items[0].sha256);
                       setItems(f, items);
                   },
                   nullptr},
                  {"item digest not hex",
                   [](auto& f) {
                       auto items = f.items;
                       items[0].sha256 = std::string(63, 'a') + "g";
                       setItems(f, items);
                   },
                   fail},
                  {"unsafe name", [](auto& f) { setItems(f, {item("../x")}); }, fail},
              });
}

TEST(FeatureContentRules, DigestLetterCasePerField) {
    const auto owner = ownerFor();
    const std::string manifest = digestOf("manifest");

    FileChunkFrame chunk(owner, 0, 0, 0, 1, bytesOf("abc"));
    chunk.sha256 = upper(chunk.sha256);
    EXPECT_NO_THROW(V::validateContent(chunk));
    EXPECT_NO_THROW(V::validateContent(FileChecksumFrame(owner, upper(manifest), true, 3, "")));
    EXPECT_NO_THROW(V::validateContent(FileCompleteFrame(owner, upper(manifest), 1, 3, {"a"}, "")));

    ClipboardOfferFrame clipboard(owner, "mac-host", "hello");
    clipboard.sha256 = upper(clipboard.sha256);
    EXPECT_EQ(V::text(clipboard), "hello");
}

TEST(FeatureContentRules, FileChunkRule) {
    const FileChunkFrame base(ownerFor(), 0, 0, 0, 1, bytesOf("abc"));
    const char* fail = "File chunk failed validation.";
    checkRows<FileChunkFrame>(
        base,
        {
            {"as built", [](auto&) {}, nullptr},
            {"no chunks", [](auto& f) { f.totalChunks = 0; }, fail},
            {"negative item", [](auto& f) { f.itemIndex = -1; }, fail},
            {"negative offset", [](auto& f) { f.offset = -1; }, fail},
            {"length differs", [](auto& f) { f.length = 4; }, fail},
            {"digest differs", [](auto& f) { f.sha256 = digestOf("abd"); }, fail},
            {"raw bytes judged, text ignored", [](auto& f) { f.payloadBase64 = "not base64"; }, nullptr},
            {"text with a line break",
             [](auto& f) {
                 f.rawPayload.reset();
                 f.payloadBase64 = "YWJj\n";
             },
             fail},
            {"text",
             [](auto& f) {
                 f.rawPayload.reset();
                 f.payloadBase64 = "YWJj";
             },
             nullptr},
            {"64 KiB",
             [](auto& f) { f = FileChunkFrame(ownerFor(), 0, 0, 0, 1, Bytes(65'536, 7)); },
             nullptr},
            {"64 KiB and a byte",
             [](auto& f) { f = FileChunkFrame(ownerFor(), 0, 0, 0, 1, Bytes(65'537, 7)); }, fail},
        });
}

TEST(FeatureContentRules, ProgressRanges) {
    const char* fail = "File progress is invalid.";
    checkRows<FileProgressFrame>(
        FileProgressFrame(ownerFor(), 5, 10),
        {
            {"half", [](auto&) {}, nullptr},
            {"nothing of nothing at 0 %",
             [](auto& f) {
                 f.bytesSent = 0;
                 f.totalBytes = 0;
                 f.percent = 0;
             },
             nullptr},
            {"100.5 %", [](auto& f) { f.percent = 100.5; }, fail},
            {"NaN %", [](auto& f) { f.percent = notANumber; }, fail},
            {"negative sent", [](auto& f) { f.bytesSent = -1; }, fail},
            {"sent above total", [](auto& f) { f.bytesSent = 11; }, fail},
            {"total above 1 GiB", [](auto& f) { f.totalBytes = gib + 1; }, fail},
        });

    ClipboardImageProgressFrame image;
    image.bytesSent = 1;
    image.totalBytes = 2;
    image.percent = 50;
    const std::pair<std::function<void(ClipboardImageProgressFrame&)>, bool> imageCases[] = {
        {[](auto&) {}, true},
        {[](auto& f) { f.totalBytes = 33'554'432; }, true},
        {[](auto& f) { f.totalBytes = 33'554'433; }, false},
        {[](auto& f) { f.totalBytes = 0, f.bytesSent = 0; }, false},
        {[](auto& f) { f.bytesSent = 3; }, false},
        {[](auto& f) { f.percent = -0.1; }, false},
        {[](auto& f) { f.percent = notANumber; }, false},
    };
    for (std::size_t i = 0; i < std::size(imageCases); ++i) {
        auto frame = image;
        imageCases[i].first(frame);
        try {
            V::validateContent(frame);
            EXPECT_TRUE(imageCases[i].second) << "case " << i;
        } catch (const ClipboardImageError& error) {
            EXPECT_FALSE(imageCases[i].second) << "case " << i;
            EXPECT_EQ(error, ClipboardImageError::malformed("Image Clipboard progress is out of range."));
            EXPECT_EQ(error.reason(), "transfer_failed");
        }
    }
}

TEST(FeatureContentRules, ChecksumCompletionAndCancel) {
    const auto owner = ownerFor();
    const std::string manifest = digestOf("m");
    const char* checksumFail = "File checksum state is invalid.";
    checkRows<FileChecksumFrame>(
        FileChecksumFrame(owner, manifest, false, 0, ""),
        {
            {"zero bytes, not verified", [](auto&) {}, nullptr},
            {"1 GiB", [](auto& f) { f.verifiedBytes = gib; }, nullptr},
            {"above 1 GiB", [](auto& f) { f.verifiedBytes = gib + 1; }, checksumFail},
            {"negative", [](auto& f) { f.verifiedBytes = -1; }, checksumFail},
            {"short manifest", [](auto& f) { f.manifestSha256.pop_back(); }, checksumFail},
        });
    const char* completeFail = "File completion is invalid.";
    checkRows<FileCompleteFrame>(
        FileCompleteFrame(owner, manifest, 1, 0, {"a.txt"}, ""),
        {
            {"one empty file", [](auto&) {}, nullptr},
            {"count and names differ", [](auto& f) { f.fileCount = 2; }, completeFail},
            {"no files",
             [](auto& f) {
                 f.fileCount = 0;
                 f.savedFileNames.clear();
             },
             completeFail},
            {"17 files",
             [](auto& f) {
                 f.fileCount = 17;
                 f.savedFileNames.assign(17, "a");
             },
             completeFail},
            {"unsafe saved name", [](auto& f) { f.savedFileNames = {"a/b"}; }, completeFail},
            {"above 1 GiB", [](auto& f) { f.totalBytes = gib + 1; }, completeFail},
        });
    const std::pair<std::string, bool> reasons[] = {
        {"user_cancel", true}, {" x ", true}, {"", false}, {"\t\n", false}, {" ", false}};
    for (const auto& [reason, passes] : reasons) {
        if (passes) {
            EXPECT_NO_THROW(V::validateContent(FileCancelFrame(owner, reason))) << reason;
        } else {
            EXPECT_THROW(V::validateContent(FileCancelFrame(owner, reason)),
                         WorkspaceWireError)
                << "[" << reason << "]";
        }
    }
}

TEST(FeatureContentRules, ClipboardRules) {
    const ClipboardOfferFrame base(ownerFor(), "phone-client", "hello");
    const char* payload = "Clipboard payload failed validation.";
    const char* sender = "Clipboard sender or preview is invalid.";
    checkRows<ClipboardOfferFrame>(
        base, {
                  {"as built", [](auto&) {}, nullptr},
                  {"format", [](auto& f) { f.format = "text/html"; }, payload},
                  {"length differs", [](auto& f) { f.byteLength = 4; }, payload},
                  {"digest differs", [](auto& f) { f.sha256 = digestOf("hellO"); }, payload},
                  {"line break in base64", [](auto& f) { f.payloadBase64 = "aGVs\nbG8="; }, payload},
                  {"not UTF-8",
                   [](auto& f) {
                       f.payloadBase64 = platform::base64Encode(Bytes{0xFF});
                       f.byteLength = 1;
                       f.sha256 = FileTransferChunkValidator::sha256Hex(Bytes{0xFF});
                   },
                   payload},
                  {"stranger sends", [](auto& f) { f.senderDeviceID = "tablet-9"; }, sender},
                  {"stranger sends a bad payload",
                   [](auto& f) {
                       f.senderDeviceID = "tablet-9";
                       f.byteLength = 4;
                   },
                   payload},
                  {"160-scalar preview", [](auto& f) { f.previewText = std::string(160, 'p'); }, nullptr},
                  {"161-scalar preview", [](auto& f) { f.previewText = std::string(161, 'p'); }, sender},
                  {"80 flags are 160 scalars", [](auto& f) { f.previewText = flags(80); }, nullptr},
                  {"80 flags and a letter", [](auto& f) { f.previewText = flags(80) + "x"; }, sender},
              });

    // byte_length is judged before the payload: 65,537 matching bytes still fail.
    const std::string full(65'536, 'a');
    EXPECT_EQ(V::text(ClipboardOfferFrame(ownerFor(), "mac-host", full)), full);
    auto tooLong = ClipboardOfferFrame(ownerFor(), "mac-host", "");
    tooLong.byteLength = 65'537;
    tooLong.payloadBase64 = platform::base64Encode(bytesOf(full + "a"));
    tooLong.sha256 = digestOf(full + "a");
    EXPECT_THROW((void)V::text(tooLong), WorkspaceWireError);

    checkRows<ClipboardStateFrame>(
        ClipboardStateFrame(ownerFor(), "applied", "", std::nullopt),
        {
            {"applied", [](auto&) {}, nullptr},
            {"declined", [](auto& f) { f.state = "declined"; }, nullptr},
            {"failed", [](auto& f) { f.state = "failed"; }, nullptr},
            {"cancelled", [](auto& f) { f.state = "cancelled"; }, "Clipboard state is unsupported."},
            {"Applied", [](auto& f) { f.state = "Applied"; }, "Clipboard state is unsupported."},
        });
}

TEST(FeatureContentRules, ScreenOperationIdentifiers) {
    const std::pair<std::string, bool> cases[] = {
        {"screen:1", true},
        {"screen-mirror_2", true},
        {std::string(128, ':'), true},
        {std::string(129, 'a'), false},
        {"", false},
        {"screen 1", false},
        {"screen.1", false},
        {"\xC3\xA9", false},
    };
    for (const auto& [id, valid] : cases) {
        EXPECT_EQ(V::validScreenOperationID(id), valid) << id;
    }
}

TEST(FeatureContentRules, WhoMayRequestControl) {
    const char* requester = "Only the current Client may request pointer Control.";
    const char* screen = "Control does not identify a valid Screen operation.";
    checkRows<ControlRequestFrame>(
        ControlRequestFrame(ownerFor(), "screen:1", "phone-client"),
        {
            {"the client", [](auto&) {}, nullptr},
            {"the host", [](auto& f) { f.requesterDeviceID = "mac-host"; }, requester},
            {"touch", [](auto& f) { f.inputKind = "touch"; }, nullptr},
            {"touch_pencil", [](auto& f) { f.inputKind = "touch_pencil"; }, nullptr},
            {"pointer", [](auto& f) { f.inputKind = "pointer"; }, nullptr},
            {"Pointer", [](auto& f) { f.inputKind = "Pointer"; }, requester},
            {"screen with a space", [](auto& f) { f.screenOperationID = "screen 1"; }, screen},
        });
    checkRows<ControlStateFrame>(
        ControlStateFrame(ownerFor(), "screen:1", "active", "", std::nullopt),
        {
            {"active", [](auto&) {}, nullptr},
            {"stopped", [](auto& f) { f.state = "stopped"; }, nullptr},
            {"paused", [](auto& f) { f.state = "paused"; }, "Control state is unsupported."},
            {"no screen", [](auto& f) { f.screenOperationID = ""; }, screen},
        });
    checkRows<ControlStopFrame>(
        ControlStopFrame(ownerFor(), "screen:1", "phone-client", ""),
        {
            {"the client, no reason", [](auto&) {}, nullptr},
            {"the host", [](auto& f) { f.stoppedByDeviceID = "mac-host"; }, nullptr},
            {"a stranger", [](auto& f) { f.stoppedByDeviceID = "tablet-9"; },
             "Control Stop must identify a Workspace participant."},
        });
}

TEST(FeatureContentRules, ControlInputCoordinatesAndPhases) {
    const char* screen = "Control does not identify a valid Screen operation.";
    const char* input = "Control input is invalid.";
    checkRows<ControlInputFrame>(
        ControlInputFrame(ownerFor(), "screen:1", 1, "began", 0.5, 0.5, 0),
        {
            {"timestamp 0", [](auto&) {}, nullptr},
            {"corner 1,1", [](auto& f) { f.x = 1.0, f.y = 1.0; }, nullptr},
            {"corner 0,0", [](auto& f) { f.x = 0.0, f.y = -0.0; }, nullptr},
            {"x past 1", [](auto& f) { f.x = 1.0000001; }, screen},
            {"y below 0", [](auto& f) { f.y = -0.0001; }, screen},
            {"x NaN", [](auto& f) { f.x = notANumber; }, screen},
            {"y infinite", [](auto& f) { f.y = INFINITY; }, screen},
            {"cancelled", [](auto& f) { f.phase = "cancelled"; }, nullptr},
            {"unknown phase", [](auto& f) { f.phase = "hover"; }, input},
            {"negative timestamp", [](auto& f) { f.timestampNs = -1; }, input},
            {"event 0 is not examined", [](auto& f) { f.eventID = 0; }, nullptr},
        });
}

TEST(FeatureContentRules, ControlBatches) {
    const char* size = "Control input batch size is unsupported.";
    const char* samples = "Control samples must be ordered, normalized, and use contact ids 1 or 2.";
    const auto with = [](std::function<void(ControlInputSample&)> change) {
        return [change](ControlInputBatchFrame& f) { change(f.samples.back()); };
    };
    ControlInputBatchFrame base;
    base.screenOperationID = "screen:1";
    base.samples = {touch(5), touch(7, 2)};
    checkRows<ControlInputBatchFrame>(
        base, {
                  {"5 then 7", [](auto&) {}, nullptr},
                  {"1 then 1",
                   [](auto& f) {
                       f.samples = {touch(1), touch(1)};
                   },
                   samples},
                  {"descending",
                   [](auto& f) {
                       f.samples = {touch(7), touch(5)};
                   },
                   samples},
                  {"first is 0", [](auto& f) { f.samples = {touch(0)}; }, samples},
                  {"empty", [](auto& f) { f.samples.clear(); }, size},
                  {"64 samples",
                   [](auto& f) {
                       f.samples.clear();
                       for (std::uint64_t i = 1; i <= 64; ++i) {
                           f.samples.push_back(touch(i));
                       }
                   },
                   nullptr},
                  {"65 samples",
                   [](auto& f) {
                       f.samples.clear();
                       for (std::uint64_t i = 1; i <= 65; ++i) {
                           f.samples.push_back(touch(i));
                       }
                   },
                   size},
                  {"bad screen before bad size",
                   [](auto& f) {
                       f.screenOperationID = "";
                       f.samples.clear();
                   },
                   "Control does not identify a valid Screen operation."},
                  {"contact 0", with([](auto& s) { s.contactID = 0; }), samples},
                  {"contact 3", with([](auto& s) { s.contactID = 3; }), samples},
                  {"source finger", with([](auto& s) { s.source = "finger"; }), samples},
                  {"phase hover", with([](auto& s) { s.phase = "hover"; }), samples},
                  {"x NaN", with([](auto& s) { s.x = notANumber; }), samples},
                  {"y 1.5", with([](auto& s) { s.y = 1.5; }), samples},
                  {"timestamp 0", with([](auto& s) { s.timestampNs = 0; }), samples},
                  {"pencil without pressure", with([](auto& s) { s.source = "pencil"; }), samples},
                  {"pencil with pressure", with([](auto& s) {
                       s.source = "pencil";
                       s.pressure = 1.0;
                   }),
                   nullptr},
                  {"touch with pressure 0", with([](auto& s) { s.pressure = 0.0; }), nullptr},
                  {"pressure 1.01", with([](auto& s) { s.pressure = 1.01; }), samples},
                  {"pressure NaN", with([](auto& s) { s.pressure = notANumber; }), samples},
                  {"altitude pi/2", with([](auto& s) { s.altitude = 1.5707963267948966; }), nullptr},
                  {"altitude past pi/2", with([](auto& s) { s.altitude = 1.5707963267948968; }), samples},
                  {"azimuth 2 pi", with([](auto& s) { s.azimuth = 6.283185307179586; }), nullptr},
                  {"azimuth negative", with([](auto& s) { s.azimuth = -0.1; }), samples},
                  {"azimuth infinite", with([](auto& s) { s.azimuth = INFINITY; }), samples},
              });
}

TEST(FeatureContentRules, SignaturePadStateAndStop) {
    SignaturePadStateFrame state;
    state.hostDeviceID = "mac-host";
    state.clientDeviceID = "phone-client";
    state.state = "ready";
    state.message = "Ready.";
    const char* stateFail = "Signature Pad state is unsupported.";
    checkRows<SignaturePadStateFrame>(state,
                                      {
                                          {"ready", [](auto&) {}, nullptr},
                                          {"waiting_client_confirmation",
                                           [](auto& f) { f.state = "waiting_client_confirmation"; }, nullptr},
                                          {"cancelled", [](auto& f) { f.state = "cancelled"; }, stateFail},
                                          {"empty message", [](auto& f) { f.message = ""; }, stateFail},
                                          {"a space is a message", [](auto& f) { f.message = " "; }, nullptr},
                                      });
    SignaturePadStopFrame stop;
    stop.hostDeviceID = "mac-host";
    stop.clientDeviceID = "phone-client";
    stop.stoppedByDeviceID = "phone-client";
    stop.reason = "user_done";
    const char* stopFail = "Signature Pad Stop must identify a Workspace participant.";
    checkRows<SignaturePadStopFrame>(
        stop, {
                  {"the client", [](auto&) {}, nullptr},
                  {"the host", [](auto& f) { f.stoppedByDeviceID = "mac-host"; }, nullptr},
                  {"a stranger", [](auto& f) { f.stoppedByDeviceID = "tablet-9"; }, stopFail},
                  {"a space is a reason", [](auto& f) { f.reason = " "; }, nullptr},
                  {"no reason", [](auto& f) { f.reason = ""; }, stopFail},
              });
}

TEST(FeatureContentRules, TotalBytes) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(V::totalBytes({}), 0);
    EXPECT_EQ(V::totalBytes({item("a", largest - 1), item("b", 1)}), largest);
    EXPECT_EQ(V::totalBytes({item("a", largest), item("b", 1)}), std::nullopt);
    EXPECT_EQ(V::totalBytes({item("a", 5), item("b", -1)}), std::nullopt);
}

} // namespace
} // namespace feature_content_rules_tests
