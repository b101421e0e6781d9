#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Files/Files.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <limits>
#include <unistd.h>

namespace workspace_file_binary_codec_tests {
namespace {

using namespace quandrel;
namespace Codec = WorkspaceFileBinaryCodec;
namespace Hash = FileTransferStreamingHash;

namespace {

using Failure = SecureChannelV1TransportFailure;

platform::Json metadataFor(ByteView raw) {
    return {
        {"type", "workspace.file.chunk"},
        {"protocol_version", "0.1"},
        {"request_id", "req-1"},
        {"host_device_id", "mac-1"},
        {"client_device_id", "phone-1"},
        {"session_id", "s-1"},
        {"connection_instance_id", "c-1"},
        {"operation_id", "op/1"},
        {"item_index", 0},
        {"chunk_index", 2},
        {"offset", 131072},
        {"total_chunks", 3},
        {"length", raw.size()},
        {"sha256", hexEncodeLower(platform::sha256(raw))},
    };
}

// A frame with the metadata written exactly as given (the codec's writer would sort it).
Bytes rawFrame(const std::string& metadata, ByteView raw,
               std::optional<std::uint32_t> length = std::nullopt) {
    const std::uint32_t m = length.value_or(static_cast<std::uint32_t>(metadata.size()));
    Bytes frame = {'K',
                   'X',
                   'F',
                   '1',
                   static_cast<std::uint8_t>(m >> 24),
                   static_cast<std::uint8_t>(m >> 16),
                   static_cast<std::uint8_t>(m >> 8),
                   static_cast<std::uint8_t>(m)};
    frame.insert(frame.end(), metadata.begin(), metadata.end());
    frame.insert(frame.end(), raw.begin(), raw.end());
    return frame;
}

bool refusedAsInvalidFrame(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure == Failure::invalidFrame();
    }
    return false;
}

class FakeVolume final : public platform::VolumeSpaceProvider {
public:
    explicit FakeVolume(std::optional<std::uint64_t> free) : free_(free) {}
    std::optional<std::uint64_t> availableBytes(const std::filesystem::path&) const override { return free_; }

private:
    std::optional<std::uint64_t> free_;
};

FileTransferFileError::Case fileErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const FileTransferFileError& error) {
        return error.kind;
    }
    ADD_FAILURE() << "no file error";
    return FileTransferFileError::Case::cancelled;
}

} // namespace

TEST(WorkspaceFileBinaryCodec, PacksAndUnpacksAtTheChunkLimit) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, Codec::maxChunkBytes}) {
        const Bytes raw(size, 0x5A);
        const auto frame = Codec::pack(metadataFor(raw), raw);
        EXPECT_TRUE(Codec::isBinary(frame));
        const auto chunk = Codec::unpack(frame);
        EXPECT_EQ(chunk.raw, raw);
        EXPECT_EQ(chunk.metadata["operation_id"], "op/1");
        if (size == 0) {
            // Head and metadata, nothing after them.
            const std::size_t m = (std::size_t{frame[6]} << 8) | frame[7];
            EXPECT_EQ(frame.size(), 8 + m);
        }
    }
    const Bytes tooMuch(Codec::maxChunkBytes + 1, 0x5A);
    EXPECT_TRUE(refusedAsInvalidFrame([&] { Codec::pack(metadataFor(tooMuch), tooMuch); }));
    const auto metadata = platform::writeJson(metadataFor(tooMuch));
    EXPECT_TRUE(refusedAsInvalidFrame([&] { Codec::unpack(rawFrame(metadata, tooMuch)); }));
}

