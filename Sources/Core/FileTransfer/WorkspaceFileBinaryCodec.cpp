#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Network/BufferPool.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/SecureChannelV1/SecureChannelV1BinaryPayloadForm.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unistd.h>

namespace quandrel {

namespace {

constexpr std::array<std::uint8_t, 4> magic = {'K', 'X', 'F', '1'};
constexpr std::size_t headBytes = 8;
constexpr std::string_view payloadBase64Key = "payload_base64";

// Compact, sorted keys, "/" escaped: the form the peers' encoders write.
constexpr platform::JsonWriteOptions metadataStyle{true, false, true};

[[noreturn]] void invalidFrame() {
    throw SecureChannelV1TransportFailure::invalidFrame();
}

const platform::Json* member(const platform::Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A digest text against a lower-case one, ignoring the letter case of the first.
// 64 hexadecimal digits, either letter case.
bool isLowerOrUpperHexDigest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

bool sameDigest(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return static_cast<char>(std::tolower(static_cast<unsigned char>(a))) == b;
           });
}

// Every rule but the digest's; the digest text is returned for the caller to compare.
std::string_view validateAllButDigest(const WorkspaceFileChunkMetadataView& fields, std::size_t rawLength) {
    if (fields.type != WorkspaceFileBinaryCodec::chunkType ||
        rawLength > WorkspaceFileBinaryCodec::maxChunkBytes || fields.length < 0 ||
        static_cast<std::uint64_t>(fields.length) != rawLength) {
        invalidFrame();
    }
    for (const auto* value : {&fields.requestID, &fields.hostDeviceID, &fields.clientDeviceID,
                              &fields.sessionID, &fields.connectionInstanceID, &fields.operationID}) {
        if (platform::isBlank(*value)) {
            invalidFrame();
        }
    }
    return fields.sha256;
}

// The same rules for a metadata object, once every field they read is there with its type.
std::string_view validateAllButDigest(const platform::Json& metadata, std::size_t rawLength) {
    if (!metadata.is_object()) {
        invalidFrame();
    }
    const auto text = [&](std::string_view key) -> const std::string& {
        const auto* value = member(metadata, key);
        if (value == nullptr || !value->is_string()) {
            invalidFrame();
        }
        return value->get_ref<const std::string&>();
    };
    WorkspaceFileChunkMetadataView fields; // over the object's own strings
    fields.type = text("type");
    // An integral number in range only: 3.9 is no length, and a huge double never
    // reaches an integer conversion.
    try {
        fields.length = platform::JsonObjectReader(metadata).required<std::int64_t>("length");
    } catch (const platform::JsonReadError&) {
        invalidFrame();
    }
    fields.requestID = text("request_id");
    fields.hostDeviceID = text("host_device_id");
    fields.clientDeviceID = text("client_device_id");
    fields.sessionID = text("session_id");
    fields.connectionInstanceID = text("connection_instance_id");
    fields.operationID = text("operation_id");
    (void)validateAllButDigest(fields, rawLength);
    return text("sha256");
}

void validate(const platform::Json& metadata, ByteView raw) {
    const auto digest = validateAllButDigest(metadata, raw.size());
    if (!sameDigest(digest, FileTransferChunkValidator::sha256Hex(raw))) {
        invalidFrame();
    }
}

std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void requireMetadataSize(const std::string& text) {
    if (text.empty() || text.size() > WorkspaceFileBinaryCodec::maxMetadataBytes) {
        invalidFrame();
    }
}

// The fields of the chunk metadata in sorted key order: the order writeJson puts them in.
enum class FieldKind { text, integer };
struct MetadataField {
    std::string_view key;
    FieldKind kind;
    std::string_view WorkspaceFileChunkMetadataView::*text = nullptr;
    std::int64_t WorkspaceFileChunkMetadataView::*integer = nullptr;
};
constexpr MetadataField textField(std::string_view key,
                                  std::string_view WorkspaceFileChunkMetadataView::*member) {
    return {key, FieldKind::text, member, nullptr};
}
constexpr MetadataField integerField(std::string_view key,
                                     std::int64_t WorkspaceFileChunkMetadataView::*member) {
    return {key, FieldKind::integer, nullptr, member};
}
using M = WorkspaceFileChunkMetadataView;
constexpr std::array<MetadataField, 14> metadataFields = {
    integerField("chunk_index", &M::chunkIndex),
    textField("client_device_id", &M::clientDeviceID),
    textField("connection_instance_id", &M::connectionInstanceID),
    textField("host_device_id", &M::hostDeviceID),
    integerField("item_index", &M::itemIndex),
    integerField("length", &M::length),
    integerField("offset", &M::offset),
    textField("operation_id", &M::operationID),
    textField("protocol_version", &M::protocolVersion),
    textField("request_id", &M::requestID),
    textField("session_id", &M::sessionID),
    textField("sha256", &M::sha256),
    integerField("total_chunks", &M::totalChunks),
    textField("type", &M::type),
};

// A string of the writer's own plain form: printable ASCII with nothing escaped.
bool readPlainString(std::string_view text, std::size_t& at, std::string_view& into) {
    if (at >= text.size() || text[at] != '"') {
        return false;
    }
    const std::size_t start = ++at;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            into = text.substr(start, at - start);
            ++at;
            return true;
        }
        if (c < 0x20 || c > 0x7E || c == '\\' || c == '/') {
            return false;
        }
        ++at;
    }
    return false;
}

