#include "HarnessKit/SignaturePad/SignaturePadInputCore.hpp"

#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quandrel {
namespace signature_pad_input_core_tests {
namespace {

using Action = SignaturePadTouchLifecycle::Action;
using Error = SignaturePadInputError;
using Range = SignaturePadDraftDeliveryWindow::Range;

std::vector<std::uint64_t> sequencesOf(const std::vector<SignaturePadInputSample>& samples) {
    std::vector<std::uint64_t> out;
    for (const auto& sample : samples) {
        out.push_back(sample.sequence);
    }
    return out;
}

std::vector<std::string> typesOf(const std::vector<SignaturePadInputSample>& samples) {
    std::vector<std::string> out;
    for (const auto& sample : samples) {
        out.push_back(sample.eventType);
    }
    return out;
}

// MARK: preview content

TEST(SignaturePadPreviewContent, AspectFitCentresTheSourceAndNormalizesSurfacePoints) {
    const auto wide = SignaturePadPreviewContentRect::aspectFit(1920, 1080, 1180, 820);
    EXPECT_DOUBLE_EQ(wide.x, 0);
    EXPECT_DOUBLE_EQ(wide.y, 78.125);
    EXPECT_DOUBLE_EQ(wide.width, 1180);
    EXPECT_DOUBLE_EQ(wide.height, 663.75);

    const auto strip = SignaturePadPreviewContentRect::aspectFit(300, 120, 1024, 768);
    EXPECT_EQ(strip, SignaturePadPreviewContentRect(0, 179.2, 1024, 409.6));
    EXPECT_EQ(strip.normalize(512, 384), std::make_pair(0.5, 0.5));
    // Letterbox bars are outside the content.
    EXPECT_EQ(testing::thrownError<Error>([&] { strip.normalize(512, 100); }),
              Error::pointOutsideVisibleContent());
    EXPECT_EQ(testing::thrownError<Error>([&] { strip.normalize(1024.5, 384); }),
              Error::pointOutsideVisibleContent());

    // A tall source is pillarboxed.
    const auto tall = SignaturePadPreviewContentRect::aspectFit(100, 200, 400, 200);
    EXPECT_EQ(tall, SignaturePadPreviewContentRect(150, 0, 100, 200));
    EXPECT_EQ(tall.normalize(250, 200), std::make_pair(1.0, 1.0)); // edges included
    EXPECT_EQ(tall.normalize(150, 0), std::make_pair(0.0, 0.0));
    EXPECT_EQ(testing::thrownError<Error>([&] { tall.normalize(149.99, 100); }),
              Error::pointOutsideVisibleContent());
}

TEST(SignaturePadPreviewContent, RefusesDegenerateRectanglesAndInputs) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& rect : std::vector<std::array<double, 4>>{
             {0, 0, 0, 10}, {0, 0, 10, -1}, {nan, 0, 10, 10}, {0, inf, 10, 10}, {0, 0, inf, 10}}) {
        EXPECT_EQ(testing::thrownError<Error>(
                      [&] { SignaturePadPreviewContentRect(rect[0], rect[1], rect[2], rect[3]); }),
                  Error::invalidPreviewRect());
    }
    for (const auto& sizes :
         std::vector<std::array<double, 4>>{{0, 1080, 1180, 820},
                                            {1920, -1, 1180, 820},
                                            {1920, 1080, 0, 820},
                                            {nan, 1080, 1180, 820},
                                            {1920, 1080, inf, 820},
                                            // Too small to survive the scale: the width vanishes.
                                            {std::numeric_limits<double>::min(), 1e300, 1, 1}}) {
        EXPECT_EQ(testing::thrownError<Error>([&] {
                      SignaturePadPreviewContentRect::aspectFit(sizes[0], sizes[1], sizes[2], sizes[3]);
                  }),
                  Error::invalidPreviewRect());
    }
}

// MARK: touch lifecycle

