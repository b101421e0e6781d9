#pragma once

// Display-stream packets to fragmented MP4: the Annex-B access unit of a packet,
// the box writer (one initialization segment per generation, one single-sample
// fragment per coded picture) and the remuxer that follows sequence and time.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

class DisplayStreamFmp4RemuxerError : public Error {
public:
    enum class Case {
        sequenceGap,
        timestampBeforeStreamStart,
        nonMonotonicTimestamp,
        emptyAccessUnit,
        accessUnitWithoutVideoSlice,
        malformedAnnexB,
        fragmentPayloadExceedsBound,
        initializationSegmentExceedsBound,
        unsupportedTimescale,
        invalidDimension,
        scaledDurationExceedsUInt32,
        invalidGenerationID,
        streamIdentityMismatch,
        missingParameterSets,
        parameterSetsChangedRequiresReset,
        noActiveStream,
        // A fragment number, packet sequence or timeline would pass the end of its range.
        countersExhausted,
    };

    Case kind;
    std::uint64_t first = 0;       // expected, sequence, bytes, the unsigned value
    std::uint64_t second = 0;      // actual, maxBytes
    std::int64_t signedFirst = 0;  // timestampNs, previousNs, timescale, width
    std::int64_t signedSecond = 0; // startedAtNs, actualNs, height

    static DisplayStreamFmp4RemuxerError sequenceGap(std::uint64_t expected, std::uint64_t actual);
    static DisplayStreamFmp4RemuxerError timestampBeforeStreamStart(std::int64_t timestampNs,
                                                                    std::int64_t startedAtNs);
    static DisplayStreamFmp4RemuxerError nonMonotonicTimestamp(std::int64_t previousNs,
                                                               std::int64_t actualNs);
    static DisplayStreamFmp4RemuxerError emptyAccessUnit(std::uint64_t sequence);
    static DisplayStreamFmp4RemuxerError accessUnitWithoutVideoSlice(std::uint64_t sequence);
    static DisplayStreamFmp4RemuxerError malformedAnnexB(std::uint64_t sequence);
    static DisplayStreamFmp4RemuxerError fragmentPayloadExceedsBound(std::int64_t bytes,
                                                                     std::int64_t maxBytes);
    static DisplayStreamFmp4RemuxerError initializationSegmentExceedsBound(std::int64_t bytes,
                                                                           std::int64_t maxBytes);
    static DisplayStreamFmp4RemuxerError unsupportedTimescale(std::int64_t timescale);
    static DisplayStreamFmp4RemuxerError invalidDimension(std::int64_t width, std::int64_t height);
    static DisplayStreamFmp4RemuxerError scaledDurationExceedsUInt32(std::uint64_t value);
    static DisplayStreamFmp4RemuxerError invalidGenerationID();
    static DisplayStreamFmp4RemuxerError streamIdentityMismatch();
    static DisplayStreamFmp4RemuxerError missingParameterSets();
    static DisplayStreamFmp4RemuxerError parameterSetsChangedRequiresReset();
    static DisplayStreamFmp4RemuxerError noActiveStream();
    static DisplayStreamFmp4RemuxerError countersExhausted();

    bool operator==(const DisplayStreamFmp4RemuxerError& other) const {
        return kind == other.kind && first == other.first && second == other.second &&
               signedFirst == other.signedFirst && signedSecond == other.signedSecond;
    }

private:
    DisplayStreamFmp4RemuxerError(Case kind, std::string description);
};

struct DisplayStreamH264AnnexBNalUnit {
    std::int64_t type = 0; // first byte & 0x1F
    Bytes data;            // header byte included, emulation prevention left in place

    bool operator==(const DisplayStreamH264AnnexBNalUnit&) const = default;
};

struct DisplayStreamH264AnnexBAccessUnit {
    std::vector<DisplayStreamH264AnnexBNalUnit> units; // never empty
    std::optional<Bytes> sps;
    std::optional<Bytes> pps;
    bool containsVideoSlice = false;
    Bytes avccSamplePayload; // every unit but SPS and PPS behind its 4-byte big-endian length

    bool operator==(const DisplayStreamH264AnnexBAccessUnit&) const = default;

    // Strict base64 of `payloadBase64`, then the units; only `sequence` is read
    // besides. Every failure is malformedAnnexB(sequence).
    static DisplayStreamH264AnnexBAccessUnit parse(const DisplayStreamPacket& packet);
    static std::vector<DisplayStreamH264AnnexBNalUnit> parse(ByteView payload, std::uint64_t sequence);
};