// An integer as the writer writes it: no sign but "-", no leading zero, no "-0".
bool readPlainInteger(std::string_view text, std::size_t& at, std::int64_t& into) {
    const bool negative = at < text.size() && text[at] == '-';
    const std::size_t start = negative ? at + 1 : at;
    std::size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    const std::size_t digits = end - start;
    if (digits == 0 || digits > 18 || (text[start] == '0' && (digits > 1 || negative))) {
        return false;
    }
    std::int64_t value = 0;
    for (std::size_t i = start; i < end; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    into = negative ? -value : value;
    at = end;
    return true;
}

} // namespace

WorkspaceFileChunkMetadataView WorkspaceFileChunkMetadataView::of(const WorkspaceOperationHead& head,
                                                                  const FileChunkPlace& place) {
    return {{{head.type, head.protocolVersion, head.requestID, head.hostDeviceID, head.clientDeviceID,
              head.sessionID, head.connectionInstanceID},
             head.operationID},
            {place.itemIndex, place.chunkIndex, place.offset, place.length, place.totalChunks, place.sha256}};
}

WorkspaceFileChunkMetadataView WorkspaceFileChunkMetadata::view() const {
    return WorkspaceFileChunkMetadataView::of(*this, *this);
}

WorkspaceFileChunkMetadata WorkspaceFileChunkMetadataView::owned() const {
    return {
        {{std::string(type), std::string(protocolVersion), std::string(requestID), std::string(hostDeviceID),
          std::string(clientDeviceID), std::string(sessionID), std::string(connectionInstanceID)},
         std::string(operationID)},
        {itemIndex, chunkIndex, offset, length, totalChunks, std::string(sha256)}};
}

platform::Json WorkspaceFileChunkMetadata::toJson() const {
    return view().toJson();
}

std::string WorkspaceFileChunkMetadata::text() const {
    return view().text();
}

std::optional<WorkspaceFileChunkMetadata> WorkspaceFileChunkMetadata::read(std::string_view text) {
    const auto fields = WorkspaceFileChunkMetadataView::read(text);
    return fields ? std::optional(fields->owned()) : std::nullopt;
}

platform::Json WorkspaceFileChunkMetadataView::toJson() const {
    platform::Json json = platform::Json::object();
    for (const auto& field : metadataFields) {
        if (field.kind == FieldKind::text) {
            json[std::string(field.key)] = std::string(this->*field.text);
        } else {
            json[std::string(field.key)] = this->*field.integer;
        }
    }
    return json;
}

std::string WorkspaceFileChunkMetadataView::text() const {
    std::string out;
    out.reserve(512);
    char separator = '{';
    for (const auto& field : metadataFields) {
        out += separator;
        separator = ',';
        out += '"';
        out += field.key;
        out += "\":";
        if (field.kind == FieldKind::text) {
            platform::appendJsonString(out, this->*field.text, metadataStyle.escapeSlash);
        } else {
            platform::appendJsonInteger(out, this->*field.integer);
        }
    }
    out += '}';
    return out;
}

