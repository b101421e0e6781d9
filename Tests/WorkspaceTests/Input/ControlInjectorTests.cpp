#include "WorkspaceTests/ControlTestSupport.hpp"
#include "Workspace/Input/ControlInjector.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel::testing {
namespace control_injector_tests {
namespace {

using Kind = PostedInput::Kind;
using WireError = WorkspaceWireError;

constexpr std::uint32_t target = 42;
// Sizes of powers of two keep the mapping of the points below exact.
const platform::CaptureDisplay mainDisplay = displayAt(1, 0, 0, 1920, 1080, true);
const platform::CaptureDisplay targetDisplay = displayAt(target, 128, 256, 1024, 512);

class ControlInjectorTest : public ::testing::Test {
protected:
    std::optional<WireError> refusal(const std::function<void()>& call) {
        return thrownError<WireError>(call);
    }

    // A pointer frame at a screen point of the target display.
    void pointer(std::uint64_t id, std::string phase, double x, double y,
                 std::optional<std::uint32_t> display = target) {
        ControlInputFrame frame;
        frame.eventID = id;
        frame.phase = std::move(phase);
        frame.x = (x - 128) / 1024;
        frame.y = (y - 256) / 512;
        injector.apply(frame, display);
    }
    static ControlInputSample touch(std::uint64_t id, std::uint32_t contact, std::string phase,
                                              double x, double y, std::string source = "touch") {
        ControlInputSample sample;
        sample.eventID = id;
        sample.contactID = contact;
        sample.source = std::move(source);
        sample.phase = std::move(phase);
        sample.x = (x - 128) / 1024;
        sample.y = (y - 256) / 512;
        return sample;
    }
    void batch(std::vector<ControlInputSample> samples) {
        ControlInputBatchFrame frame;
        frame.samples = std::move(samples);
        injector.apply(frame, target);
    }