TEST(SignaturePadTouchLifecycle, StrokesStartInsideTheContentAndIgnoreASecondTouch) {
    struct Step {
        const char* operation;
        bool inside;
        Action expected;
    };
    const std::vector<Step> steps = {
        {"moved", true, Action::none},                                        // idle: nothing tracked
        {"began", false, Action::none},                                       // waits for the content
        {"began", true, Action::none},                                        // a second touch is ignored
        {"moved", false, Action::none},                                       // still outside
        {"moved", true, Action::pointerDown}, {"moved", false, Action::none}, // dropped, the stroke goes on
        {"moved", true, Action::pointerMove}, {"began", true, Action::none},  // ignored while drawing
        {"ended", false, Action::pointerUp},  {"ended", false, Action::none}, // idle again
        {"began", true, Action::pointerDown}, {"cancelled", false, Action::cancel},
        {"began", false, Action::none},       {"ended", false, Action::none}, // ended while waiting
        {"began", false, Action::none},       {"cancelled", false, Action::none},
        {"moved", true, Action::none}, // and back to idle
    };
    SignaturePadTouchLifecycle touch;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        const std::string operation = step.operation;
        const Action action = operation == "began"   ? touch.began(step.inside)
                              : operation == "moved" ? touch.moved(step.inside)
                              : operation == "ended" ? touch.ended()
                                                     : touch.cancelled();
        EXPECT_EQ(action, step.expected) << "step " << i << " " << operation;
    }
    EXPECT_EQ(eventTypeOf(Action::pointerDown), "pointer_down");
    EXPECT_EQ(eventTypeOf(Action::cancel), "cancel");
    EXPECT_EQ(eventTypeOf(Action::none), "");
}

// MARK: collector

