#include "App/Presentation/Kit/QRPresenterComponents.hpp"
#include "App/Presentation/Kit/StudioDrawings.hpp"
#include "App/Presentation/Kit/StudioMotion.hpp"
#include "App/Presentation/Kit/StudioPanels.hpp"
#include "App/Presentation/Kit/StudioTaskCard.hpp"
#include "App/Presentation/Kit/TitlebarChrome.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quandrel {
namespace studio_pieces_tests {
namespace {

LayoutChild ofHeight(double height) {
    return {{100, height}, [height](double width) { return LayoutSize{width, height}; }};
}

bool intersectsClip(const DrawingRect& r, double width, double height) {
    return r.x < width && r.maxX() > 0 && r.y < height && r.maxY() > 0;
}

TEST(StudioDrawings, IconsStretchToTheirFrameAboutTheOrigin) {
    // The display is the first subpath (move, three lines, close).
    auto display = StudioHomeIcon{StudioHomeGlyph::share}.path(23, 23);
    display.resize(5);
    const auto square = tessalyPathBounds(display);
    ASSERT_TRUE(square);
    EXPECT_DOUBLE_EQ(square->x, 2.875);
    EXPECT_NEAR(square->y, 3.833, 0.001);
    EXPECT_DOUBLE_EQ(square->maxX(), 20.125);
    EXPECT_NEAR(square->maxY(), 15.333, 0.001);
    // The display's bottom bar ends at y 20 on the grid: the share glyph reaches there.
    const auto wide = tessalyPathBounds(StudioHomeIcon{StudioHomeGlyph::share}.path(48, 24));
    ASSERT_TRUE(wide);
    EXPECT_DOUBLE_EQ(wide->x, 6);
    EXPECT_DOUBLE_EQ(wide->y, 4);
    EXPECT_DOUBLE_EQ(wide->maxY(), 20);

    const auto chevron = StudioChevron::path(10, 10);
    ASSERT_EQ(chevron.size(), 3u);
    EXPECT_DOUBLE_EQ(chevron[1].values[0], 6.25);
    EXPECT_DOUBLE_EQ(chevron[1].values[1], 5);
    // Each glyph draws something and none closes the chevron.
    for (const auto glyph : StudioHomeGlyphs::allCases) {
        EXPECT_FALSE(StudioHomeIcon{glyph}.path(24, 24).empty()) << toString(glyph);
        EXPECT_EQ(parseStudioHomeGlyph(toString(glyph)), glyph);
    }
    EXPECT_TRUE(std::none_of(chevron.begin(), chevron.end(),
                             [](const auto& e) { return e.kind == TessalyPathElement::Kind::close; }));
}

TEST(StudioDrawings, BlueprintShowsTenColumnsAndSevenRowsAndAGlowCutAtTheTop) {
    const auto steps = StudioBlueprint::steps();
    ASSERT_EQ(steps.size(), 21u);
    EXPECT_EQ(steps[0].kind, StudioPaintStep::Kind::fillEllipse);
    EXPECT_EQ(steps[0].rect, (DrawingRect{10, -20, 170, 170}));
    int vertical = 0, horizontal = 0;
    for (const auto& step : steps) {
        if (step.kind != StudioPaintStep::Kind::fillRect ||
            !intersectsClip(step.rect, StudioBlueprint::width, StudioBlueprint::height)) {
            continue;
        }
        (step.rect.width == 1 ? vertical : horizontal) += 1;
    }
    EXPECT_EQ(vertical, 10);
    EXPECT_EQ(horizontal, 7);
    // The glows share the frame's centre.
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(steps[std::size_t(i)].rect.x + steps[std::size_t(i)].rect.width / 2, 95);
        EXPECT_DOUBLE_EQ(steps[std::size_t(i)].rect.y + steps[std::size_t(i)].rect.height / 2, 65);
    }
}

TEST(StudioDrawings, DevicesFitTheHeroFrameWithThePhoneOverTheMonitor) {
    const auto steps = StudioDevices::steps();
    ASSERT_EQ(steps.size(), 18u); // 16 rectangles, two of them also stroked
    double maxX = 0, maxY = 0;
    for (const auto& step : steps) {
        maxX = std::max(maxX, step.rect.maxX());
        maxY = std::max(maxY, step.rect.maxY());
    }
    EXPECT_EQ(maxX, 177);
    EXPECT_EQ(maxY, 116);
    EXPECT_LE(maxX, StudioDevices::width);
    EXPECT_LE(maxY, StudioDevices::height);
    EXPECT_EQ(steps[1].kind, StudioPaintStep::Kind::strokeRect);
    EXPECT_EQ(steps[1].lineWidth, 1.25);
    EXPECT_EQ(steps[11].rect, (DrawingRect{132, 43, 45, 73}));
    EXPECT_EQ(steps[12].color, StudioStyle::mint);
}

TEST(StudioTaskCard, IdentifierDecidesTheLookAndSymbolTheGlyph) {
    StudioTaskCard tool{"video", "Camera", "Use the phone as a camera.", "Open", std::nullopt};
    EXPECT_FALSE(tool.isHero());
    EXPECT_EQ(tool.accessibilityIdentifier(), "workspace.home.action");
    EXPECT_EQ(tool.glyph(), StudioHomeGlyph::camera);
    EXPECT_EQ(tool.look(true, false).rise, 4);
    EXPECT_EQ(tool.look(false, false).rise, 0);
    EXPECT_EQ(tool.look(true, false).watermarkOpacity, 0.16);
    EXPECT_EQ(tool.look(false, false).watermarkOpacity, 0.07);
    EXPECT_EQ(tool.look(true, false).hoverAnimation, EaseOut{0.18});
    // Reduce Motion: the same jump, without animation.
    EXPECT_EQ(tool.look(true, true).rise, 4);
    EXPECT_FALSE(tool.look(true, true).hoverAnimation);

    StudioTaskCard hero{"signature", "View a computer", "", "Start", "home.intent.view-computer"};
    EXPECT_TRUE(hero.isHero());
    EXPECT_EQ(hero.look(true, false).rise, 0);
    EXPECT_EQ(hero.look(true, false).chevronOffset, 4);
    EXPECT_EQ(hero.look(false, false).minimumHeight, 150);
    EXPECT_EQ(hero.accessibilityIdentifier(), "home.intent.view-computer");
    hero.actionIdentifier = "Home.intent.view-computer";
    EXPECT_FALSE(hero.isHero());

    for (const auto& [symbol, glyph] :
         std::vector<std::pair<std::string, StudioHomeGlyph>>{{"signature", StudioHomeGlyph::signature},
                                                                 {"folder", StudioHomeGlyph::files},
                                                                 {"video", StudioHomeGlyph::camera},
                                                                 {"Signature", StudioHomeGlyph::share},
                                                                 {"", StudioHomeGlyph::share},
                                                                 {"display", StudioHomeGlyph::share}}) {
        EXPECT_EQ(StudioTaskCard({symbol, "", "", "", std::nullopt}).glyph(), glyph) << symbol;
    }
}

TEST(StudioTaskLayout, ColumnsFromSixHundredAndAStackBelow) {
    const StudioTaskLayout layout{12};
    const std::vector<LayoutChild> three = {ofHeight(100), ofHeight(140), ofHeight(120)};
    const auto columns = layout.place(600, 140, three);
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0], (LayoutPlacement{{0, 0}, {192, 140}}));
    EXPECT_EQ(columns[1], (LayoutPlacement{{204, 0}, {192, 140}}));
    EXPECT_EQ(columns[2], (LayoutPlacement{{408, 0}, {192, 140}}));
    EXPECT_TRUE(layout.stacked(599.9));
    EXPECT_EQ(layout.place(599.9, 0, three)[1].size.width, 599.9);

    const auto open = layout.sizeThatFits(std::nullopt, three);
    EXPECT_EQ(open, (LayoutSize{800, 140}));
    EXPECT_NEAR(layout.columnWidth(800), 258.67, 0.005);
    for (const auto& placed : layout.place(800, 140, three)) {
        EXPECT_EQ(placed.size.height, 140);
    }

    EXPECT_EQ(layout.sizeThatFits(500.0, three), (LayoutSize{500, 384}));
    const auto stack = layout.place(500, 384, three);
    EXPECT_EQ(stack[0].point.y, 0);
    EXPECT_EQ(stack[1].point.y, 112);
    EXPECT_EQ(stack[2].point.y, 264);
    EXPECT_EQ(stack[2].size, (LayoutSize{500, 120}));

    EXPECT_EQ(layout.sizeThatFits(700.0, {}), (LayoutSize{700, 0}));
    EXPECT_EQ(layout.sizeThatFits(500.0, {}), (LayoutSize{500, 0}));
    EXPECT_EQ(layout.columnWidth(10), 10); // stacked
    EXPECT_EQ(StudioTaskLayout{400}.columnWidth(600), 0);
    // A fourth card continues beyond the bounds.
    EXPECT_EQ(layout.place(600, 140, {ofHeight(1), ofHeight(1), ofHeight(1), ofHeight(1)})[3].point.x, 612);
}

