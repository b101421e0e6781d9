#include "HarnessKit/SignaturePad/SignaturePadInputCore.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quandrel {

namespace {

std::string inputErrorDescription(SignaturePadInputError::Case kind) {
    return "The operation could not be completed. (SignaturePadInputError error " +
           std::to_string(static_cast<int>(kind)) + ".)";
}

bool isUnit(double value) {
    return std::isfinite(value) && value >= 0 && value <= 1;
}

template <std::size_t N> bool isOneOf(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

constexpr std::string_view pointerDown = "pointer_down";
constexpr std::string_view pointerMove = "pointer_move";
constexpr std::string_view pointerUp = "pointer_up";
constexpr std::string_view cancelEvent = "cancel";

} // namespace

SignaturePadInputError::SignaturePadInputError(Case c) : Error(inputErrorDescription(c)), kind(c) {}

// MARK: preview content

SignaturePadPreviewContentRect::SignaturePadPreviewContentRect(double x_, double y_, double width_,
                                                               double height_)
    : x(x_), y(y_), width(width_), height(height_) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        width <= 0 || height <= 0) {
        throw SignaturePadInputError::invalidPreviewRect();
    }
}

std::pair<double, double> SignaturePadPreviewContentRect::normalize(double previewX, double previewY) const {
    const double u = (previewX - x) / width;
    const double v = (previewY - y) / height;
    if (!isUnit(u) || !isUnit(v)) {
        throw SignaturePadInputError::pointOutsideVisibleContent();
    }
    return {u, v};
}

SignaturePadPreviewContentRect SignaturePadPreviewContentRect::aspectFit(double sourceWidth,
                                                                         double sourceHeight,
                                                                         double surfaceWidth,
                                                                         double surfaceHeight) {
    for (const double value : {sourceWidth, sourceHeight, surfaceWidth, surfaceHeight}) {
        if (!std::isfinite(value) || value <= 0) {
            throw SignaturePadInputError::invalidPreviewRect();
        }
    }
    const double scale = std::min(surfaceHeight / sourceHeight, surfaceWidth / sourceWidth);
    const double width = sourceWidth * scale;
    const double height = sourceHeight * scale;
    // The constructor refuses what overflowed or vanished on the way.
    return SignaturePadPreviewContentRect((surfaceWidth - width) * 0.5, (surfaceHeight - height) * 0.5, width,
                                          height);
}

// MARK: touch lifecycle

SignaturePadTouchLifecycle::Action SignaturePadTouchLifecycle::began(bool insideVisibleContent) {
    if (state_ != State::idle) {
        return Action::none; // a second touch while one is tracked
    }
    if (insideVisibleContent) {
        state_ = State::drawing;
        return Action::pointerDown;
    }
    state_ = State::waitingForVisibleContent;
    return Action::none;
}

SignaturePadTouchLifecycle::Action SignaturePadTouchLifecycle::moved(bool insideVisibleContent) {
    switch (state_) {
    case State::idle:
        return Action::none;
    case State::waitingForVisibleContent:
        if (insideVisibleContent) {
            state_ = State::drawing;
            return Action::pointerDown;
        }
        return Action::none;
    case State::drawing:
        return insideVisibleContent ? Action::pointerMove : Action::none;
    }
    return Action::none;
}

SignaturePadTouchLifecycle::Action SignaturePadTouchLifecycle::ended() {
    const bool wasDrawing = state_ == State::drawing;
    state_ = State::idle;
    return wasDrawing ? Action::pointerUp : Action::none;
}

SignaturePadTouchLifecycle::Action SignaturePadTouchLifecycle::cancelled() {
    const bool wasDrawing = state_ == State::drawing;
    state_ = State::idle;
    return wasDrawing ? Action::cancel : Action::none;
}

std::string_view eventTypeOf(SignaturePadTouchLifecycle::Action action) {
    using Action = SignaturePadTouchLifecycle::Action;
    switch (action) {
    case Action::pointerDown:
        return pointerDown;
    case Action::pointerMove:
        return pointerMove;
    case Action::pointerUp:
        return pointerUp;
    case Action::cancel:
        return cancelEvent;
    case Action::none:
        break;
    }
    return {};
}

// MARK: collector