TEST(SignaturePadInputCollector, CoalescesMovesAndHandsThePendingOneOutBeforeTheNextEvent) {
    SignaturePadInputCollector collector;
    const auto down = collector.append(1, "pointer_down", "stylus", 0.1, 0.2, 0.5, 100);
    EXPECT_EQ(sequencesOf(down), (std::vector<std::uint64_t>{1}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(collector.append(1, "pointer_move", "stylus", 0.2 + i * 0.1, 0.3, 0.6, 200 + i).empty());
    }
    const auto up = collector.append(1, "pointer_up", "stylus", 0.9, 0.9, std::nullopt, 300);
    EXPECT_EQ(sequencesOf(up), (std::vector<std::uint64_t>{4, 5}));
    EXPECT_EQ(typesOf(up), (std::vector<std::string>{"pointer_move", "pointer_up"}));
    // The arguments travel unchanged.
    EXPECT_EQ(up[0], (SignaturePadInputSample{4, 1, "pointer_move", "stylus", 0.2 + 2 * 0.1, 0.3, 0.6, 202}));
    EXPECT_EQ(up[1], (SignaturePadInputSample{5, 1, "pointer_up", "stylus", 0.9, 0.9, std::nullopt, 300}));
    EXPECT_EQ(collector.nextSequence(), 6u);
    EXPECT_TRUE(collector.flushPendingMoves().empty());
}

TEST(SignaturePadInputCollector, OneMoveSlotIsSharedByBothPointers) {
    SignaturePadInputCollector collector;
    collector.append(1, "pointer_down", "finger", 0.1, 0.1, std::nullopt, 1);
    collector.append(2, "pointer_down", "finger", 0.5, 0.5, std::nullopt, 2);
    collector.append(1, "pointer_move", "finger", 0.2, 0.2, std::nullopt, 3); // sequence 3, lost
    collector.append(2, "pointer_move", "finger", 0.6, 0.6, std::nullopt, 4); // sequence 4
    const auto flushed = collector.flushPendingMoves();
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(flushed[0].pointerID, 2u);
    EXPECT_EQ(flushed[0].sequence, 4u);
    EXPECT_TRUE(collector.flushPendingMoves().empty());
    // A cancel ends pointer 1 only.
    EXPECT_EQ(sequencesOf(collector.append(1, "cancel", "finger", 0.2, 0.2, std::nullopt, 5)),
              (std::vector<std::uint64_t>{5}));
    EXPECT_EQ(collector.append(2, "pointer_up", "finger", 0.6, 0.6, std::nullopt, 6).size(), 1u);
}

TEST(SignaturePadInputCollector, RefusesBadSamplesAndLifecyclesWithoutTakingANumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::uint32_t pointer;
        std::string type;
        std::string tool;
        double u;
        double v;
        std::optional<double> pressure;
        std::int64_t timestamp;
        Error error;
    };
    // Pointer 1 is down when each case runs.
    const std::vector<Case> cases = {
        {"pointer 3", 3, "pointer_move", "finger", 0.5, 0.5, {}, 1, Error::invalidSample()},
        {"pointer 0", 0, "pointer_move", "finger", 0.5, 0.5, {}, 1, Error::invalidSample()},
        {"unknown event", 1, "pointer_hover", "finger", 0.5, 0.5, {}, 1, Error::invalidSample()},
        {"unknown tool", 1, "pointer_move", "pencil", 0.5, 0.5, {}, 1, Error::invalidSample()},
        {"tool in capitals", 1, "pointer_move", "Finger", 0.5, 0.5, {}, 1, Error::invalidSample()},
        {"u below 0", 1, "pointer_move", "finger", -0.0001, 0.5, {}, 1, Error::invalidSample()},
        {"v above 1", 1, "pointer_move", "finger", 0.5, 1.0001, {}, 1, Error::invalidSample()},
        {"u not a number", 1, "pointer_move", "finger", nan, 0.5, {}, 1, Error::invalidSample()},
        {"pressure 1.5", 1, "pointer_move", "finger", 0.5, 0.5, 1.5, 1, Error::invalidSample()},
        {"pressure not a number", 1, "pointer_move", "finger", 0.5, 0.5, nan, 1, Error::invalidSample()},
        {"timestamp -1", 1, "pointer_move", "finger", 0.5, 0.5, {}, -1, Error::invalidSample()},
        // A bad sample is refused as a sample before its lifecycle is looked at.
        {"bad second down", 1, "pointer_down", "finger", 2, 0.5, {}, 1, Error::invalidSample()},
        {"second down", 1, "pointer_down", "finger", 0.5, 0.5, {}, 1, Error::invalidPointerLifecycle()},
        {"move of a pointer not down",
         2,
         "pointer_move",
         "finger",
         0.5,
         0.5,
         {},
         1,
         Error::invalidPointerLifecycle()},
        {"up of a pointer not down",
         2,
         "pointer_up",
         "finger",
         0.5,
         0.5,
         {},
         1,
         Error::invalidPointerLifecycle()},
        {"cancel of a pointer not down",
         2,
         "cancel",
         "finger",
         0.5,
         0.5,
         {},
         1,
         Error::invalidPointerLifecycle()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignaturePadInputCollector collector;
        collector.append(1, "pointer_down", "finger", 0.5, 0.5, std::nullopt, 0);
        collector.append(1, "pointer_move", "finger", 0.6, 0.6, std::nullopt, 0);
        EXPECT_EQ(testing::thrownError<Error>([&] {
                      collector.append(c.pointer, c.type, c.tool, c.u, c.v, c.pressure, c.timestamp);
                  }),
                  c.error);
        EXPECT_EQ(collector.nextSequence(), 3u);
        // The pending move survived the refusal.
        EXPECT_EQ(sequencesOf(collector.flushPendingMoves()), (std::vector<std::uint64_t>{2}));
    }
    // The ends of the ranges pass.
    SignaturePadInputCollector collector;
    EXPECT_EQ(collector.append(1, "pointer_down", "stylus", 1.0, 0.0, 0.0, 0).size(), 1u);
    EXPECT_EQ(collector.append(2, "pointer_down", "finger", 0.0, 1.0, 1.0, 0).size(), 1u);
}

TEST(SignaturePadInputCollector, ResetRenumbersAndAbandoningKeepsTheNumbering) {
    SignaturePadInputCollector collector;
    collector.append(1, "pointer_down", "finger", 0.5, 0.5, std::nullopt, 1);
    collector.append(1, "pointer_move", "finger", 0.6, 0.6, std::nullopt, 2);
    collector.abandonActiveStrokePreservingSequence();
    EXPECT_TRUE(collector.flushPendingMoves().empty());
    // Pointer 1 may go down again, and the numbering goes on.
    EXPECT_EQ(sequencesOf(collector.append(1, "pointer_down", "finger", 0.5, 0.5, std::nullopt, 3)),
              (std::vector<std::uint64_t>{3}));
    collector.append(1, "pointer_move", "finger", 0.6, 0.6, std::nullopt, 4);
    collector.reset();
    EXPECT_TRUE(collector.flushPendingMoves().empty());
    EXPECT_EQ(sequencesOf(collector.append(1, "pointer_down", "finger", 0.5, 0.5, std::nullopt, 5)),
              (std::vector<std::uint64_t>{1}));
}

// MARK: draft compiler

TEST(SignaturePadDraftCompiler, CompilesStrokesIntoOneNumberedSequence) {
    const SignaturePadDraftStroke dot{platform::Uuid::random(), "stylus", {{0.1, 0.2, 0.3, 50}}};
    const SignaturePadDraftStroke empty{platform::Uuid::random(), "finger", {}};
    const SignaturePadDraftStroke line{
        platform::Uuid::random(),
        "finger",
        {{0.2, 0.2, std::nullopt, 0}, {0.3, 0.3, std::nullopt, 60}, {0.4, 0.4, std::nullopt, 70}}};
    const auto samples = SignaturePadDraftCompiler::samples({dot, empty, line}, 10);
    const std::vector<SignaturePadInputSample> expected = {
        {10, 1, "pointer_down", "stylus", 0.1, 0.2, 0.3, 50},
        {11, 1, "pointer_up", "stylus", 0.1, 0.2, 0.3, 51},
        {12, 1, "pointer_down", "finger", 0.2, 0.2, std::nullopt, 1}, // timestamp 0 becomes 1
        {13, 1, "pointer_move", "finger", 0.3, 0.3, std::nullopt, 60},
        {14, 1, "pointer_up", "finger", 0.4, 0.4, std::nullopt, 70},
    };
    EXPECT_EQ(samples, expected);
    EXPECT_TRUE(SignaturePadDraftCompiler::samples({}, 1).empty());
    EXPECT_TRUE(SignaturePadDraftCompiler::samples({empty}, 1).empty());

    // The added up of a dot at the largest timestamp stays there rather than wrapping.
    const std::int64_t last = std::numeric_limits<std::int64_t>::max();
    const SignaturePadDraftStroke lateDot{
        platform::Uuid::random(), "stylus", {{0.5, 0.5, std::nullopt, last}}};
    const auto late = SignaturePadDraftCompiler::samples({lateDot}, 1);
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[1].timestampNs, last);
}