    std::shared_ptr<RecordingInputBackend> backend = std::make_shared<RecordingInputBackend>();
    std::shared_ptr<FixedDisplays> displays =
        std::make_shared<FixedDisplays>(std::vector{mainDisplay, targetDisplay});
    ControlInjector injector{backend, displays};
};

TEST_F(ControlInjectorTest, MapsTheCornersOntoTheTargetDisplayOrTheMainOneWithoutAnIdentifier) {
    ControlInputFrame frame;
    frame.phase = "moved";
    frame.eventID = 1;
    injector.apply(frame, target);
    frame.eventID = 2;
    frame.x = 1;
    frame.y = 1;
    injector.apply(frame, target);
    EXPECT_EQ(backend->take(),
              (std::vector{pointerAt(Kind::moved, 128, 256), pointerAt(Kind::moved, 1152, 768)}));
    EXPECT_GE(backend->flushes(), 2);

    injector.stop();
    frame.eventID = 1;
    frame.x = 0.5;
    frame.y = 0.5;
    injector.apply(frame, std::nullopt);
    EXPECT_EQ(backend->take(), std::vector{pointerAt(Kind::moved, 960, 540)});
}

TEST_F(ControlInjectorTest, PhasesDriveTheOneLeftButton) {
    pointer(1, "moved", 200, 300); // hovering
    pointer(2, "began", 210, 300);
    pointer(3, "moved", 220, 310);
    pointer(4, "ended", 230, 320);
    pointer(5, "ended", 240, 330); // released even though nothing was pressed
    pointer(6, "cancelled", 250, 340);
    pointer(7, "began", 260, 350);
    pointer(8, "cancelled", 270, 360);
    pointer(9, "moved", 280, 370);
    EXPECT_EQ(backend->take(),
              (std::vector{pointerAt(Kind::moved, 200, 300), pointerAt(Kind::down, 210, 300),
                           pointerAt(Kind::dragged, 220, 310), pointerAt(Kind::up, 230, 320),
                           pointerAt(Kind::up, 240, 330), pointerAt(Kind::down, 260, 350),
                           pointerAt(Kind::up, 270, 360), pointerAt(Kind::moved, 280, 370)}));
    // The cancelled sample with nothing pressed still used its identifier.
    EXPECT_EQ(refusal([&] { pointer(6, "moved", 1, 1); }),
              WireError::stale("Control event is replayed or out of order."));
    EXPECT_EQ(refusal([&] { pointer(10, "hover", 200, 300); }),
              WireError::malformed("Unsupported pointer phase."));
    EXPECT_TRUE(backend->take().empty());
}

TEST_F(ControlInjectorTest, ReplaysAreRefusedUntilStopWhichReleasesOnce) {
    pointer(1, "began", 300, 300);
    EXPECT_EQ(refusal([&] { pointer(1, "moved", 310, 310); }),
              WireError::stale("Control event is replayed or out of order."));
    EXPECT_EQ(backend->take(), std::vector{pointerAt(Kind::down, 300, 300)});

    injector.stop();
    injector.stop();
    EXPECT_EQ(backend->take(), std::vector{pointerAt(Kind::up, 300, 300)});

    pointer(1, "moved", 320, 320); // a new operation starts again at 1
    EXPECT_EQ(backend->take(), std::vector{pointerAt(Kind::moved, 320, 320)});
}

TEST_F(ControlInjectorTest, WithoutTrustEveryApplyIsRefusedBeforeAnyStateChanges) {
    backend->setTrusted(false);
    const auto required = WireError::malformed("Accessibility permission is required for Control.");
    EXPECT_EQ(refusal([&] { pointer(5, "began", 300, 300); }), required);
    EXPECT_EQ(refusal([&] { batch({touch(6, 1, "began", 300, 300)}); }), required);
    EXPECT_FALSE(injector.isAccessibilityAllowed());
    EXPECT_FALSE(injector.requestAccessibilityIfNeeded());
    EXPECT_EQ(backend->trustRequests(), 1);
    injector.stop();

    backend->setTrusted(true);
    pointer(1, "moved", 300, 300); // identifier 5 was never taken
    EXPECT_EQ(backend->take(), std::vector{pointerAt(Kind::moved, 300, 300)});
}

TEST_F(ControlInjectorTest, AMovedDisplayReleasesAtTheOldPointAndInputGoesOnAtTheNewPlace) {
    pointer(1, "began", 300, 300);
    displays->set({mainDisplay, displayAt(target, 228, 256, 1024, 512)});
    pointer(2, "moved", 300, 300); // same fraction, now 100 points further right
    EXPECT_EQ(backend->take(), (std::vector{pointerAt(Kind::down, 300, 300), pointerAt(Kind::up, 300, 300),
                                            pointerAt(Kind::moved, 400, 300)}));
}

TEST_F(ControlInjectorTest, AResizedOrChangedDisplayBlocksInputUntilStop) {
    const auto changed = WireError::stale("The approved display identity or dimensions changed.");
    pointer(1, "began", 300, 300);
    displays->set({mainDisplay, displayAt(target, 128, 256, 1024, 600)});
    EXPECT_EQ(refusal([&] { pointer(2, "moved", 300, 300); }), changed);
    EXPECT_EQ(backend->take(), (std::vector{pointerAt(Kind::down, 300, 300), pointerAt(Kind::up, 300, 300)}));
    EXPECT_EQ(refusal([&] { pointer(3, "moved", 300, 300); }), changed) << "the first size stays the approved one";
    displays->set({mainDisplay, targetDisplay});
    EXPECT_EQ(refusal([&] { pointer(4, "moved", 300, 300, 1); }), changed) << "another display";
    injector.stop();
    EXPECT_TRUE(backend->take().empty()) << "the release already happened";
    pointer(1, "moved", 300, 300);
    EXPECT_EQ(backend->take(), std::vector{pointerAt(Kind::moved, 300, 300)});
}

TEST_F(ControlInjectorTest, AVanishedDisplayReleasesAndIsUnavailable) {
    pointer(1, "began", 300, 300);
    displays->set({mainDisplay, displayAt(target, 128, 256, 0, 0)});
    EXPECT_EQ(refusal([&] { pointer(2, "moved", 300, 300); }),
              WireError::malformed("The approved display is unavailable."));
    displays->set({mainDisplay});
    EXPECT_EQ(refusal([&] { pointer(3, "moved", 300, 300); }),
              WireError::malformed("The approved display is unavailable."));
    EXPECT_EQ(backend->take(), (std::vector{pointerAt(Kind::down, 300, 300), pointerAt(Kind::up, 300, 300)}));
}

TEST_F(ControlInjectorTest, AnEventThatCannotBeMadeIsReportedAndKeepsItsIdentifierFree) {
    backend->setFailing(true);
    EXPECT_EQ(refusal([&] { pointer(1, "began", 300, 300); }),
              WireError::malformed("Could not create a pointer event."));
    backend->setFailing(false);
    pointer(1, "ended", 300, 300);
    EXPECT_EQ(backend->take(), std::vector{pointerAt(Kind::up, 300, 300)});
}

// ---- Batches ----

TEST_F(ControlInjectorTest, EmptyOrReplayedBatchesAreRefusedWithoutTouchingTheDisplay) {
    const auto refused = WireError::stale("Control batch is empty, replayed or out of order.");
    displays->set({}); // a display lookup would fail differently
    EXPECT_EQ(refusal([&] { batch({}); }), refused);
    displays->set({mainDisplay, targetDisplay});
    batch({touch(3, 1, "began", 300, 300)});
    displays->set({});
    EXPECT_EQ(refusal([&] { batch({touch(3, 1, "ended", 300, 300)}); }), refused);
}

TEST_F(ControlInjectorTest, OneFingerClicksAndDragsWithCoalescedMoves) {
    batch({touch(1, 1, "began", 300, 300), touch(2, 1, "ended", 300, 300)});
    EXPECT_EQ(backend->take(), (std::vector{pointerAt(Kind::down, 300, 300), pointerAt(Kind::up, 300, 300)}));

    const std::vector samples{touch(3, 1, "began", 300, 300), touch(4, 1, "moved", 310, 300),
                              touch(5, 1, "moved", 320, 300), touch(6, 1, "moved", 330, 300),
                              touch(7, 1, "ended", 340, 300)};
    EXPECT_EQ(ControlInjector::planMobileBatchForPointerInjection(samples).coalescedMoveSampleCount,
              2);
    batch(samples);
    // The up goes where the finger last dragged, not to the lifting sample's point.
    EXPECT_EQ(backend->take(),
              (std::vector{pointerAt(Kind::down, 300, 300), pointerAt(Kind::dragged, 330, 300),
                           pointerAt(Kind::up, 330, 300)}));

    batch({touch(8, 1, "moved", 300, 300)}); // a finger that never touched
    EXPECT_TRUE(backend->take().empty());
}

TEST_F(ControlInjectorTest, InterleavedContactsKeepTheirNewestMoveInEventOrder) {
    const auto plan = ControlInjector::planMobileBatchForPointerInjection(
        {touch(1, 1, "moved", 0, 0), touch(2, 2, "moved", 0, 0), touch(3, 1, "moved", 0, 0),
         touch(4, 2, "moved", 0, 0), touch(5, 1, "ended", 0, 0)});
    std::vector<std::uint64_t> order;
    for (const auto& sample : plan.samples) {
        order.push_back(sample.eventID);
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 4, 5}));
    EXPECT_EQ(plan.coalescedMoveSampleCount, 2);
}