TEST(StudioBackdrop, MotionRuleBandAndGradientSize) {
    struct Case {
        StudioBackdrop backdrop;
        bool motion;
        bool band;
    };
    for (const auto& c : std::vector<Case>{{{true, false, false}, true, true},
                                           {{false, false, false}, false, true},
                                           {{true, true, false}, false, true},
                                           {{true, false, true}, false, false},
                                           {{false, false, true}, false, false}}) {
        EXPECT_EQ(c.backdrop.motionAllowed(), c.motion);
        EXPECT_EQ(c.backdrop.showsBand(), c.band);
        EXPECT_EQ(c.backdrop.driftAnimation().has_value(), c.motion);
    }
    const auto drift = *StudioBackdrop{true, false, false}.driftAnimation();
    EXPECT_EQ(drift, (TimingCurve{0.42, 0, 0.58, 1, 14, 0, true}));

    // Reduce Motion: the band stays at the left end.
    StudioBackdrop::State state;
    StudioBackdrop reduced{true, true, false};
    state.appear(reduced);
    EXPECT_EQ(StudioBackdrop::bandOffset(state.drifting), -70);
    // Turned off while shown: drifts towards +70 at once.
    reduced.reduceMotion = false;
    state.motionAllowedChanged(reduced.motionAllowed());
    EXPECT_EQ(StudioBackdrop::bandOffset(state.drifting), 70);
    state.disappear();
    EXPECT_FALSE(state.drifting);

    EXPECT_EQ(StudioBackdrop::gradientSize(300, 200), (LayoutSize{1200, 1000}));
    EXPECT_EQ(StudioBackdrop::gradientSize(1000, 700), (LayoutSize{1400, 1100}));
}