std::optional<WorkspaceFileChunkMetadataView> WorkspaceFileChunkMetadataView::read(std::string_view text) {
    WorkspaceFileChunkMetadataView fields;
    std::size_t at = 0;
    char separator = '{';
    for (const auto& field : metadataFields) {
        // The separator, the quoted key and its colon.
        if (text.size() - at < field.key.size() + 4 || text[at] != separator || text[at + 1] != '"' ||
            text.substr(at + 2, field.key.size()) != field.key || text[at + 2 + field.key.size()] != '"' ||
            text[at + 3 + field.key.size()] != ':') {
            return std::nullopt;
        }
        at += field.key.size() + 4;
        separator = ',';
        const bool read = field.kind == FieldKind::text ? readPlainString(text, at, fields.*field.text)
                                                        : readPlainInteger(text, at, fields.*field.integer);
        if (!read) {
            return std::nullopt;
        }
    }
    if (at + 1 != text.size() || text[at] != '}') {
        return std::nullopt;
    }
    return fields;
}

bool WorkspaceFileBinaryCodec::isBinary(ByteView bytes) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

Bytes WorkspaceFileBinaryCodec::pack(const platform::Json& metadata, ByteView raw) {
    if (!metadata.is_object()) {
        invalidFrame();
    }
    if (metadata.contains(payloadBase64Key)) {
        invalidFrame();
    }
    validate(metadata, raw);
    const std::string json = platform::writeJson(metadata, metadataStyle);
    if (json.empty() || json.size() > maxMetadataBytes) {
        invalidFrame();
    }
    // Sized once and filled by copying (g++ 12 misreads chained inserts at -O3).
    Bytes frame(headBytes + json.size() + raw.size());
    auto cursor = std::copy(magic.begin(), magic.end(), frame.begin());
    const auto m = static_cast<std::uint32_t>(json.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        *cursor++ = static_cast<std::uint8_t>(m >> shift);
    }
    cursor = std::copy(json.begin(), json.end(), cursor);
    std::copy(raw.begin(), raw.end(), cursor);
    return frame;
}

// Makes the codec's outgoing packets: the one place their fields are set.
struct SecureChannelV1OutgoingPacketMaker {
    // `metadataText(length, sha256)` writes the metadata for that length and digest
    // after every check but the digest's.
    static WorkspaceFileOutgoingPacket
    make(std::size_t capacity, std::size_t expectedLength, std::size_t roomBefore, std::size_t roomAfter,
         const std::function<std::size_t(std::span<std::uint8_t>)>& fill,
         const std::function<std::string(std::size_t, const std::string&)>& metadataText,
         std::string_view keptSha256 = {}) {
        // The metadata is written once, before the bytes are read, with the expected
        // length and a digest of zeros (every digest has one length): it places the raw
        // bytes, and the real digest is later written over the zeros in the text.
        capacity = std::min(capacity, WorkspaceFileBinaryCodec::maxChunkBytes);
        const std::size_t expected = std::min(expectedLength, capacity);
        static const std::string zeroDigest(digestHexLength, '0');
        std::string json = metadataText(expected, zeroDigest);
        const auto digestAt = zeroDigestAt(json);
        const std::size_t rawAt = roomBefore + headBytes + json.size();

        WorkspaceFileOutgoingPacket packet;
        Bytes& buffer = packet.buffer_;
        // A buffer given back after an earlier record has this size already: nothing is cleared.
        buffer = platform::BufferPool::shared().take(rawAt + capacity + roomAfter);
        buffer.resize(rawAt + capacity + roomAfter);
        const std::size_t n = fill(std::span<std::uint8_t>(buffer.data() + rawAt, capacity));
        if (n > capacity) {
            throw std::logic_error("a packet's fill wrote past its capacity");
        }
        const ByteView rawHere(buffer.data() + rawAt, n);
        if (n == expected && keptSha256.size() == digestHexLength) {
            packet.sha256_ = std::string(keptSha256);
        } else {
            packet.sha256_ = hexEncodeLower(platform::sha256(rawHere)); // the digest is the bytes' own
        }
        if (n == expected && digestAt) {
            json.replace(*digestAt, digestHexLength, packet.sha256_);
        } else {
            // A length other than the expected one (a file that changed under the
            // read): the metadata is made again with what was read.
            json = metadataText(n, packet.sha256_);
        }

        // Only a metadata length other than the expected one moves the bytes.
        const std::size_t frameAt = roomBefore;
        const std::size_t rawOffset = frameAt + headBytes + json.size();
        if (rawOffset + n + roomAfter > buffer.size()) {
            buffer.resize(rawOffset + n + roomAfter);
        }
        if (rawOffset != rawAt) {
            std::memmove(buffer.data() + rawOffset, buffer.data() + rawAt, n);
        }
        auto cursor =
            std::copy(magic.begin(), magic.end(), buffer.begin() + static_cast<std::ptrdiff_t>(frameAt));
        const auto m = static_cast<std::uint32_t>(json.size());
        for (int shift = 24; shift >= 0; shift -= 8) {
            *cursor++ = static_cast<std::uint8_t>(m >> shift);
        }
        std::copy(json.begin(), json.end(), cursor);
        buffer.resize(rawOffset + n + roomAfter);
        packet.frameOffset_ = frameAt;
        packet.frameLength_ = headBytes + json.size() + n;
        packet.rawOffset_ = rawOffset;
        return packet;
    }

private:
    static constexpr std::size_t digestHexLength = 64;

