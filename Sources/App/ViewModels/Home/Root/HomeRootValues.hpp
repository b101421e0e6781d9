#pragma once

// The home's root as plain values: the start page and its cards, the focused
// layers with their stacking, the heading, the title bar's pill and settings
// button, the QR waiting page and the browse page.

#include "Core/Protocol/WorkspaceEntryIntent.hpp"
#include "App/ViewModels/Home/HomeSheetValues.hpp"
#include "Workspace/Presentation/StatusPillPresentation.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct HomeAction {
    enum class Kind {
        startMobileWaiting,
        browseNearbyComputers,
        findNearbyComputers,
        returnToIdleHome,
        requestWorkspace,
        openSettings,
        showStatusDetail,
    };
    Kind kind = Kind::returnToIdleHome;
    std::optional<WorkspaceEntryIntent> intent; // startMobileWaiting only
    std::string deviceID;                       // requestWorkspace only

    bool operator==(const HomeAction&) const = default;
};

// One card of the start page. The tints name `CommercialStyle` colours and take
// effect only in the row form.
struct HomeTaskCard {
    std::string symbol;
    std::string tint;
    std::string tintSoft;
    std::string title;
    std::string detail;
    std::string actionTitle;
    std::string actionIdentifier;
    bool rowForm = false;
    bool enabled = true;
    std::optional<int> entranceIndex;
    HomeAction action;

    bool operator==(const HomeTaskCard&) const = default;
};

// The symbol and texts that stand for a task on the intent card and the waiting page.
struct HomeIntentTask {
    std::string symbol;
    std::string title;
    std::string detail;

    bool operator==(const HomeIntentTask&) const = default;
};

// The start page: heading texts, the Share card, the three tool cards and, when
// enabled, the card for another computer.
struct IdleHomePage {
    std::string title;
    std::string summary;
    HomeTaskCard share;
    std::vector<HomeTaskCard> tools;
    std::optional<HomeTaskCard> anotherComputer;
    // True while the indexed elements are held in their hidden entrance state.
    bool entranceHidden = false;

    bool operator==(const IdleHomePage&) const = default;
};

// ---- Root view, layers, heading, pill, waiting and browse pages (F) ----

// The focused layers in the root stack's declaration order; the viewer is not a
// focused sheet. QML draws each kind through a Loader of its own.
enum class HomeLayerKind {
    journeyConflict,
    controlDecision,
    cameraDecision,
    clipboardDecision,
    workspaceRequest,
    requestOutcome,
    endWorkspaceConfirmation,
    windowReturnConfirmation,
    remoteHostEnded,
    workspaceDisconnected,
    cameraPermissionRecovery,
    notice,
    clientFullscreenViewer,
};
std::string_view toString(HomeLayerKind kind);

// Which rows of the layer table hold now.
struct HomeLayerConditions {
    bool journeyConflictNow = false;
    bool showsControlDecisionSheet = false;
    bool showsCameraDecisionSheet = false;
    bool showsClipboardDecisionSheet = false;
    bool showsWorkspaceRequestSheet = false;
    bool hasRequestOutcome = false;
    bool showsEndWorkspaceConfirmation = false;
    bool showsWindowReturnConfirmation = false;
    bool hasRemoteHostEndedPeerName = false;
    bool hasWorkspaceDisconnectedPeerName = false;
    bool cameraPermissionRecoveryPresented = false;
    bool hasNotice = false;
    bool isClientViewerFullScreen = false;

    bool operator==(const HomeLayerConditions&) const = default;
};

// One present layer. `order` is its row (0-based); among equal indices the later
// row draws on top. `frameWidth` is the focused message frame's card width.
struct HomeLayer {
    HomeLayerKind kind = HomeLayerKind::notice;
    int zIndex = 0;
    int order = 0;
    std::optional<double> frameWidth;
    std::optional<std::string> accessibilityIdentifier;
    bool focused = true; // counts for the blur, scrim and backdrop
    // What the layer's least form says until its sheet lands (display form).
    std::optional<std::string> message;

    bool operator==(const HomeLayer&) const = default;
};

// The common frame of the focused sheets: a card of `width` hanging from the top,
// square top corners and 18-point bottom ones, hairline outline, soft shadow.
struct FocusedMessageFrame {
    double width = 0;
    double topInset = 0;
    double sideInset = 40;
    double contentPadding = 24;
    double topCornerRadius = 0;
    double bottomCornerRadius = 18;
    double outlineOpacity = 0.55;
    double outlineWidth = 1;
    double shadowOpacity = 0.20;
    double shadowRadius = 38;
    double shadowOffsetY = 22;

    bool operator==(const FocusedMessageFrame&) const = default;
};

// The heading block of the home pages.
struct HomeHeading {
    std::optional<std::string> eyebrow; // upper-cased
    std::string title;
    std::string summary;
    double titleSize = 28;
    bool titleBold = false; // semibold otherwise
    bool titleRounded = false;
    std::optional<double> summaryMaximumWidth;