std::vector<SignaturePadInputSample>
SignaturePadInputCollector::append(std::uint32_t pointerID, const std::string& eventType,
                                   const std::string& tool, double u, double v,
                                   std::optional<double> pressure, std::int64_t timestampNs) {
    namespace Values = SignaturePadProtocolValues;
    if (pointerID != 1 && pointerID != 2) {
        throw SignaturePadInputError::invalidSample();
    }
    if (!isOneOf(eventType, Values::eventTypes) || !isOneOf(tool, Values::tools)) {
        throw SignaturePadInputError::invalidSample();
    }
    if (timestampNs < 0 || !isUnit(u) || !isUnit(v)) {
        throw SignaturePadInputError::invalidSample();
    }
    if (pressure && !isUnit(*pressure)) {
        throw SignaturePadInputError::invalidSample();
    }
    const bool active = activePointerIDs_.contains(pointerID);
    if (eventType == pointerDown ? active : !active) {
        throw SignaturePadInputError::invalidPointerLifecycle();
    }

    SignaturePadInputSample sample{nextSequence_, pointerID, eventType, tool, u, v, pressure, timestampNs};
    nextSequence_ += 1;
    if (eventType == pointerMove) {
        pendingMove_ = std::move(sample); // an earlier pending move is dropped with its number
        return {};
    }
    std::vector<SignaturePadInputSample> result;
    if (pendingMove_) {
        result.push_back(std::move(*pendingMove_));
        pendingMove_.reset();
    }
    result.push_back(std::move(sample));
    if (eventType == pointerDown) {
        activePointerIDs_.insert(pointerID);
    } else {
        activePointerIDs_.erase(pointerID);
    }
    return result;
}

std::vector<SignaturePadInputSample> SignaturePadInputCollector::flushPendingMoves() {
    std::vector<SignaturePadInputSample> result;
    if (pendingMove_) {
        result.push_back(std::move(*pendingMove_));
        pendingMove_.reset();
    }
    return result;
}

void SignaturePadInputCollector::reset() {
    nextSequence_ = 1;
    activePointerIDs_.clear();
    pendingMove_.reset();
}

void SignaturePadInputCollector::abandonActiveStrokePreservingSequence() {
    activePointerIDs_.clear();
    pendingMove_.reset();
}

// MARK: draft compiler

std::vector<SignaturePadInputSample>
SignaturePadDraftCompiler::samples(const std::vector<SignaturePadDraftStroke>& strokes,
                                   std::uint64_t startingAt) {
    std::size_t capacity = 0;
    for (const auto& stroke : strokes) {
        capacity += std::max<std::size_t>(2, stroke.points.size());
    }
    std::vector<SignaturePadInputSample> result;
    result.reserve(capacity);
    std::uint64_t sequence = startingAt;
    const auto add = [&](const SignaturePadDraftStroke& stroke, const SignaturePadDraftPoint& point,
                         std::string_view eventType, std::int64_t timestampNs) {
        result.push_back({sequence, 1, std::string(eventType), stroke.tool, point.u, point.v, point.pressure,
                          std::max<std::int64_t>(1, timestampNs)});
        sequence += 1;
    };
    for (const auto& stroke : strokes) {
        const auto& points = stroke.points;
        if (points.empty()) {
            continue;
        }
        if (points.size() == 1) {
            const auto& point = points.front();
            add(stroke, point, pointerDown, point.timestampNs);
            // Saturates rather than wrapping at the largest timestamp.
            const std::int64_t later = point.timestampNs == std::numeric_limits<std::int64_t>::max()
                                           ? point.timestampNs
                                           : point.timestampNs + 1;
            add(stroke, point, pointerUp, later);
            continue;
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::string_view type = i == 0                   ? pointerDown
                                          : i + 1 == points.size() ? pointerUp
                                                                   : pointerMove;
            add(stroke, points[i], type, points[i].timestampNs);
        }
    }
    return result;
}

// MARK: delivery window

std::optional<SignaturePadDraftDeliveryWindow::Range> SignaturePadDraftDeliveryWindow::reserve() {
    const auto count = static_cast<std::uint64_t>(sampleCount_);
    if (cancelled_ || writing_ || acknowledgedThrough_ != sentThrough_ || acknowledgedThrough_ >= count) {
        return std::nullopt;
    }
    const std::uint64_t upper = std::min(acknowledgedThrough_ + batchSize, count);
    Range range{static_cast<std::size_t>(acknowledgedThrough_), static_cast<std::size_t>(upper)};
    sentThrough_ = upper;
    writing_ = true;
    return range;
}

void SignaturePadDraftDeliveryWindow::written() {
    writing_ = false;
}

bool SignaturePadDraftDeliveryWindow::acknowledge(std::uint64_t through) {
    if (cancelled_ || through <= acknowledgedThrough_ || through > sentThrough_) {
        return false;
    }
    acknowledgedThrough_ = through;
    return true;
}

void SignaturePadDraftDeliveryWindow::cancel() {
    cancelled_ = true;
}

bool SignaturePadDraftDeliveryWindow::isComplete() const {
    return !writing_ && !cancelled_ && acknowledgedThrough_ == static_cast<std::uint64_t>(sampleCount_);
}

} // namespace quandrel