TEST(WorkspaceFileBinaryCodec, PacksInPlaceTheFramePackMakesWritingTheMetadataOnce) {
    // expected length, bytes the fill writes, metadata with a second "sha256" of zeros, calls of metadataFor
    struct Case {
        std::size_t expected;
        std::size_t written;
        bool nestedPlaceholder;
        int calls;
    };
    for (const auto& c : {Case{5, 5, false, 1}, Case{0, 0, false, 1},
                          Case{Codec::maxChunkBytes, 100, false, 2}, Case{5, 5, true, 2}}) {
        const Bytes raw(c.written, 0xA5);
        int calls = 0;
        const auto metadataWith = [&](std::int64_t length, const std::string& sha256) {
            auto metadata = metadataFor(raw);
            metadata["length"] = length;
            metadata["sha256"] = sha256;
            if (c.nestedPlaceholder) {
                metadata["extra"] = {{"sha256", std::string(64, '0')}};
            }
            return metadata;
        };
        const auto packet = Codec::packInPlace(
            Codec::maxChunkBytes, c.expected, 13, 16,
            [&](std::span<std::uint8_t> into) {
                std::copy(raw.begin(), raw.end(), into.begin());
                return raw.size();
            },
            [&](std::int64_t length, const std::string& sha256) {
                ++calls;
                return metadataWith(length, sha256);
            });
        const auto digest = hexEncodeLower(platform::sha256(raw));
        const auto expected = Codec::pack(metadataWith(static_cast<std::int64_t>(raw.size()), digest), raw);
        EXPECT_EQ(Bytes(packet.frame().begin(), packet.frame().end()), expected)
            << c.expected << " " << c.written;
        EXPECT_EQ(packet.sha256(), digest);
        EXPECT_EQ(std::make_pair(packet.roomBefore(), packet.roomAfter()),
                  std::make_pair(std::size_t{13}, std::size_t{16}));
        EXPECT_EQ(calls, c.calls) << c.expected << " " << c.written;
        EXPECT_NO_THROW((void)Codec::check(packet.frame()));
    }
}

TEST(WorkspaceFileBinaryCodec, WritesCompactSortedMetadataWithEscapedSlashes) {
    const Bytes raw = bytesOf("abc");
    const auto frame = Codec::pack(metadataFor(raw), raw);
    const std::string metadata(frame.begin() + 8, frame.end() - 3);
    EXPECT_EQ(metadata.rfind(R"({"chunk_index":2,"client_device_id":"phone-1",)", 0), 0u);
    EXPECT_NE(metadata.find(R"("operation_id":"op\/1")"), std::string::npos);
    EXPECT_EQ(metadata.find(' '), std::string::npos);
}