    // Where the digest of zeros stands as the value of the top-level "sha256" key in the
    // compact text: right after a structural "{" or "," (a quote inside a string is
    // always escaped). None when it is not there exactly once, and the metadata is
    // then made again once the digest is known.
    static std::optional<std::size_t> zeroDigestAt(const std::string& json) {
        static const std::string field = "\"sha256\":\"" + std::string(digestHexLength, '0') + "\"";
        std::optional<std::size_t> found;
        for (auto at = json.find(field); at != std::string::npos; at = json.find(field, at + 1)) {
            if (at == 0 || (json[at - 1] != '{' && json[at - 1] != ',')) {
                continue;
            }
            if (found) {
                return std::nullopt;
            }
            found = at + field.size() - 1 - digestHexLength;
        }
        return found;
    }
};

WorkspaceFileOutgoingPacket WorkspaceFileBinaryCodec::packInPlace(
    std::size_t capacity, std::size_t expectedLength, std::size_t roomBefore, std::size_t roomAfter,
    const std::function<std::size_t(std::span<std::uint8_t>)>& fill,
    const std::function<platform::Json(std::int64_t, const std::string&)>& metadataFor) {
    return SecureChannelV1OutgoingPacketMaker::make(
        capacity, expectedLength, roomBefore, roomAfter, fill,
        [&](std::size_t length, const std::string& sha256) {
            const auto metadata = metadataFor(static_cast<std::int64_t>(length), sha256);
            if (!metadata.is_object() || metadata.contains(payloadBase64Key)) {
                invalidFrame();
            }
            std::string text = platform::writeJson(metadata, metadataStyle);
            requireMetadataSize(text);
            (void)validateAllButDigest(metadata, length);
            return text;
        });
}

WorkspaceFileOutgoingPacket WorkspaceFileBinaryCodec::packInPlace(
    std::size_t capacity, std::size_t expectedLength, std::size_t roomBefore, std::size_t roomAfter,
    const std::function<std::size_t(std::span<std::uint8_t>)>& fill,
    const std::function<WorkspaceFileChunkMetadataView(std::int64_t, const std::string&)>& metadataFor,
    std::string_view keptSha256) {
    return SecureChannelV1OutgoingPacketMaker::make(
        capacity, expectedLength, roomBefore, roomAfter, fill,
        [&](std::size_t length, const std::string& sha256) {
            const auto fields = metadataFor(static_cast<std::int64_t>(length), sha256);
            std::string text = fields.text();
            requireMetadataSize(text);
            (void)validateAllButDigest(fields, length);
            return text;
        },
        keptSha256);
}