TEST(StudioBackdrop, DriftGoesThereAndBackOnTheEaseInOutCurve) {
    struct Case {
        double seconds;
        double offset;
    };
    // 0.42/0.58 ease-in-out: a quarter of the way in time is 12.9 % of the way.
    for (const auto& c : std::vector<Case>{{0, -70},
                                           {3.5, -70 + 140 * 0.1291},
                                           {7, 0},
                                           {14, 70},
                                           {21, 0},
                                           {24.5, -70 + 140 * 0.1291},
                                           {28, -70},
                                           {28 * 3 + 7, 0},
                                           {-1, -70},
                                           {std::nan(""), -70}}) {
        EXPECT_NEAR(StudioBackdrop::driftOffsetAt(c.seconds), c.offset, 0.02) << c.seconds;
    }
    // Never a larger step than a few points at the step rate: nothing to see stepping.
    double largest = 0;
    for (double t = 0; t < 28; t += StudioBackdrop::driftStepSeconds) {
        largest = std::max(largest, std::fabs(StudioBackdrop::driftOffsetAt(t + StudioBackdrop::driftStepSeconds) -
                                              StudioBackdrop::driftOffsetAt(t)));
    }
    EXPECT_GT(largest, 1);
    EXPECT_LT(largest, 5);
}