TEST_F(ControlInjectorTest, PencilAndFingerNeverFormAGestureAndTheSecondFingerReleasesTheButton) {
    batch({touch(1, 1, "began", 300, 300, "pencil"), touch(2, 2, "began", 500, 300),
           touch(3, 1, "moved", 310, 300, "pencil"), touch(4, 2, "moved", 520, 300)});
    EXPECT_EQ(backend->take(),
              (std::vector{pointerAt(Kind::down, 300, 300), pointerAt(Kind::dragged, 310, 300)}));
    batch({touch(5, 2, "ended", 520, 300), touch(6, 1, "ended", 310, 300, "pencil")});
    EXPECT_EQ(backend->take(), std::vector{pointerAt(Kind::up, 310, 300)});

    batch({touch(7, 1, "began", 300, 300), touch(8, 2, "began", 500, 300)});
    EXPECT_EQ(backend->take(), (std::vector{pointerAt(Kind::down, 300, 300), pointerAt(Kind::up, 300, 300)}));
    batch({touch(9, 1, "moved", 301, 300), touch(10, 1, "ended", 301, 300), touch(11, 2, "ended", 500, 300)});
    EXPECT_TRUE(backend->take().empty()) << "no button activity until every finger is lifted";
    batch({touch(12, 1, "began", 300, 300)});
    EXPECT_EQ(backend->take(), std::vector{pointerAt(Kind::down, 300, 300)});
}