namespace {

// The metadata text of a frame after the head's checks; its length goes to `m`.
std::string_view metadataText(ByteView frame, std::uint32_t& m) {
    if (!WorkspaceFileBinaryCodec::isBinary(frame) || frame.size() < headBytes) {
        invalidFrame();
    }
    m = readBigEndian32(frame.data() + 4);
    if (m < 1 || m > WorkspaceFileBinaryCodec::maxMetadataBytes) {
        invalidFrame();
    }
    if (frame.size() - headBytes < m ||
        frame.size() - headBytes - m > WorkspaceFileBinaryCodec::maxChunkBytes) {
        invalidFrame();
    }
    const auto metadataBytes = frame.subspan(headBytes, m);
    return std::string_view(reinterpret_cast<const char*>(metadataBytes.data()), metadataBytes.size());
}

platform::Json parseMetadata(std::string_view text) {
    platform::Json metadata = platform::parseJsonValue(text);
    if (!metadata.is_object()) {
        invalidFrame();
    }
    if (metadata.contains(payloadBase64Key)) {
        invalidFrame();
    }
    return metadata;
}

} // namespace

platform::Json WorkspaceFileBinaryCodec::check(ByteView frame) {
    std::uint32_t m = 0;
    platform::Json metadata = parseMetadata(metadataText(frame, m));
    validate(metadata, frame.subspan(headBytes + m));
    return metadata;
}

std::shared_ptr<const WorkspaceFileCheckedPacket> WorkspaceFileBinaryCodec::checkPacket(Bytes frame) {
    std::uint32_t m = 0;
    const auto text = metadataText(frame, m);
    const ByteView raw = ByteView(frame).subspan(headBytes + m);
    platform::Json metadata;
    // Read where it lies: the frame's bytes stay where they are when it moves into the packet.
    auto fields = WorkspaceFileChunkMetadataView::read(text);
    if (!fields) {
        metadata = parseMetadata(text);
    }
    const auto claimed =
        fields ? validateAllButDigest(*fields, raw.size()) : validateAllButDigest(metadata, raw.size());
    // A well-formed digest that names other bytes is the chunk's own fault, not the
    // channel's: the packet goes on with the digest of what it carries, and the file
    // layer fails that transfer alone.
    if (!isLowerOrUpperHexDigest(claimed)) {
        invalidFrame();
    }
    std::string digest = hexEncodeLower(platform::sha256(raw));
    auto* packet = new WorkspaceFileCheckedPacket{std::move(frame), std::move(metadata), std::move(fields),
                                                  headBytes + m, std::move(digest)};
    return std::shared_ptr<const WorkspaceFileCheckedPacket>(packet, [](const WorkspaceFileCheckedPacket* p) {
        platform::BufferPool::shared().give(std::move(const_cast<WorkspaceFileCheckedPacket*>(p)->frame));
        delete p;
    });
}

WorkspaceFileBinaryChunk WorkspaceFileBinaryCodec::unpack(ByteView frame) {
    platform::Json metadata = check(frame);
    const auto raw = frame.subspan(headBytes + readBigEndian32(frame.data() + 4));
    return {std::move(metadata), Bytes(raw.begin(), raw.end())};
}

Bytes WorkspaceFileBinaryCodec::encode(ByteView payload, bool enabled) {
    if (!isBinary(payload)) {
        return Bytes(payload.begin(), payload.end());
    }
    if (enabled) {
        (void)check(payload); // an invalid binary frame is never sent
        return Bytes(payload.begin(), payload.end());
    }
    auto chunk = unpack(payload);
    chunk.metadata[std::string(payloadBase64Key)] = platform::base64Encode(chunk.raw);
    return bytesOf(platform::writeJson(chunk.metadata, metadataStyle));
}

Bytes WorkspaceFileBinaryCodec::decode(ByteView payload, bool enabled) {
    if (!isBinary(payload)) {
        return Bytes(payload.begin(), payload.end());
    }
    if (!enabled) {
        invalidFrame();
    }
    (void)check(payload);
    return Bytes(payload.begin(), payload.end());
}