TEST(StudioPulseAndEntrance, ReduceMotionHoldsTheGlowAndIndexStaggers) {
    const StudioPulse reduced{true, true};
    EXPECT_TRUE(reduced.showsOverlays());
    EXPECT_EQ(reduced.glowOpacity(false), 0.5);
    EXPECT_EQ(reduced.glowOpacity(true), 0.5);
    EXPECT_FALSE(reduced.breathAnimation());
    const StudioPulse breathing{true, false};
    EXPECT_EQ(breathing.glowOpacity(true), 0.6);
    EXPECT_EQ(breathing.glowOpacity(false), 0.05);
    EXPECT_EQ(breathing.breathAnimation()->duration, 0.85);
    EXPECT_FALSE(StudioPulse{}.showsOverlays());
    EXPECT_FALSE(StudioPulse{}.breathAnimation());

    const StudioEntrance first{0, true}, third{2, true};
    EXPECT_NEAR(third.slide().delay - first.slide().delay, 0.18, 1e-12);
    EXPECT_NEAR(third.fade().delay - first.fade().delay, 0.18, 1e-12);
    EXPECT_EQ(first.opacity(), 0);
    EXPECT_EQ(first.offsetY(), 32);
    EXPECT_EQ((StudioEntrance{2, false}.offsetY()), 0);
    EXPECT_EQ(first.slide(), (TimingCurve{0.215, 0.61, 0.355, 1, 0.7, 0, false}));
    EXPECT_EQ(first.fade().duration, 0.56);
}

TEST(PresenterAnimationClock, DotAndRingAreFunctionsOfTheSharedTime) {
    using namespace std::chrono;
    EXPECT_EQ(PresenterAnimationClock::referenceSeconds(system_clock::time_point(seconds(978307200))), 0);
    EXPECT_EQ(PresenterAnimationClock::referenceSeconds(system_clock::time_point(seconds(978307202))), 2);

    for (const double t : {0.0, 2.0, 4.0}) {
        EXPECT_NEAR(StatusPillDot::opacity(t, true, true), 1.0, 1e-9) << t;
    }
    for (const double t : {1.0, 3.0}) {
        EXPECT_NEAR(StatusPillDot::opacity(t, true, true), 0.30, 1e-9) << t;
    }
    EXPECT_EQ(StatusPillDot::opacity(1, false, true), 1);
    EXPECT_EQ(StatusPillDot::opacity(1, true, false), 1);
    EXPECT_FALSE(PresenterAnimationClock::running(false, true));
    EXPECT_FALSE(PresenterAnimationClock::running(true, false));

    EXPECT_EQ(QRStepRing::at(0, true, true), (QRStepRing{0.88, 0.55}));
    const auto late = QRStepRing::at(1.9999, true, true);
    EXPECT_NEAR(late.scale, 1.15, 1e-6);
    EXPECT_NEAR(late.opacity, 0, 1e-6);
    EXPECT_EQ(QRStepRing::at(2, true, true), QRStepRing::at(0, true, true));
    EXPECT_EQ(QRStepRing::at(0.5, false, true).opacity, 0);

    const QRStepNode upcoming{QRStepNodeStyle::upcoming, true};
    EXPECT_FALSE(upcoming.hasRing());
    EXPECT_FALSE(upcoming.clockRunning(true));
    EXPECT_EQ(upcoming.outlineColor(), StyleColor{TessalyTokens::line});
    const QRStepNode still{QRStepNodeStyle::current, false};
    EXPECT_TRUE(still.hasRing());
    EXPECT_FALSE(still.clockRunning(true));
    EXPECT_TRUE((QRStepNode{QRStepNodeStyle::current, true}.clockRunning(true)));
    EXPECT_FALSE((QRStepNode{QRStepNodeStyle::current, true}.clockRunning(false)));
}

