#include "HarnessKit/LiveReceiver/DisplayStreamFmp4Remuxer.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Display/LibavcodecAnnexBStreamDecoder.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

namespace quandrel {

namespace {

using E = DisplayStreamFmp4RemuxerError;

constexpr std::int64_t nalTypeNonIdrSlice = 1;
constexpr std::int64_t nalTypeIdrSlice = 5;
constexpr std::int64_t nalTypeSps = 7;
constexpr std::int64_t nalTypePps = 8;

std::string dec(std::int64_t value) {
    return platform::decimal(value);
}
std::string dec(std::uint64_t value) {
    return platform::decimal(value);
}

bool isParameterSet(std::int64_t type) {
    return type == nalTypeSps || type == nalTypePps;
}
bool isVideoSlice(std::int64_t type) {
    return type == nalTypeNonIdrSlice || type == nalTypeIdrSlice;
}

// ---- byte writing ----

void put8(Bytes& out, std::uint8_t v) {
    out.push_back(v);
}
void put16(Bytes& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
void put32(Bytes& out, std::uint32_t v) {
    const std::array<std::uint8_t, 4> b{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                                        std::uint8_t(v)};
    out.insert(out.end(), b.begin(), b.end());
}
void put64(Bytes& out, std::uint64_t v) {
    put32(out, std::uint32_t(v >> 32));
    put32(out, std::uint32_t(v));
}
void putType(Bytes& out, std::string_view type) {
    out.insert(out.end(), type.begin(), type.end());
}
void putZeros(Bytes& out, std::size_t count) {
    out.insert(out.end(), count, 0);
}
void putBytes(Bytes& out, ByteView bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::uint32_t clampU32(std::uint64_t value) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}
std::uint32_t clampU32(std::int64_t value) {
    return value < 0 ? 0 : clampU32(static_cast<std::uint64_t>(value));
}
std::uint16_t clampU16(std::size_t value) {
    return static_cast<std::uint16_t>(std::min<std::size_t>(value, 65'535));
}

Bytes box(std::string_view type, ByteView payload) {
    Bytes out;
    out.reserve(8 + payload.size());
    put32(out, clampU32(std::uint64_t(8) + payload.size()));
    putType(out, type);
    putBytes(out, payload);
    return out;
}

// A box whose payload is the concatenation of finished children.
Bytes container(std::string_view type, std::initializer_list<ByteView> children) {
    Bytes payload;
    for (ByteView child : children) {
        putBytes(payload, child);
    }
    return box(type, payload);
}

Bytes fullBox(std::string_view type, std::uint8_t version, std::uint32_t flags, ByteView payload) {
    Bytes body;
    body.reserve(4 + payload.size());
    put8(body, version);
    put8(body, std::uint8_t(flags >> 16));
    put8(body, std::uint8_t(flags >> 8));
    put8(body, std::uint8_t(flags));
    putBytes(body, payload);
    return box(type, body);
}

// Version 0, flags 0: whatever `extra` holds, then a zero UInt32.
Bytes emptyFullBox(std::string_view type, Bytes extra = {}) {
    put32(extra, 0);
    return fullBox(type, 0, 0, extra);
}

void appendUnityMatrix(Bytes& out) {
    for (std::uint32_t v : {0x00010000U, 0U, 0U, 0U, 0x00010000U, 0U, 0U, 0U, 0x40000000U}) {
        put32(out, v);
    }
}

std::uint32_t timescaleField(std::int64_t timescale) {
    return clampU32(timescale);
}

Bytes mvhd(std::int64_t timescale) {
    Bytes p;
    put32(p, 0);
    put32(p, 0);
    put32(p, timescaleField(timescale));
    put32(p, 0);
    put32(p, 0x00010000);
    put16(p, 0x0100);
    put16(p, 0);
    put32(p, 0);
    put32(p, 0);
    appendUnityMatrix(p);
    putZeros(p, 24);
    put32(p, 2);
    return fullBox("mvhd", 0, 0, p);
}

Bytes tkhd(std::int64_t width, std::int64_t height) {
    Bytes p;
    put32(p, 0);
    put32(p, 0);
    put32(p, 1);
    put32(p, 0);
    put32(p, 0);
    put32(p, 0);
    put32(p, 0);
    put16(p, 0);
    put16(p, 0);
    put16(p, 0);
    put16(p, 0);
    appendUnityMatrix(p);
    put32(p, static_cast<std::uint32_t>(width) << 16);
    put32(p, static_cast<std::uint32_t>(height) << 16);
    return fullBox("tkhd", 0, 0x000007, p);
}

Bytes mdhd(std::int64_t timescale) {
    Bytes p;
    put32(p, 0);
    put32(p, 0);
    put32(p, timescaleField(timescale));
    put32(p, 0);
    put16(p, 0x55C4);
    put16(p, 0);
    return fullBox("mdhd", 0, 0, p);
}

Bytes hdlr() {
    Bytes p;
    put32(p, 0);
    putType(p, "vide");
    putZeros(p, 12);
    putType(p, "VideoHandler");
    put8(p, 0);
    return fullBox("hdlr", 0, 0, p);
}

Bytes vmhd() {
    Bytes p;
    putZeros(p, 8);
    return fullBox("vmhd", 0, 0x000001, p);
}

Bytes dinf() {
    Bytes entries;
    put32(entries, 1);
    putBytes(entries, fullBox("url ", 0, 0x000001, {}));
    return container("dinf", {fullBox("dref", 0, 0, entries)});
}

Bytes avc1(const DisplayStreamStart& start, ByteView sps, ByteView pps) {
    Bytes p;
    putZeros(p, 6);
    put16(p, 1);
    put16(p, 0);
    put16(p, 0);
    putZeros(p, 12);
    put16(p, static_cast<std::uint16_t>(start.width));
    put16(p, static_cast<std::uint16_t>(start.height));
    put32(p, 0x00480000);
    put32(p, 0x00480000);
    put32(p, 0);
    put16(p, 1);
    putZeros(p, 32);
    put16(p, 0x0018);
    put16(p, 0xFFFF);
    putBytes(p, DisplayStreamFmp4BoxWriter::avcC(sps, pps));
    return box("avc1", p);
}

Bytes stsd(const DisplayStreamStart& start, ByteView sps, ByteView pps) {
    Bytes p;
    put32(p, 1);
    putBytes(p, avc1(start, sps, pps));
    return fullBox("stsd", 0, 0, p);
}

Bytes stbl(const DisplayStreamStart& start, ByteView sps, ByteView pps) {
    Bytes zeroSampleSize;
    put32(zeroSampleSize, 0);
    return container("stbl", {stsd(start, sps, pps), emptyFullBox("stts"), emptyFullBox("stsc"),
                              emptyFullBox("stsz", zeroSampleSize), emptyFullBox("stco")});
}

Bytes minf(const DisplayStreamStart& start, ByteView sps, ByteView pps) {
    return container("minf", {vmhd(), dinf(), stbl(start, sps, pps)});
}

Bytes mdia(const DisplayStreamStart& start, ByteView sps, ByteView pps) {
    return container("mdia", {mdhd(start.timescale), hdlr(), minf(start, sps, pps)});
}

Bytes trak(const DisplayStreamStart& start, ByteView sps, ByteView pps) {
    return container("trak", {tkhd(start.width, start.height), mdia(start, sps, pps)});
}

Bytes mvex() {
    Bytes p;
    put32(p, 1);
    put32(p, 1);
    put32(p, 0);
    put32(p, 0);
    put32(p, 0);
    return container("mvex", {fullBox("trex", 0, 0, p)});
}

// a * b + c without wrapping, or nothing.
std::optional<std::uint64_t> mulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t product = 0;
    std::uint64_t sum = 0;
    if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum)) {
        return std::nullopt;
    }
    return sum;
}

} // namespace

// ---- errors ----

DisplayStreamFmp4RemuxerError::DisplayStreamFmp4RemuxerError(Case kind, std::string description)
    : Error(std::move(description)), kind(kind) {}

E E::sequenceGap(std::uint64_t expected, std::uint64_t actual) {
    E e(Case::sequenceGap,
        "Display stream fMP4 packet sequence gap: expected " + dec(expected) + ", got " + dec(actual) + ".");
    e.first = expected;
    e.second = actual;
    return e;
}
E E::timestampBeforeStreamStart(std::int64_t timestampNs, std::int64_t startedAtNs) {
    E e(Case::timestampBeforeStreamStart, "Display stream fMP4 packet timestamp " + dec(timestampNs) +
                                              " is before stream start " + dec(startedAtNs) + ".");
    e.signedFirst = timestampNs;
    e.signedSecond = startedAtNs;
    return e;
}
E E::nonMonotonicTimestamp(std::int64_t previousNs, std::int64_t actualNs) {
    E e(Case::nonMonotonicTimestamp, "Display stream fMP4 packet timestamp moved backwards from " +
                                         dec(previousNs) + " to " + dec(actualNs) + ".");
    e.signedFirst = previousNs;
    e.signedSecond = actualNs;
    return e;
}
E E::emptyAccessUnit(std::uint64_t sequence) {
    E e(Case::emptyAccessUnit,
        "Display stream fMP4 packet " + dec(sequence) + " did not contain H.264 NAL units.");
    e.first = sequence;
    return e;
}
E E::accessUnitWithoutVideoSlice(std::uint64_t sequence) {
    E e(Case::accessUnitWithoutVideoSlice,
        "Display stream fMP4 packet " + dec(sequence) + " did not contain a VCL slice.");
    e.first = sequence;
    return e;
}
E E::malformedAnnexB(std::uint64_t sequence) {
    E e(Case::malformedAnnexB,
        "Display stream fMP4 packet " + dec(sequence) + " has malformed H.264 Annex-B payload.");
    e.first = sequence;
    return e;
}
E E::fragmentPayloadExceedsBound(std::int64_t bytes, std::int64_t maxBytes) {
    E e(Case::fragmentPayloadExceedsBound,
        "Display stream fMP4 fragment payload " + dec(bytes) + " exceeds bound " + dec(maxBytes) + ".");
    e.signedFirst = bytes;
    e.signedSecond = maxBytes;
    return e;
}
E E::initializationSegmentExceedsBound(std::int64_t bytes, std::int64_t maxBytes) {
    E e(Case::initializationSegmentExceedsBound,
        "Display stream fMP4 initialization segment " + dec(bytes) + " exceeds bound " + dec(maxBytes) + ".");
    e.signedFirst = bytes;
    e.signedSecond = maxBytes;
    return e;
}
E E::unsupportedTimescale(std::int64_t timescale) {
    E e(Case::unsupportedTimescale, "Display stream fMP4 timescale " + dec(timescale) + " is unsupported.");
    e.signedFirst = timescale;
    return e;
}
E E::invalidDimension(std::int64_t width, std::int64_t height) {
    E e(Case::invalidDimension,
        "Display stream fMP4 dimensions " + dec(width) + "x" + dec(height) + " are invalid.");
    e.signedFirst = width;
    e.signedSecond = height;
    return e;
}
E E::scaledDurationExceedsUInt32(std::uint64_t value) {
    E e(Case::scaledDurationExceedsUInt32,
        "Display stream fMP4 scaled sample duration " + dec(value) + " exceeds UInt32.");
    e.first = value;
    return e;
}
E E::invalidGenerationID() {
    return E(Case::invalidGenerationID, "Display stream fMP4 generation id must be non-empty.");
}
E E::streamIdentityMismatch() {
    return E(Case::streamIdentityMismatch,
             "Display stream fMP4 packet identity does not match the active stream.");
}
E E::missingParameterSets() {
    return E(Case::missingParameterSets,
             "Display stream fMP4 remux requires SPS and PPS before emitting media fragments.");
}
E E::parameterSetsChangedRequiresReset() {
    return E(Case::parameterSetsChangedRequiresReset,
             "Display stream fMP4 parameter sets changed; reset with a new generation before continuing.");
}
E E::noActiveStream() {
    return E(Case::noActiveStream, "Display stream fMP4 remuxer has no active stream.");
}
E E::countersExhausted() {
    return E(Case::countersExhausted, "Display stream fMP4 remuxer counters reached their end; reset with "
                                      "a new generation before continuing.");
}

// ---- access units ----

std::vector<DisplayStreamH264AnnexBNalUnit> DisplayStreamH264AnnexBAccessUnit::parse(ByteView payload,
                                                                                     std::uint64_t sequence) {
    std::vector<DisplayStreamH264AnnexBNalUnit> units;
    for (ByteView unit : LibavcodecAnnexBStreamDecoder::splitAnnexBViews(payload)) {
        units.push_back({unit.front() & 0x1F, Bytes(unit.begin(), unit.end())});
    }
    if (units.empty()) {
        throw E::malformedAnnexB(sequence);
    }
    return units;
}

DisplayStreamH264AnnexBAccessUnit
DisplayStreamH264AnnexBAccessUnit::parse(const DisplayStreamPacket& packet) {
    std::optional<Bytes> payload = platform::base64Decode(packet.payloadBase64);
    if (!payload) {
        throw E::malformedAnnexB(packet.sequence);
    }
    DisplayStreamH264AnnexBAccessUnit unit;
    unit.units = parse(*payload, packet.sequence);
    for (const DisplayStreamH264AnnexBNalUnit& nal : unit.units) {
        if (nal.type == nalTypeSps && !unit.sps) {
            unit.sps = nal.data;
        } else if (nal.type == nalTypePps && !unit.pps) {
            unit.pps = nal.data;
        }
        unit.containsVideoSlice = unit.containsVideoSlice || isVideoSlice(nal.type);
        if (!isParameterSet(nal.type)) {
            put32(unit.avccSamplePayload, static_cast<std::uint32_t>(nal.data.size()));
            putBytes(unit.avccSamplePayload, nal.data);
        }
    }
    return unit;
}

// ---- box writer ----

namespace DisplayStreamFmp4BoxWriter {

Bytes avcC(ByteView sps, ByteView pps) {
    Bytes p;
    put8(p, 1);
    put8(p, sps.size() > 1 ? sps[1] : 0);
    put8(p, sps.size() > 2 ? sps[2] : 0);
    put8(p, sps.size() > 3 ? sps[3] : 0);
    put8(p, 0xFF);
    put8(p, 0xE1);
    put16(p, clampU16(sps.size()));
    putBytes(p, sps);
    put8(p, 1);
    put16(p, clampU16(pps.size()));
    putBytes(p, pps);
    return box("avcC", p);
}

Bytes initializationSegment(const DisplayStreamStart& start, ByteView sps, ByteView pps) {
    Bytes ftyp;
    putType(ftyp, "iso6");
    put32(ftyp, 1);
    putType(ftyp, "iso6mp41avc1dash");
    Bytes out = box("ftyp", ftyp);
    putBytes(out, container("moov", {mvhd(start.timescale), trak(start, sps, pps), mvex()}));
    return out;
}

void appendMoof(Bytes& out, std::uint32_t sequenceNumber, std::uint64_t baseMediaDecodeTime,
                std::uint32_t duration, std::uint32_t sampleSize, std::uint32_t sampleFlags,
                std::int32_t dataOffset) {
    // Written in one pass: every size is fixed (moof 100, mfhd 16, traf 76, tfhd 16,
    // tfdt 20, trun 32).
    put32(out, 100);
    putType(out, "moof");
    put32(out, 16);
    putType(out, "mfhd");
    put32(out, 0);
    put32(out, sequenceNumber);
    put32(out, 76);
    putType(out, "traf");
    put32(out, 16);
    putType(out, "tfhd");
    put32(out, 0x00020000);
    put32(out, 1);
    put32(out, 20);
    putType(out, "tfdt");
    put32(out, 0x01000000);
    put64(out, baseMediaDecodeTime);
    put32(out, 32);
    putType(out, "trun");
    put32(out, 0x00000701);
    put32(out, 1);
    put32(out, static_cast<std::uint32_t>(dataOffset));
    put32(out, duration);
    put32(out, sampleSize);
    put32(out, sampleFlags);
}

void appendMdatHeader(Bytes& out, std::uint64_t sampleSize) {
    put32(out, clampU32(sampleSize + 8));
    putType(out, "mdat");
}

Bytes mediaFragment(std::uint32_t sequenceNumber, std::uint64_t baseMediaDecodeTime, std::uint32_t duration,
                    bool isKeyframe, ByteView samplePayload) {
    Bytes out;
    out.reserve(fragmentOverhead + samplePayload.size());
    appendMoof(out, sequenceNumber, baseMediaDecodeTime, duration,
               clampU32(std::uint64_t(samplePayload.size())),
               isKeyframe ? keyframeSampleFlags : nonKeyframeSampleFlags,
               static_cast<std::int32_t>(fragmentOverhead));
    appendMdatHeader(out, samplePayload.size());
    putBytes(out, samplePayload);
    return out;
}

Bytes mediaFragment(std::uint32_t sequenceNumber, std::uint64_t baseMediaDecodeTime, std::uint32_t duration,
                    bool isKeyframe, const std::vector<ByteView>& sampleUnits) {
    std::uint64_t sampleSize = 0;
    for (ByteView unit : sampleUnits) {
        sampleSize += 4 + unit.size();
    }
    Bytes out;
    out.reserve(fragmentOverhead + sampleSize);
    appendMoof(out, sequenceNumber, baseMediaDecodeTime, duration, clampU32(sampleSize),
               isKeyframe ? keyframeSampleFlags : nonKeyframeSampleFlags,
               static_cast<std::int32_t>(fragmentOverhead));
    appendMdatHeader(out, sampleSize);
    for (ByteView unit : sampleUnits) {
        put32(out, static_cast<std::uint32_t>(unit.size()));
        putBytes(out, unit);
    }
    return out;
}

} // namespace DisplayStreamFmp4BoxWriter

// ---- remuxer ----

DisplayStreamFmp4Remuxer::DisplayStreamFmp4Remuxer(std::int64_t maxFragmentPayloadBytes,
                                                   std::int64_t maxInitializationSegmentBytes)
    : maxFragmentPayloadBytes_(std::max<std::int64_t>(maxFragmentPayloadBytes, 1)),
      maxInitializationSegmentBytes_(std::max<std::int64_t>(maxInitializationSegmentBytes, 1)) {}

void DisplayStreamFmp4Remuxer::reset() {
    activeStart_.reset();
    generationID_.reset();
    sps_.reset();
    pps_.reset();
    nextPacketSequence_ = 1;
    packetSequenceExhausted_ = false;
    nextFragmentSequence_ = 1;
    previousTimestampNs_.reset();
    previousFragmentTimestampNs_.reset();
    previousArrivalNs_.reset();
    mediaTimelineNs_ = 0;
    retainedStateBytes_ = 0;
}

void DisplayStreamFmp4Remuxer::begin(const DisplayStreamStart& start, const std::string& generationID) {
    reset();
    activeStart_ = start;
    generationID_ = generationID;
}

DisplayStreamFmp4RemuxerSnapshot DisplayStreamFmp4Remuxer::snapshot() const {
    DisplayStreamFmp4RemuxerSnapshot s;
    s.generationID = generationID_;
    if (activeStart_) {
        s.streamID = activeStart_->streamId;
    }
    s.nextPacketSequence = nextPacketSequence_;
    s.nextFragmentSequence = clampU32(nextFragmentSequence_);
    s.hasParameterSets = sps_.has_value() && pps_.has_value();
    s.retainedStateBytes = retainedStateBytes_;
    s.maxFragmentPayloadBytes = maxFragmentPayloadBytes_;
    return s;
}

void DisplayStreamFmp4Remuxer::setCountersForTesting(std::uint64_t nextPacketSequence,
                                                     std::uint64_t nextFragmentSequence,
                                                     std::int64_t mediaTimelineNs) {
    nextPacketSequence_ = nextPacketSequence;
    nextFragmentSequence_ = std::clamp<std::uint64_t>(nextFragmentSequence, 1, std::uint64_t(1) << 32);
    mediaTimelineNs_ = mediaTimelineNs;
}

void DisplayStreamFmp4Remuxer::validateStart(const DisplayStreamStart& start) {
    if (start.timescale < 1) {
        throw E::unsupportedTimescale(start.timescale);
    }
    if (start.width < 1 || start.width > 65'535 || start.height < 1 || start.height > 65'535) {
        throw E::invalidDimension(start.width, start.height);
    }
}

std::uint64_t DisplayStreamFmp4Remuxer::scaledNanoseconds(std::int64_t nanoseconds,
                                                          std::int64_t timescale) const {
    if (nanoseconds < 0) {
        throw E::timestampBeforeStreamStart(nanoseconds, activeStart_ ? activeStart_->startedAtNs : 0);
    }
    if (timescale < 1) {
        throw E::unsupportedTimescale(timescale);
    }
    constexpr std::uint64_t second = 1'000'000'000;
    const auto ns = static_cast<std::uint64_t>(nanoseconds);
    const auto scale = static_cast<std::uint64_t>(timescale);
    std::optional<std::uint64_t> whole = mulAdd(ns / second, scale, 0);
    std::optional<std::uint64_t> fraction = mulAdd(ns % second, scale, second / 2);
    if (!whole || !fraction) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    std::uint64_t total = 0;
    if (__builtin_add_overflow(*whole, *fraction / second, &total)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return total;
}

void DisplayStreamFmp4Remuxer::consumePacketWithoutFragment(const DisplayStreamPacket& packet) {
    if (nextPacketSequence_ == std::numeric_limits<std::uint64_t>::max()) {
        packetSequenceExhausted_ = true;
    } else {
        nextPacketSequence_ += 1;
    }
    previousTimestampNs_ = packet.timestampNs;
    retainedStateBytes_ = static_cast<std::int64_t>((sps_ ? sps_->size() : 0) + (pps_ ? pps_->size() : 0));
}

namespace {

// An access unit's parameter sets and sample units, as views into its payload.
struct AccessUnitViews {
    std::optional<ByteView> sps;
    std::optional<ByteView> pps;
    bool containsVideoSlice = false;
    std::uint64_t sampleSize = 0; // with a 4-byte length before each unit
    std::vector<ByteView> sampleUnits;
};

AccessUnitViews scanAccessUnitViews(const std::vector<ByteView>& units) {
    AccessUnitViews scanned;
    scanned.sampleUnits.reserve(units.size());
    for (ByteView unit : units) {
        const std::int64_t type = unit.front() & 0x1F;
        if (type == nalTypeSps && !scanned.sps) {
            scanned.sps = unit;
        } else if (type == nalTypePps && !scanned.pps) {
            scanned.pps = unit;
        }
        scanned.containsVideoSlice = scanned.containsVideoSlice || isVideoSlice(type);
        if (!isParameterSet(type)) {
            scanned.sampleSize += 4 + unit.size();
            scanned.sampleUnits.push_back(unit);
        }
    }
    return scanned;
}

} // namespace

DisplayStreamFmp4RemuxResult DisplayStreamFmp4Remuxer::append(const DisplayStreamStart& start,
                                                              const DisplayStreamPacket& packet,
                                                              const std::string& generationIDText,
                                                              std::optional<std::int64_t> arrivalNs) {
    // 1. The generation.
    const std::string generationID = platform::trimWhitespaceAndNewlines(generationIDText);
    if (generationID.empty()) {
        throw E::invalidGenerationID();
    }
    // 2. The pair's own rules.
    DisplayStreamContractCore::validate(start);
    DisplayStreamContractCore::validate(packet);
    validateStart(start);
    // 3. A new generation or stream begins afresh.
    if (!generationID_ || *generationID_ != generationID || !activeStart_ ||
        activeStart_->streamId != start.streamId) {
        begin(start, generationID);
    }
    // 4.
    if (!activeStart_ || !generationID_ || *generationID_ != generationID) {
        throw E::noActiveStream();
    }
    const DisplayStreamStart& held = *activeStart_;
    // 5.
    if (packet.sessionId != held.sessionId || packet.streamId != held.streamId) {
        throw E::streamIdentityMismatch();
    }
    // 6. Sequence; a key frame further on resynchronises.
    if (packetSequenceExhausted_) {
        throw E::countersExhausted();
    }
    if (nextPacketSequence_ < packet.sequence && packet.isKeyframe) {
        nextPacketSequence_ = packet.sequence;
        previousTimestampNs_.reset();
        previousFragmentTimestampNs_.reset();
        previousArrivalNs_.reset();
    } else if (packet.sequence != nextPacketSequence_) {
        throw E::sequenceGap(nextPacketSequence_, packet.sequence);
    }
    // 7, 8. Time.
    if (packet.timestampNs < held.startedAtNs) {
        throw E::timestampBeforeStreamStart(packet.timestampNs, held.startedAtNs);
    }
    if (previousTimestampNs_ && packet.timestampNs < *previousTimestampNs_) {
        throw E::nonMonotonicTimestamp(*previousTimestampNs_, packet.timestampNs);
    }
    // 9. The access unit, scanned once; its units stay views into the payload.
    std::optional<Bytes> payload = platform::base64Decode(packet.payloadBase64);
    if (!payload) {
        throw E::malformedAnnexB(packet.sequence);
    }
    const std::vector<ByteView> units = LibavcodecAnnexBStreamDecoder::splitAnnexBViews(*payload);
    if (units.empty()) {
        throw E::malformedAnnexB(packet.sequence);
    }
    auto [sps, pps, containsVideoSlice, sampleSize, sampleUnits] = scanAccessUnitViews(units);
    // 10. Parameter sets, only as a pair.
    if (sps && pps) {
        const auto same = [](const std::optional<Bytes>& heldSet, ByteView set) {
            return std::equal(heldSet->begin(), heldSet->end(), set.begin(), set.end());
        };
        if (sps_ && pps_ && (!same(sps_, *sps) || !same(pps_, *pps))) {
            throw E::parameterSetsChangedRequiresReset();
        }
        sps_ = Bytes(sps->begin(), sps->end());
        pps_ = Bytes(pps->begin(), pps->end());
    }
    // 11. Nothing to show yet.
    if (!sps_ || !pps_ || !containsVideoSlice) {
        consumePacketWithoutFragment(packet);
        return {};
    }
    // 12. The sample.
    if (sampleSize == 0) {
        throw E::emptyAccessUnit(packet.sequence);
    }
    if (sampleSize > static_cast<std::uint64_t>(maxFragmentPayloadBytes_)) {
        throw E::fragmentPayloadExceedsBound(static_cast<std::int64_t>(sampleSize), maxFragmentPayloadBytes_);
    }
    // 13. The first fragment of a generation brings its initialization segment.
    std::optional<DisplayStreamFmp4InitializationSegment> initialization;
    if (nextFragmentSequence_ == 1) {
        Bytes data = DisplayStreamFmp4BoxWriter::initializationSegment(held, *sps_, *pps_);
        if (static_cast<std::int64_t>(data.size()) > maxInitializationSegmentBytes_) {
            throw E::initializationSegmentExceedsBound(static_cast<std::int64_t>(data.size()),
                                                       maxInitializationSegmentBytes_);
        }
        initialization = DisplayStreamFmp4InitializationSegment{generationID, held.streamId, std::move(data),
                                                                *sps_, *pps_};
    }
    // 14-16. Time in ticks; the duration is the interval that ended with this arrival.
    const std::uint64_t baseMediaDecodeTime = scaledNanoseconds(mediaTimelineNs_, held.timescale);
    std::optional<std::int64_t> delta;
    if (arrivalNs && previousArrivalNs_) {
        delta = *arrivalNs - *previousArrivalNs_;
    } else if (previousFragmentTimestampNs_) {
        delta = packet.timestampNs - *previousFragmentTimestampNs_;
    }
    std::int64_t durationNs = packet.durationNs;
    if (delta && *delta >= 1) {
        durationNs = std::max(packet.durationNs, std::min<std::int64_t>(*delta, 1'000'000'000));
    }
    const std::uint64_t duration = scaledNanoseconds(durationNs, held.timescale);
    if (duration > std::numeric_limits<std::uint32_t>::max()) {
        throw E::scaledDurationExceedsUInt32(duration);
    }
    // The commit must not pass the end of any counter.
    std::int64_t nextTimeline = 0;
    if (nextFragmentSequence_ > std::numeric_limits<std::uint32_t>::max() ||
        __builtin_add_overflow(mediaTimelineNs_, durationNs, &nextTimeline)) {
        throw E::countersExhausted();
    }
    // 17. The fragment, its sample written straight from the payload.
    const auto fragmentSequence = static_cast<std::uint32_t>(nextFragmentSequence_);
    Bytes data = DisplayStreamFmp4BoxWriter::mediaFragment(fragmentSequence, baseMediaDecodeTime,
                                                           static_cast<std::uint32_t>(duration),
                                                           packet.isKeyframe, sampleUnits);
    // 18. Commit.
    consumePacketWithoutFragment(packet);
    nextFragmentSequence_ += 1;
    previousFragmentTimestampNs_ = packet.timestampNs;
    previousArrivalNs_ = arrivalNs;
    mediaTimelineNs_ = nextTimeline;

    DisplayStreamFmp4MediaFragment fragment;
    fragment.generationID = generationID;
    fragment.streamID = held.streamId;
    fragment.sequenceNumber = fragmentSequence;
    fragment.packetSequence = packet.sequence;
    fragment.baseMediaDecodeTime = baseMediaDecodeTime;
    fragment.duration = static_cast<std::uint32_t>(duration);
    fragment.isKeyframe = packet.isKeyframe;
    fragment.samplePayloadBytes = static_cast<std::int64_t>(sampleSize);
    fragment.data = std::move(data);
    return {std::move(initialization), std::move(fragment)};
}

} // namespace quandrel