// Stateless; the output depends only on the arguments.
namespace DisplayStreamFmp4BoxWriter {

inline constexpr std::uint32_t keyframeSampleFlags = 0x02000000;
inline constexpr std::uint32_t nonKeyframeSampleFlags = 0x01010000;
inline constexpr std::size_t moofSize = 100;
inline constexpr std::size_t fragmentOverhead = moofSize + 8; // moof and the mdat header

Bytes initializationSegment(const DisplayStreamStart& start, ByteView sps, ByteView pps);
Bytes mediaFragment(std::uint32_t sequenceNumber, std::uint64_t baseMediaDecodeTime, std::uint32_t duration,
                    bool isKeyframe, ByteView samplePayload);

// The same fragment with its sample written straight from NAL units (each behind
// its 4-byte length): one copy of every byte. `sampleUnits` holds no parameter set.
Bytes mediaFragment(std::uint32_t sequenceNumber, std::uint64_t baseMediaDecodeTime, std::uint32_t duration,
                    bool isKeyframe, const std::vector<ByteView>& sampleUnits);

// The moof of a one-sample fragment whose sample follows in the mdat; `out` grows by moofSize.
void appendMoof(Bytes& out, std::uint32_t sequenceNumber, std::uint64_t baseMediaDecodeTime,
                std::uint32_t duration, std::uint32_t sampleSize, std::uint32_t sampleFlags,
                std::int32_t dataOffset);
// The 8-byte mdat header for a sample of `sampleSize` bytes.
void appendMdatHeader(Bytes& out, std::uint64_t sampleSize);

Bytes avcC(ByteView sps, ByteView pps);

} // namespace DisplayStreamFmp4BoxWriter

struct DisplayStreamFmp4InitializationSegment {
    std::string generationID;
    std::string streamID;
    Bytes data;
    Bytes sps;
    Bytes pps;

    bool operator==(const DisplayStreamFmp4InitializationSegment&) const = default;
};

struct DisplayStreamFmp4MediaFragment {
    std::string generationID;
    std::string streamID;
    std::uint32_t sequenceNumber = 0;
    std::uint64_t packetSequence = 0;
    std::uint64_t baseMediaDecodeTime = 0;
    std::uint32_t duration = 0;
    bool isKeyframe = false;
    std::int64_t samplePayloadBytes = 0;
    Bytes data;

    bool operator==(const DisplayStreamFmp4MediaFragment&) const = default;
};

struct DisplayStreamFmp4RemuxResult {
    std::optional<DisplayStreamFmp4InitializationSegment> initializationSegment;
    std::optional<DisplayStreamFmp4MediaFragment> mediaFragment;

    bool operator==(const DisplayStreamFmp4RemuxResult&) const = default;
};

struct DisplayStreamFmp4RemuxerSnapshot {
    std::optional<std::string> generationID;
    std::optional<std::string> streamID;
    std::uint64_t nextPacketSequence = 1;
    std::uint32_t nextFragmentSequence = 1;
    bool hasParameterSets = false;
    std::int64_t retainedStateBytes = 0;
    std::int64_t maxFragmentPayloadBytes = 0;

    bool operator==(const DisplayStreamFmp4RemuxerSnapshot&) const = default;
};

// Not shared between threads: its owner serialises every call.
class DisplayStreamFmp4Remuxer {
public:
    static constexpr std::int64_t defaultMaxFragmentPayloadBytes = 1'048'576;
    static constexpr std::int64_t defaultMaxInitializationSegmentBytes = 65'536;

    // Values below 1 become 1.
    DisplayStreamFmp4Remuxer(std::int64_t maxFragmentPayloadBytes,
                             std::int64_t maxInitializationSegmentBytes);

    // Throws DisplayStreamFmp4RemuxerError or the contract's DisplayStreamContractError.
    // A failure keeps what earlier steps changed (a begun generation, a resynchronisation,
    // stored parameter sets) but never consumes the packet.
    DisplayStreamFmp4RemuxResult append(const DisplayStreamStart& start, const DisplayStreamPacket& packet,
                                        const std::string& generationID,
                                        std::optional<std::int64_t> arrivalNs);
    void reset();
    DisplayStreamFmp4RemuxerSnapshot snapshot() const;

    // Ticks of `nanoseconds` at `timescale`, the fractional tick rounded half up; the
    // largest UInt64 when the arithmetic overflows.
    std::uint64_t scaledNanoseconds(std::int64_t nanoseconds, std::int64_t timescale) const;

    // For tests of the counters' ends: the next packet sequence, the next fragment
    // number (up to 2^32, which means every number is used) and the timeline.
    void setCountersForTesting(std::uint64_t nextPacketSequence, std::uint64_t nextFragmentSequence,
                               std::int64_t mediaTimelineNs);

private:
    void begin(const DisplayStreamStart& start, const std::string& generationID);
    void consumePacketWithoutFragment(const DisplayStreamPacket& packet);
    static void validateStart(const DisplayStreamStart& start);

    std::int64_t maxFragmentPayloadBytes_;
    std::int64_t maxInitializationSegmentBytes_;
    std::optional<DisplayStreamStart> activeStart_;
    std::optional<std::string> generationID_;
    std::optional<Bytes> sps_;
    std::optional<Bytes> pps_;
    std::uint64_t nextPacketSequence_ = 1;
    // Past the last packet sequence (after one numbered UInt64's largest value).
    bool packetSequenceExhausted_ = false;
    // 1 ... 2^32; 2^32 once fragment 4,294,967,295 was written.
    std::uint64_t nextFragmentSequence_ = 1;
    std::optional<std::int64_t> previousTimestampNs_;
    std::optional<std::int64_t> previousFragmentTimestampNs_;
    std::optional<std::int64_t> previousArrivalNs_;
    std::int64_t mediaTimelineNs_ = 0;
    std::int64_t retainedStateBytes_ = 0;
};

} // namespace quandrel