TEST(WorkspaceFileBinaryCodec, RefusesFramesThatDoNotCheckOut) {
    const Bytes raw = bytesOf("0123456789");
    const auto good = platform::writeJson(metadataFor(raw));
    const auto with = [&](const char* key, platform::Json value) {
        auto metadata = metadataFor(raw);
        metadata[key] = std::move(value);
        return platform::writeJson(metadata);
    };
    const auto without = [&](const char* key) {
        auto metadata = metadataFor(raw);
        metadata.erase(key);
        return platform::writeJson(metadata);
    };
    struct Case {
        const char* name;
        Bytes frame;
    };
    const std::vector<Case> cases = {
        {"metadata length 0", rawFrame(good, raw, 0)},
        {"metadata length 8,193", rawFrame(good, raw, 8'193)},
        {"metadata past the end",
         rawFrame(good, raw, static_cast<std::uint32_t>(good.size() + raw.size() + 1))},
        {"head of 7 bytes", Bytes{'K', 'X', 'F', '1', 0, 0, 0}},
        {"not an object", rawFrame("[1,2]", raw)},
        {"payload_base64 inside", rawFrame(with("payload_base64", "MDEy"), raw)},
        {"other type", rawFrame(with("type", "workspace.file.offer"), raw)},
        {"length too small", rawFrame(with("length", 9), raw)},
        {"length with a fraction", rawFrame(with("length", 10.5), raw)},
        {"length beyond any integer", rawFrame(with("length", 1e300), raw)},
        {"length as text", rawFrame(with("length", "10"), raw)},
        {"length missing", rawFrame(without("length"), raw)},
        {"digest of other bytes",
         rawFrame(with("sha256", hexEncodeLower(platform::sha256(bytesOf("x")))), raw)},
        {"digest too short", rawFrame(with("sha256", "abcd"), raw)},
        {"owner blank", rawFrame(with("session_id", " \n\t"), raw)},
        {"owner a number", rawFrame(with("operation_id", 7), raw)},
        {"owner missing", rawFrame(without("connection_instance_id"), raw)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(refusedAsInvalidFrame([&] { Codec::unpack(c.frame); })) << c.name;
    }
    // Metadata that is no JSON at all fails with the reader's own error.
    EXPECT_THROW(Codec::unpack(rawFrame("{nope", raw)), platform::JsonReadError);

    // Accepted: upper-case digest, an integral length written as a float, unknown keys.
    auto relaxed = metadataFor(raw);
    relaxed["sha256"] = "";
    for (const char c : hexEncodeLower(platform::sha256(raw))) {
        relaxed["sha256"] = relaxed["sha256"].get<std::string>() + static_cast<char>(std::toupper(c));
    }
    relaxed["length"] = 10.0;
    relaxed["note"] = "kept";
    EXPECT_EQ(Codec::unpack(rawFrame(platform::writeJson(relaxed), raw)).raw, raw);
}

// The sender's own metadata form is written and read without a JSON object, and
// stands for exactly what the general writer and reader make of the same fields.
TEST(WorkspaceFileBinaryCodec, ReadsAndWritesItsOwnMetadataFormAsTheGeneralCodeDoes) {
    constexpr platform::JsonWriteOptions style{true, false, true};
    const WorkspaceFileChunkMetadata plain{
        {{"workspace.file.chunk", "0.1", "req-1", "mac-1", "phone-1", "s-1", "c-1"}, "file-1"},
        {0, 2, 131072, 10, 3, std::string(64, 'a')}};
    const auto changed = [&](auto change) {
        auto fields = plain;
        change(fields);
        return fields;
    };
    struct Case {
        const char* name;
        WorkspaceFileChunkMetadata fields;
        bool readBack; // plain ASCII and short integers only
    };
    const std::vector<Case> cases = {
        {"plain", plain, true},
        {"extremes of 18 digits", changed([](auto& f) {
             f.offset = 999'999'999'999'999'999;
             f.itemIndex = -999'999'999'999'999'999;
         }),
         true},
        {"negative and zero", changed([](auto& f) {
             f.chunkIndex = -1;
             f.length = 0;
         }),
         true},
        {"19 digits", changed([](auto& f) { f.offset = std::numeric_limits<std::int64_t>::max(); }), false},
        {"least integer", changed([](auto& f) { f.offset = std::numeric_limits<std::int64_t>::min(); }),
         false},
        {"slash", changed([](auto& f) { f.operationID = "op/1"; }), false},
        {"quote and backslash", changed([](auto& f) { f.sessionID = "a\"b\\c"; }), false},
        {"control character", changed([](auto& f) { f.requestID = "a\tb"; }), false},
        {"not ASCII", changed([](auto& f) { f.hostDeviceID = "Mäc"; }), false},
        {"empty strings", changed([](auto& f) {
             f.sha256 = "";
             f.protocolVersion = "";
         }),
         true},
    };
    for (const auto& c : cases) {
        const auto text = c.fields.text();
        EXPECT_EQ(text, platform::writeJson(c.fields.toJson(), style)) << c.name;
        EXPECT_EQ(WorkspaceFileChunkMetadata::read(text), c.readBack ? std::optional(c.fields) : std::nullopt)
            << c.name;
        EXPECT_EQ(platform::parseJsonValue(text), c.fields.toJson()) << c.name;
    }
    EXPECT_THROW((void)changed([](auto& f) { f.operationID = "\xff"; }).text(), platform::JsonWriteError);

    // Valid JSON of the same fields, written any other way, goes to the general reader.
    const auto own = plain.text();
    const auto edited = [&](std::string_view from, std::string_view to) {
        auto text = own;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    for (const auto& other :
         {edited("{", "{ "), edited(",\"client", ", \"client"), edited(":2,", ": 2,"), own + " ",
          edited("\"offset\":131072", "\"offset\":131072.0"),
          edited("\"offset\":131072", "\"offset\":1.31072e5"), edited("\"length\":10", "\"length\":-0"),
          edited("\"s-1\"", "\"s\\u002d1\""), edited("\"chunk_index\":2,", "") + "",
          edited("\"type\":", "\"note\":1,\"type\":"),
          edited("\"chunk_index\":2,\"client_device_id\":\"phone-1\"",
                 "\"client_device_id\":\"phone-1\",\"chunk_index\":2"),
          edited("{\"chunk_index\":2,", "{\"chunk_index\":2,\"chunk_index\":2,"), edited("}", ""),
          std::string()}) {
        EXPECT_EQ(WorkspaceFileChunkMetadata::read(other), std::nullopt) << other;
    }

    // A packet checks the same either way; only its own form skips the object.
    const Bytes raw = bytesOf("0123456789");
    auto fields = plain;
    fields.sha256 = hexEncodeLower(platform::sha256(raw));
    const auto ownPacket = Codec::checkPacket(rawFrame(fields.text(), raw));
    ASSERT_TRUE(ownPacket->fields);
    EXPECT_EQ(ownPacket->fields->owned(), fields);
    EXPECT_TRUE(ownPacket->metadata.is_null());
    const auto spaced = fields.text().replace(0, 1, "{ ");
    const auto otherPacket = Codec::checkPacket(rawFrame(spaced, raw));
    EXPECT_EQ(otherPacket->fields, std::nullopt);
    EXPECT_EQ(otherPacket->metadata, fields.toJson());
    EXPECT_EQ(ownPacket->sha256, otherPacket->sha256);

    // And is refused for what the general reader refuses.
    const std::vector<std::pair<const char*, WorkspaceFileChunkMetadata>> refused = {
        {"other type", changed([&](auto& f) {
             f = fields;
             f.type = "workspace.file.offer";
         })},
        {"length too small", changed([&](auto& f) {
             f = fields;
             f.length = 9;
         })},
        {"negative length", changed([&](auto& f) {
             f = fields;
             f.length = -10;
         })},
        {"digest too short", changed([&](auto& f) {
             f = fields;
             f.sha256 = "abcd";
         })},
        {"owner blank", changed([&](auto& f) {
             f = fields;
             f.sessionID = "   ";
         })},
        {"owner empty", changed([&](auto& f) {
             f = fields;
             f.operationID = "";
         })},
    };
    for (const auto& [name, bad] : refused) {
        ASSERT_TRUE(WorkspaceFileChunkMetadata::read(bad.text())) << name;
        EXPECT_TRUE(refusedAsInvalidFrame([&, &bad = bad] { Codec::checkPacket(rawFrame(bad.text(), raw)); })) << name;
        EXPECT_TRUE(refusedAsInvalidFrame([&, &bad = bad] { Codec::unpack(rawFrame(bad.text(), raw)); })) << name;
    }

    // A well-formed digest of other bytes is the chunk's fault, not the frame's: the
    // packet passes with its bytes' own digest, for the file layer to refuse.
    auto otherDigest = fields;
    otherDigest.sha256 = std::string(64, 'b');
    const auto mismatched = Codec::checkPacket(rawFrame(otherDigest.text(), raw));
    EXPECT_EQ(mismatched->sha256, ownPacket->sha256);
    EXPECT_EQ(mismatched->fields->sha256, otherDigest.sha256);
    EXPECT_TRUE(refusedAsInvalidFrame([&] { Codec::unpack(rawFrame(otherDigest.text(), raw)); }));
    auto notHex = fields;
    notHex.sha256 = std::string(64, 'g');
    EXPECT_TRUE(refusedAsInvalidFrame([&] { Codec::checkPacket(rawFrame(notHex.text(), raw)); }));
}

TEST(WorkspaceFileBinaryCodec, EncodesForPeersWithAndWithoutTheBinaryForm) {
    const Bytes raw = bytesOf("chunk bytes");
    const auto frame = Codec::pack(metadataFor(raw), raw);
    EXPECT_EQ(Codec::encode(frame, true), frame);

    const auto json = Codec::encode(frame, false);
    const auto object = platform::parseJsonObject(stringOf(json));
    EXPECT_EQ(object["payload_base64"], "Y2h1bmsgYnl0ZXM=");
    EXPECT_EQ(object["operation_id"], "op/1");
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), 15u);

    const Bytes plain = bytesOf(R"({"type":"workspace.state"})");
    EXPECT_EQ(Codec::encode(plain, false), plain);
    EXPECT_EQ(Codec::encode(plain, true), plain);
    EXPECT_EQ(Codec::decode(plain, false), plain);
    auto broken = frame;
    broken.back() ^= 1;
    EXPECT_TRUE(refusedAsInvalidFrame([&] { Codec::encode(broken, true); }));
    EXPECT_TRUE(refusedAsInvalidFrame([&] { Codec::encode(broken, false); }));
    EXPECT_TRUE(refusedAsInvalidFrame([&] { Codec::decode(frame, false); }));
    EXPECT_EQ(Codec::decode(frame, true), frame);
}

TEST(WorkspaceFileBinaryCodec, ReadsTheMetadataOfEitherForm) {
    const Bytes raw = bytesOf("abc");
    EXPECT_EQ(Codec::metadata(Codec::pack(metadataFor(raw), raw))["length"], 3);
    EXPECT_EQ(Codec::metadata(bytesOf(R"({"type":"x"})"))["type"], "x");
    EXPECT_TRUE(refusedAsInvalidFrame([] { Codec::metadata(bytesOf("[1]")); }));
    EXPECT_FALSE(Codec::isBinary(bytesOf("KXF")));
    EXPECT_FALSE(Codec::isBinary(bytesOf("KXF2....")));
}

TEST(FileTransferStreamingHash, RequiresTheRequestPlusHeadroomWithoutOverflowing) {
    constexpr std::uint64_t headroom = 67'108'864;
    const std::filesystem::path anywhere = "/";
    Hash::requireSpace(anywhere, 1000, FakeVolume(1000 + headroom));
    EXPECT_EQ(fileErrorOf([&] { Hash::requireSpace(anywhere, 1000, FakeVolume(999 + headroom)); }),
              FileTransferFileError::Case::fileWriteOutOfSpace);
    Hash::requireSpace(anywhere, 0, FakeVolume(headroom));

    // Sizes a peer may announce: near the top of the signed range.
    const auto huge = std::numeric_limits<std::int64_t>::max();
    for (const std::uint64_t free : {std::uint64_t{500'000'000'000}, std::uint64_t{headroom - 1}}) {
        EXPECT_EQ(fileErrorOf([&] { Hash::requireSpace(anywhere, huge, FakeVolume(free)); }),
                  FileTransferFileError::Case::fileWriteOutOfSpace);
    }
    Hash::requireSpace(anywhere, huge, FakeVolume(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(fileErrorOf([&] { Hash::requireSpace(anywhere, -1, FakeVolume(headroom * 2)); }),
              FileTransferFileError::Case::fileWriteOutOfSpace);
    EXPECT_EQ(fileErrorOf([&] { Hash::requireSpace(anywhere, 1, FakeVolume(std::nullopt)); }),
              FileTransferFileError::Case::fileWriteOutOfSpace);
}

TEST(FileTransferStreamingHash, AsksTheRealVolume) {
    quandrel::testing::TemporaryFolder folder;
    EXPECT_GT(platform::systemVolumeSpace().availableBytes(folder.path()).value_or(0), 0u);
    Hash::requireSpace(folder.path(), 1);
    EXPECT_THROW(Hash::requireSpace(folder.path() / "missing" / "file", 1), platform::FileError);
}

TEST(FileTransferStreamingHash, HashesAFileOfExactlyTheAnnouncedSize) {
    quandrel::testing::TemporaryFolder folder;
    const auto file = folder.path() / "hundred";
    const Bytes content(100, 0x61);
    platform::writeFileAtomically(file, content);
    const auto empty = folder.path() / "empty";
    platform::writeFileAtomically(empty, Bytes{});
    const auto always = [] { return true; };

    EXPECT_EQ(Hash::sha256Hex(file, 100, always), hexEncodeLower(platform::sha256(content)));
    EXPECT_EQ(Hash::sha256Hex(empty, 0, always),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    for (const std::int64_t expected : {99, 101, -1}) {
        EXPECT_EQ(fileErrorOf([&] { Hash::sha256Hex(file, expected, always); }),
                  FileTransferFileError::Case::fileReadCorruptFile)
            << expected;
    }
    EXPECT_THROW(Hash::sha256Hex(folder.path() / "missing", 1, always), platform::FileError);

    // Cancelled even when only the final question says no.
    int asked = 0;
    EXPECT_EQ(fileErrorOf([&] { Hash::sha256Hex(file, 100, [&] { return ++asked < 2; }); }),
              FileTransferFileError::Case::cancelled);
    EXPECT_EQ(asked, 2);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(fileErrorOf([&] { Hash::sha256Hex(file, 100, always, stop.get_token()); }),
              FileTransferFileError::Case::cancelled);
}

// A file of many blocks: the digest, the size checks and the question asked after
// every 64 KiB block; reading starts at the descriptor's position.
TEST(FileTransferStreamingHash, AFileOfManyBlocksIsCheckedBlockByBlock) {
    quandrel::testing::TemporaryFolder folder;
    const auto file = folder.path() / "large";
    Bytes content((5 << 20) + 123);
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<std::uint8_t>(i * 31 + i / 4099);
    }
    platform::writeFileAtomically(file, content);
    const auto size = static_cast<std::int64_t>(content.size());
    const auto always = [] { return true; };

    EXPECT_EQ(Hash::sha256Hex(file, size, always), hexEncodeLower(platform::sha256(content)));
    for (const std::int64_t expected : {size - 1, size + 1}) {
        EXPECT_EQ(fileErrorOf([&] { Hash::sha256Hex(file, expected, always); }),
                  FileTransferFileError::Case::fileReadCorruptFile)
            << expected;
    }
    // Asked once a block: the tenth "no" ends it, long before the end of the file.
    int asked = 0;
    EXPECT_EQ(fileErrorOf([&] { Hash::sha256Hex(file, size, [&] { return ++asked < 10; }); }),
              FileTransferFileError::Case::cancelled);
    EXPECT_EQ(asked, 10);
    // Read from the descriptor's position, which the reading moves.
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(::lseek(fd.get(), 123, SEEK_SET), 123);
    EXPECT_EQ(Hash::sha256Hex(fd.get(), file, size - 123, always),
              hexEncodeLower(platform::sha256(ByteView(content).subspan(123))));
}

TEST(FileTransferInvalidation, StaysInvalidOnceInvalidated) {
    FileTransferInvalidation token;
    EXPECT_TRUE(token.isValid());
    token.check();
    token.invalidate();
    EXPECT_FALSE(token.isValid());
    EXPECT_EQ(fileErrorOf([&] { token.check(); }), FileTransferFileError::Case::cancelled);
}

} // namespace
} // namespace workspace_file_binary_codec_tests