TEST_F(ControlInjectorTest, TwoFingersScrollOnlyOnceDecidedAndCarryTheRemainder) {
    batch({touch(1, 1, "began", 400, 300), touch(2, 2, "began", 600, 300)});
    backend->take();
    batch({touch(3, 1, "moved", 400, 302), touch(4, 2, "moved", 600, 302)});
    EXPECT_TRUE(backend->take().empty()) << "2 points of pan stay undecided";
    batch({touch(5, 1, "moved", 400, 305), touch(6, 2, "moved", 600, 305)});
    EXPECT_EQ(backend->take(), (std::vector{PostedInput{Kind::scroll, {}, 2, 0, 0}})) << "3 x 0.85 = 2.55";
    batch({touch(7, 1, "moved", 400, 306), touch(8, 2, "moved", 600, 306)});
    EXPECT_EQ(backend->take(), (std::vector{PostedInput{Kind::scroll, {}, 1, 0, 0}})) << "0.85 + 0.55";
}

TEST_F(ControlInjectorTest, SpreadingFingersZoomAtMostTwoPressesAnEvaluation) {
    batch({touch(1, 1, "began", 400, 300), touch(2, 2, "began", 600, 300)});
    backend->take();
    batch({touch(3, 1, "moved", 390, 300), touch(4, 2, "moved", 610, 300)}); // +20
    const PostedInput zoomIn{Kind::zoomKey, {}, 0, 0, platform::zoomInVirtualKeyCode};
    EXPECT_EQ(backend->take(), (std::vector{zoomIn, zoomIn}));
    batch({touch(5, 1, "moved", 375, 300), touch(6, 2, "moved", 625, 300)}); // +30
    EXPECT_EQ(backend->take(), (std::vector{zoomIn, zoomIn}));
    batch({touch(7, 1, "moved", 385, 300), touch(8, 2, "moved", 615, 300)}); // -20
    const PostedInput zoomOut{Kind::zoomKey, {}, 0, 0, platform::zoomOutVirtualKeyCode};
    EXPECT_EQ(backend->take(), (std::vector{zoomOut, zoomOut}));
}

TEST_F(ControlInjectorTest, AThirdContactIsRefusedBeforeItsIdentifierIsUsed) {
    EXPECT_EQ(refusal([&] {
                  batch({touch(1, 1, "began", 300, 300), touch(2, 3, "began", 400, 300)});
              }),
              WireError::malformed("Mobile Control contact id is unsupported."));
    EXPECT_EQ(backend->take(), std::vector{pointerAt(Kind::down, 300, 300)})
        << "what came before stays posted";
    batch({touch(2, 1, "ended", 300, 300)});
    EXPECT_EQ(backend->take(), std::vector{pointerAt(Kind::up, 300, 300)});
}

TEST(ControlInjectorDisplays, DescribeBoundsWithFourDecimals) {
    EXPECT_EQ(ControlInjector::rectDescription(platform::Rect{{0, 0}, {1512, 982}}),
              "x=0.0000,y=0.0000,w=1512.0000,h=982.0000");
    EXPECT_EQ(ControlInjector::rectDescription(std::nullopt), "unavailable");
    const std::vector displays{mainDisplay, targetDisplay};
    EXPECT_EQ(ControlInjector::targetFrame(displays, 0), mainDisplay.bounds);
    EXPECT_EQ(ControlInjector::targetFrame(displays, 7), std::nullopt);
}

} // namespace
} // namespace control_injector_tests
} // namespace quandrel::testing