platform::Json WorkspaceFileBinaryCodec::metadata(ByteView payload) {
    if (isBinary(payload)) {
        return check(payload);
    }
    platform::Json value = platform::parseJsonValue(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    if (!value.is_object()) {
        invalidFrame();
    }
    return value;
}

// The channel carries this frame as its binary payload form.
const SecureChannelV1BinaryPayloadForm& secureChannelV1BinaryPayloadForm() {
    static constexpr SecureChannelV1BinaryPayloadForm form{
        WorkspaceFileBinaryCodec::capability,
        WorkspaceFileBinaryCodec::largeFilesCapability,
        &WorkspaceFileBinaryCodec::isBinary,
        [](ByteView payload) { (void)WorkspaceFileBinaryCodec::check(payload); },
        &WorkspaceFileBinaryCodec::checkPacket,
        [](ByteView payload) { return WorkspaceFileBinaryCodec::encode(payload, false); },
    };
    return form;
}

// ---- File errors ----

namespace {

std::string fileErrorDescription(FileTransferFileError::Case kind) {
    switch (kind) {
    case FileTransferFileError::Case::fileWriteOutOfSpace:
        return "The file could not be saved because there is not enough space.";
    case FileTransferFileError::Case::fileReadCorruptFile:
        return "The file does not have the announced size.";
    case FileTransferFileError::Case::cancelled:
        return "The file operation was cancelled.";
    }
    return {};
}

} // namespace

FileTransferFileError::FileTransferFileError(Case c) : Error(fileErrorDescription(c)), kind(c) {}

// ---- Streaming hash ----

void FileTransferStreamingHash::requireSpace(const std::filesystem::path& location, std::int64_t bytes,
                                             const platform::VolumeSpaceProvider& volumes) {
    const auto available = volumes.availableBytes(location);
    if (!available || bytes < 0) {
        throw FileTransferFileError::fileWriteOutOfSpace();
    }
    // available >= bytes + headroom, without forming a sum that could wrap.
    if (*available < headroomBytes || static_cast<std::uint64_t>(bytes) > *available - headroomBytes) {
        throw FileTransferFileError::fileWriteOutOfSpace();
    }
}

std::string FileTransferStreamingHash::sha256Hex(const std::filesystem::path& file,
                                                 std::int64_t expectedBytes,
                                                 const std::function<bool()>& shouldContinue,
                                                 std::stop_token stop) {
    if (expectedBytes < 0) {
        throw FileTransferFileError::fileReadCorruptFile();
    }
    int raw = -1;
    do {
        raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        throw platform::FileError::posix("open", file, errno);
    }
    const platform::UniqueFd fd(raw); // closed on every path
    return sha256Hex(fd.get(), file, expectedBytes, shouldContinue, stop);
}

std::string FileTransferStreamingHash::sha256Hex(int fd, const std::filesystem::path& file,
                                                 std::int64_t expectedBytes,
                                                 const std::function<bool()>& shouldContinue,
                                                 std::stop_token stop) {
    if (expectedBytes < 0) {
        throw FileTransferFileError::fileReadCorruptFile();
    }
    const auto proceed = [&] { return !shouldContinue || shouldContinue(); };

    platform::Sha256Hasher hasher;
    std::uint64_t total = 0;
    Bytes block(blockBytes);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw platform::FileError::posix("read", file, errno);
        }
        if (n == 0) {
            if (!proceed()) {
                throw FileTransferFileError::cancelled();
            }
            if (total != static_cast<std::uint64_t>(expectedBytes)) {
                throw FileTransferFileError::fileReadCorruptFile();
            }
            return hexEncodeLower(hasher.finalize());
        }
        if (stop.stop_requested() || !proceed()) {
            throw FileTransferFileError::cancelled();
        }
        total += static_cast<std::uint64_t>(n);
        if (total > static_cast<std::uint64_t>(expectedBytes)) {
            throw FileTransferFileError::fileReadCorruptFile();
        }
        hasher.update(ByteView(block.data(), static_cast<std::size_t>(n)));
    }
}

// ---- Invalidation ----

bool FileTransferInvalidation::isValid() const {
    std::lock_guard lock(mutex_);
    return !invalidated_;
}

void FileTransferInvalidation::invalidate() {
    std::lock_guard lock(mutex_);
    invalidated_ = true;
}

void FileTransferInvalidation::check() const {
    bool invalidated = false;
    {
        std::lock_guard lock(mutex_);
        invalidated = invalidated_;
    }
    if (invalidated) {
        throw FileTransferFileError::cancelled();
    }
}

} // namespace quandrel