TEST(QRPresenterComponents, RowsCardAndViewfinderCorner) {
    const QRStepRow last{QRStepNodeStyle::upcoming, true};
    EXPECT_FALSE(last.showsConnector());
    EXPECT_EQ(last.bottomPadding(), 0);
    const QRStepRow current{QRStepNodeStyle::current, false};
    EXPECT_TRUE(current.showsConnector());
    EXPECT_EQ(current.bottomPadding(), 16);
    EXPECT_EQ(current.titleSize(), 17);
    EXPECT_EQ(current.topPadding(), 2);
    EXPECT_EQ(last.titleSize(), 15);

    EXPECT_EQ(QRCodeCard::tileSide(), 264);
    EXPECT_EQ(QRCodeCard::viewfinderSide(), 280);

    const auto corner = QRViewfinderCorner::path({0, 0, 28, 28});
    ASSERT_EQ(corner.size(), 4u);
    EXPECT_EQ(corner[0].values[0], 2);
    EXPECT_EQ(corner[0].values[1], 26);
    EXPECT_EQ(corner[1].values[1], 12);
    EXPECT_EQ(corner[2].values[4], 12); // the arc ends at (minX + 10, minY)
    EXPECT_EQ(corner[2].values[5], 2);
    EXPECT_EQ(corner[3].values[0], 26);
    EXPECT_EQ(corner[3].values[1], 2);
}

TEST(StudioPanels, MarksRowsAndHomeTaskRow) {
    struct Case {
        StudioPanelMark mark;
        std::string_view symbol;
        double size;
        StyleColor color;
    };
    for (const auto& c :
         std::vector<Case>{{StudioPanelMark::done, "checkmark", 12, CommercialStyle::accent},
                           {StudioPanelMark::current, "circle.fill", 11, CommercialStyle::accent},
                           {StudioPanelMark::upcoming, "circle", 11, SystemColor::secondaryLabel},
                           {StudioPanelMark::problem, "xmark", 12, SystemColor::red},
                           {StudioPanelMark::note, "doc.text", 12, SystemColor::secondaryLabel}}) {
        const auto drawn = look(c.mark);
        EXPECT_EQ(drawn.symbol, c.symbol) << toString(c.mark);
        EXPECT_EQ(drawn.pointSize, c.size) << toString(c.mark);
        EXPECT_EQ(drawn.color, c.color) << toString(c.mark);
        EXPECT_TRUE(SymbolGlyphs::drawing(drawn.symbol, drawn.pointSize, 600)) << drawn.symbol;
    }
    EXPECT_EQ(StudioPanelRow{true}.band(), CommercialStyle::accentSoft);
    EXPECT_EQ(StudioPanelRow{true}.weight(), 600);
    EXPECT_EQ(StudioPanelRow{false}.band().opacity, 0);
    EXPECT_EQ(StudioPanelRow{false}.weight(), 400);

    const auto rest = HomeTaskRow::look(false), hovered = HomeTaskRow::look(true);
    EXPECT_EQ(rest.background, CommercialStyle::card);
    EXPECT_EQ(rest.border, CommercialStyle::cardBorder);
    EXPECT_EQ(rest.chevron.opacity, 0.5);
    EXPECT_EQ(rest.chevronOffset, 0);
    EXPECT_EQ(hovered.background, CommercialStyle::soft);
    EXPECT_EQ(hovered.border, CommercialStyle::accentLine);
    EXPECT_EQ(hovered.chevron, CommercialStyle::accent);
    EXPECT_EQ(hovered.chevronOffset, 3);
}

TEST(TitlebarChrome, FullScreenHidesBandAndDivider) {
    EXPECT_TRUE(TitlebarChromeState::forFullScreen(false).showsBand());
    EXPECT_TRUE(TitlebarChromeState::forFullScreen(false).showsDivider());
    EXPECT_FALSE(TitlebarChromeState::forFullScreen(true).showsBand());
    EXPECT_FALSE(TitlebarChromeState::forFullScreen(true).showsDivider());
}

} // namespace
} // namespace studio_pieces_tests
} // namespace quandrel
