#pragma once

// The drawing side of a signature pad: touches on the preview of the signing
// region become numbered, checked samples, sent live while the user draws or as
// a finished draft replayed in paced batches. Plain values, one thread at a time.

#include "Platform/Core/Error.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/SignaturePad/SignaturePadProtocol.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quandrel {

// No text of its own, like the protocol's error: a refusal names its case only.
class SignaturePadInputError : public Error {
public:
    enum class Case {
        invalidPreviewRect,
        pointOutsideVisibleContent,
        invalidSample,
        invalidPointerLifecycle
    };

    Case kind;

    static SignaturePadInputError invalidPreviewRect() {
        return SignaturePadInputError(Case::invalidPreviewRect);
    }
    static SignaturePadInputError pointOutsideVisibleContent() {
        return SignaturePadInputError(Case::pointOutsideVisibleContent);
    }
    static SignaturePadInputError invalidSample() { return SignaturePadInputError(Case::invalidSample); }
    static SignaturePadInputError invalidPointerLifecycle() {
        return SignaturePadInputError(Case::invalidPointerLifecycle);
    }

    bool operator==(const SignaturePadInputError& other) const { return kind == other.kind; }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    explicit SignaturePadInputError(Case kind);
};

// Where the region's picture lies on the drawing surface.
struct SignaturePadPreviewContentRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Finite values and a positive size, else invalidPreviewRect.
    SignaturePadPreviewContentRect(double x, double y, double width, double height);

    // A surface point as (u, v) inside the content; pointOutsideVisibleContent
    // unless both lie in 0...1.
    std::pair<double, double> normalize(double previewX, double previewY) const;

    // The source centred on the surface at the largest scale that fits it whole.
    static SignaturePadPreviewContentRect aspectFit(double sourceWidth, double sourceHeight,
                                                    double surfaceWidth, double surfaceHeight);

    bool operator==(const SignaturePadPreviewContentRect&) const = default;
};

// One touch's phases as pointer actions; a stroke starts only once the touch is
// inside the visible content, and moves outside it are dropped.
class SignaturePadTouchLifecycle {
public:
    enum class Action { none, pointerDown, pointerMove, pointerUp, cancel };

    Action began(bool insideVisibleContent);
    Action moved(bool insideVisibleContent);
    Action ended();
    Action cancelled();

    bool operator==(const SignaturePadTouchLifecycle&) const = default;

private:
    enum class State { idle, waitingForVisibleContent, drawing };
    State state_ = State::idle;
};

// The event type word an action sends; empty for none.
std::string_view eventTypeOf(SignaturePadTouchLifecycle::Action action);

// Checks pointer events, numbers them and coalesces moves: only the latest move
// waits to be sent, in one slot shared by both pointers.
class SignaturePadInputCollector {
public:
    // The samples to send now (none, one, or the pending move and this event).
    // Throws SignaturePadInputError and changes nothing on a refusal.
    std::vector<SignaturePadInputSample> append(std::uint32_t pointerID, const std::string& eventType,
                                                const std::string& tool, double u, double v,
                                                std::optional<double> pressure, std::int64_t timestampNs);
    std::vector<SignaturePadInputSample> flushPendingMoves();
    void reset();
    // Drops the stroke in progress but keeps the numbering going.
    void abandonActiveStrokePreservingSequence();

    std::uint64_t nextSequence() const { return nextSequence_; }

private:
    std::uint64_t nextSequence_ = 1;
    std::set<std::uint32_t> activePointerIDs_;
    std::optional<SignaturePadInputSample> pendingMove_;
};

struct SignaturePadDraftPoint {
    double u = 0;
    double v = 0;
    std::optional<double> pressure;
    std::int64_t timestampNs = 0;

    bool operator==(const SignaturePadDraftPoint&) const = default;
};

struct SignaturePadDraftStroke {
    platform::Uuid id = platform::Uuid::random();
    std::string tool;
    std::vector<SignaturePadDraftPoint> points;

    bool operator==(const SignaturePadDraftStroke&) const = default;
};

namespace SignaturePadDraftCompiler {
// One sample sequence for the whole drawing, numbered from `startingAt`; a
// one-point stroke gets an added up one nanosecond later.
std::vector<SignaturePadInputSample> samples(const std::vector<SignaturePadDraftStroke>& strokes,
                                             std::uint64_t startingAt);
} // namespace SignaturePadDraftCompiler

// A compiled draft cut into batches of at most 16 samples, one batch in flight,
// the next one only once the host acknowledged all that was sent.
class SignaturePadDraftDeliveryWindow {
public:
    static constexpr std::uint64_t batchSize = 16;

    struct Range {
        std::size_t lowerBound = 0;
        std::size_t upperBound = 0; // not included

        bool operator==(const Range&) const = default;
    };

    explicit SignaturePadDraftDeliveryWindow(std::size_t sampleCount) : sampleCount_(sampleCount) {}

    std::optional<Range> reserve();
    void written();
    bool acknowledge(std::uint64_t through);
    void cancel();
    bool isComplete() const;

    std::uint64_t sentThrough() const { return sentThrough_; }
    std::uint64_t acknowledgedThrough() const { return acknowledgedThrough_; }

private:
    std::uint64_t sentThrough_ = 0;
    std::uint64_t acknowledgedThrough_ = 0;
    std::size_t sampleCount_ = 0;
    bool writing_ = false;
    bool cancelled_ = false;
};

} // namespace quandrel