// MARK: delivery window

TEST(SignaturePadDraftDeliveryWindow, SendsOneBatchOfSixteenAtATimeAdvancedByAcknowledgements) {
    SignaturePadDraftDeliveryWindow window(40);
    EXPECT_EQ(window.reserve(), (Range{0, 16}));
    EXPECT_EQ(window.reserve(), std::nullopt); // writing
    window.written();
    EXPECT_EQ(window.reserve(), std::nullopt); // not acknowledged
    EXPECT_FALSE(window.acknowledge(17));      // more than was sent
    EXPECT_TRUE(window.acknowledge(10));       // partial
    EXPECT_EQ(window.reserve(), std::nullopt); // still waiting for all 16
    EXPECT_FALSE(window.acknowledge(10));      // the same again
    EXPECT_FALSE(window.acknowledge(9));
    EXPECT_TRUE(window.acknowledge(16));
    EXPECT_FALSE(window.isComplete());
    EXPECT_EQ(window.reserve(), (Range{16, 32}));
    window.written();
    EXPECT_TRUE(window.acknowledge(32));
    EXPECT_EQ(window.reserve(), (Range{32, 40}));
    EXPECT_EQ(window.sentThrough(), 40u);
    EXPECT_FALSE(window.isComplete()); // writing
    window.written();
    EXPECT_TRUE(window.acknowledge(40));
    EXPECT_EQ(window.acknowledgedThrough(), 40u);
    EXPECT_TRUE(window.isComplete());
    EXPECT_EQ(window.reserve(), std::nullopt);
}

TEST(SignaturePadDraftDeliveryWindow, EmptyDraftIsCompleteAndCancelStopsEverything) {
    SignaturePadDraftDeliveryWindow empty(0);
    EXPECT_TRUE(empty.isComplete());
    EXPECT_EQ(empty.reserve(), std::nullopt);
    EXPECT_FALSE(empty.acknowledge(1));

    SignaturePadDraftDeliveryWindow window(20);
    ASSERT_TRUE(window.reserve());
    window.written();
    window.cancel();
    EXPECT_FALSE(window.acknowledge(16));
    EXPECT_EQ(window.reserve(), std::nullopt);
    EXPECT_FALSE(window.isComplete());
}

TEST(SignaturePadDraftDeliveryWindow, CompiledDraftAcknowledgedByLastAcceptedSequenceCompletes) {
    // Compiled from 1, a host's last accepted sequence is the number of samples it took.
    std::vector<SignaturePadDraftStroke> strokes;
    for (int s = 0; s < 5; ++s) {
        SignaturePadDraftStroke stroke{platform::Uuid::random(), "stylus", {}};
        for (int p = 0; p < 7; ++p) {
            stroke.points.push_back({p / 7.0, s / 5.0, std::nullopt, 1000 + p});
        }
        strokes.push_back(stroke);
    }
    const auto samples = SignaturePadDraftCompiler::samples(strokes, 1);
    ASSERT_EQ(samples.size(), 35u);
    SignaturePadDraftDeliveryWindow window(samples.size());
    std::vector<std::size_t> batchSizes;
    while (const auto range = window.reserve()) {
        batchSizes.push_back(range->upperBound - range->lowerBound);
        window.written();
        EXPECT_TRUE(window.acknowledge(samples[range->upperBound - 1].sequence));
    }
    EXPECT_EQ(batchSizes, (std::vector<std::size_t>{16, 16, 3}));
    EXPECT_TRUE(window.isComplete());
}

} // namespace
} // namespace signature_pad_input_core_tests
} // namespace quandrel