    bool operator==(const HomeHeading&) const = default;
};

// The capsule in the title bar. Colours name kit tokens: "muted", "accent",
// "attention", "accentSoft", "accentDeep", "primary".
struct HomeStatusPill {
    std::string title;
    StatusPillTone tone = StatusPillTone::neutral;
    std::string toneColor;
    std::string background;
    double backgroundOpacity = 0.12;
    std::string textColor;
    bool dotBreathes = false;
    // "Needs attention" from the service itself, with no notice up: a click shows why.
    bool opensDetail = false;
    std::string accessibilityIdentifier = "workspace.status";

    bool operator==(const HomeStatusPill&) const = default;
};

struct HomeSettingsButton {
    std::string icon = "sliders"; // a kit icon
    double size = 16;
    std::string toolTip;
    std::string accessibilityIdentifier = "settings.open";

    bool operator==(const HomeSettingsButton&) const = default;
};

struct HomeTitlebar {
    HomeStatusPill pill;
    std::optional<HomeSettingsButton> settingsButton;

    bool operator==(const HomeTitlebar&) const = default;
};

// The card of the task the user started, on the browse page.
struct HomeIntentCard {
    std::string symbol;
    std::string nextTitle;
    std::string title;
    std::string detail;
    std::string nextDetail;
    std::string buttonTitle;
    bool buttonEnabled = true;
    std::string buttonIdentifier = "home.intent.choose-computer";
    std::string accessibilityIdentifier = "home.intent.computer-selection";

    bool operator==(const HomeIntentCard&) const = default;
};

// One step row of the QR page.
struct MobileWaitingStep {
    std::string symbol;
    std::string style; // "current" or "upcoming"
    bool pulses = false;
    std::string title;
    std::string detail;
    bool isLast = false;
    struct Chip {
        std::string text;
        std::string fill; // kit token names
        std::string ink;
        bool showsDot = false;
        bool operator==(const Chip&) const = default;
    };
    std::optional<Chip> chip;

    bool operator==(const MobileWaitingStep&) const = default;
};

// The QR waiting page. `qrImageGeneration` names the image the provider serves;
// it changes with every new image.
struct MobileWaitingPage {
    std::string taskSymbol;
    std::string taskTitle;
    std::string backTitle;
    bool showsCode = false; // else the preparing state
    std::uint64_t qrImageGeneration = 0;
    std::string codeAccessibilityLabel;
    std::string preparingTitle;
    // False when no code can be made (no usable network): the page says why and stops
    // its progress indicator, with what to do in `unavailableDetail`.
    bool isPreparing = true;
    std::optional<std::string> unavailableDetail;
    std::optional<std::string> deviceName; // display form, while an invitation is shown
    std::string autoRefresh;
    std::string heading;
    std::string subtitle;
    std::vector<MobileWaitingStep> steps;
    std::string nearbyDetail;

    bool operator==(const MobileWaitingPage&) const = default;
};

// One nearby computer on the browse page. Names and details are in their display
// form: a browsed name is whatever a device on the network announced.
struct BrowseRow {
    std::string id;
    std::string displayName;
    std::string detail;
    HomeComputerIcon icon;
    std::optional<std::string> unsupportedNote;
    std::string connectTitle;
    bool enabled = false;
    bool showsDivider = false;
    std::string accessibilityIdentifier = "workspace.connect";
    // What a screen reader says for the row: every line it shows, so rows of one
    // name differ by what tells them apart.
    std::string accessibilityLabel;

    bool operator==(const BrowseRow&) const = default;
};

struct BrowsePage {
    HomeHeading heading;
    std::optional<HomeIntentCard> intentCard;
    std::vector<BrowseRow> rows; // empty: the empty-state card
    std::string emptySymbol = "laptopcomputer.and.arrow.down";
    std::string emptyTitle;
    std::string emptyDetail;
    std::string backTitle;
    std::string searchTitle;
    bool searchEnabled = true;
    std::string searchIdentifier = "workspace.searchAgain";
    std::string accessibilityIdentifier = "workspace.browse";
    double columnMaximumWidth = 760;

    bool operator==(const BrowsePage&) const = default;
};

// The page under the layers and everything around the stack.
struct HomeRoot {
    enum class Surface { idleHomeUnderRequest, idleHome, workspaceFlow };
    Surface surface = Surface::idleHome;
    std::vector<HomeLayer> layers; // declaration order
    bool activeFocusedSheet = false;
    double blurRadius = 0;
    double scrimOpacity = 0;
    double animationDuration = 0.18; // ease-out; 0 with Reduce Motion
    double fadeDuration = 0.18;      // the plain fade of a layer or page, kept with Reduce Motion
    bool backdropAnimates = false;
    bool contentEnabled = true; // false while the settings window is presented
    double minimumWidth = 900;
    double minimumHeight = 540;
    bool showsSupportSuggestion = false;
    HomeTitlebar titlebar;

    bool operator==(const HomeRoot&) const = default;
};
std::string_view toString(HomeRoot::Surface surface);

} // namespace quandrel
