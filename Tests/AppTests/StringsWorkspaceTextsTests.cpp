// The settings, workspace, refusal and support rows in a process without
// translations. Expected texts are written with escapes so that look-alike
// characters (ellipsis, middle dot, curly quotes) cannot slip in by pasting.

#include "Platform/Text/DisplayText.hpp"
#include "App/Presentation/Home/RequestOutcomeText.hpp"
#include "App/Presentation/Home/ScreenStatusText.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"
#include "Workspace/Product/DeploymentProfile.hpp"
#include "Workspace/Screen/Screen.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace quandrel {
namespace strings_workspace_texts_tests {
namespace {

const TextRow* rowWithKey(std::string_view key) {
    const auto rows = stringsCatalogue();
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const TextRow& row) { return row.key == key; });
    return it == rows.end() ? nullptr : &*it;
}

TEST(StringsWorkspaceTexts, TypographicCharactersAreTheIntendedOnes) {
    struct Case {
        const std::string& text;
        std::string expected;
        bool whole; // otherwise `expected` is a part of the text
    };
    const std::vector<Case> cases = {
        // Platform, space, middle dot, space, "Paired".
        {Strings::settingsPairedWindows(), "Windows \u00b7 Paired", true},
        {Strings::settingsPairedMac(), "Computer \u00b7 Paired", true},
        {Strings::settingsPairedIPad(), "iPad \u00b7 Paired", true},
        {Strings::settingsPairedAndroid(), "Android \u00b7 Paired", true},
        // One horizontal ellipsis, not three full stops.
        {Strings::settingsStorageLocationChange(), "Change\u2026", true},
        {Strings::screenStopping(), "Stopping screen\u2026", true},
        {Strings::filesChoose(), "Choose files\u2026", true},
        {Strings::cameraExtensionRefreshing(), "Checking\u2026", true},
        {Strings::supportChooseImage(), "Choose up to four PNG / JPEG images\u2026", true},
        {Strings::supportSubmitting(), "Submitting\u2026", true},
        {Strings::signaturePadSelectorInstruction(), "Drag to select a signing area \u00b7 Esc to cancel",
         true},
        {Strings::exposureExtended(), "Sharing the extended display \u00b7 main display not shared", true},
        {Strings::statusHostScreenUnavailable(), "Connected \u00b7 screen unavailable", true},
        {Strings::supportStepDescribe(), "1 / 2 \u00b7 Describe and attach", true},
        {Strings::supportStepReview(), "2 / 2 \u00b7 Privacy review and submit", true},
        // Straight double quotes around the camera's name.
        {Strings::settingsPermissionVirtualCameraPurpose(), "Choose \x22Zorvalis Camera\x22 in your video",
         false},
        {Strings::cameraExtensionLoopbackMissingDetail(),
         "modprobe v4l2loopback card_label=\x22Zorvalis Camera\x22", false},
        {Strings::cameraExtensionLoopbackUnavailableDetail(), "this kernel\x27s headers", false},
        // Hyphen-minus between spaces.
        {Strings::balanced(), "Balanced \x2d uses fewer resources", true},
        {Strings::smoother(), "Smoother \x2d default", true},
        // Plain apostrophes.
        {Strings::settingsLaunchNeedsApproval(), "your desktop\x27s startup applications", false},
        {Strings::cameraSettingsOpenFailed(), "in your desktop\x27s privacy settings.", false},
        {Strings::screenArrangementOpenFailed(), "Open your desktop\x27s display settings to", false},
        {Strings::settingsPermissionOpenSettingsFailed(),
         "Couldn\x27t open your desktop\x27s settings. Open its privacy settings yourself.", true},
        {Strings::settingsClientAutoReceive(), "the sharing Host\x27s settings", false},
        {Strings::settingsPermissionShareScreenPurpose(),
         "Share this computer\x27s screen with other devices.", true},
        {Strings::clipboardAppliedLocal(), "Copied to this computer\x27s clipboard.", true},
        {Strings::windowReturnDetail(), "this computer\x27s primary display", false},
        {Strings::windowReturnDetailComputer(), "this computer\x27s primary display", false},
        {Strings::screenFailureGeneric(), "Screen sharing isn\x27t available", false},
        {Strings::screenFailureExtendDisplayUnavailable(), "if it still doesn\x27t work", false},
        // The limits a report states.
        {Strings::supportInvalidScreenshot(), "PNG or JPEG files up to 5 MB.", false},
        {Strings::supportUploadTooLarge(), "the 20 MB total limit", false},
        {Strings::supportScreenshotMaximum(), "Choose up to four screenshots.", true},
    };
    for (const Case& c : cases) {
        if (c.whole) {
            EXPECT_EQ(c.text, c.expected);
        } else {
            EXPECT_NE(c.text.find(c.expected), std::string::npos) << c.text;
        }
    }

    // None of these rows uses a curly apostrophe or three full stops.
    const auto rows = stringsCatalogue();
    const auto first =
        std::find_if(rows.begin(), rows.end(), [](const TextRow& r) { return r.key == "Settings.Title"; });
    const auto last = std::find_if(rows.begin(), rows.end(),
                                   [](const TextRow& r) { return r.key == "Support.Impact.Integrity"; });
    ASSERT_TRUE(first != rows.end() && last != rows.end() && first < last);
    for (auto row = first; row <= last; ++row) {
        EXPECT_EQ(row->english.find("\u2019"), std::string_view::npos) << row->key;
        EXPECT_EQ(row->english.find("..."), std::string_view::npos) << row->key;
    }
}

TEST(StringsWorkspaceTexts, LongNoticesAreOneTextEach) {
    struct Case {
        const std::string& text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Strings::windowReturnRejectedStale(),
         "This window return request is no longer valid; the display configuration or Workspace changed. "
         "Please try again."},
        {Strings::screenStartTimedOut(),
         "The other device did not display the screen in time. Sharing stopped. Keep its app open, then try "
         "again."},
        {Strings::screenFailurePermissionNeeded(),
         "Screen capture is required to share the screen. Sign in to an X11 session, then try again."},
        {Strings::screenFailureConnectionInterrupted(),
         "The connection to the other device was interrupted. Confirm both devices are still on the same "
         "network, then reconnect."},
        {Strings::screenRejectUnsupportedFrameRate(), "The frame rate must be 30 FPS or 60 FPS."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
}

// After the link goes, what a person reads names the link and what to do about it,
// never a restart; a computer without a name reads well inside the sentence.
TEST(StringsWorkspaceTexts, AfterALinkLossTheTextsNameTheLink) {
    const auto unreachable = [](const std::string& peer) {
        return requestOutcomeText(WorkspaceOutcome::failed,
                                  WorkspaceOutcomeReason{WorkspaceOutcomeCause::hostUnreachable, std::nullopt},
                                  peer);
    };
    ASSERT_TRUE(unreachable(""));
    EXPECT_EQ(unreachable("")->title, "Could not reach the other device");
    EXPECT_EQ(unreachable(platform::displayNameInSentence("Studio", Strings::peerFallbackName()))->title,
              "Could not reach \u2068Studio\u2069");
    EXPECT_EQ(unreachable("")->detail,
              "Nothing answered at its address. Check that it is turned on, on the same network as this computer "
              "and open to Workspace requests, then try again.");

    // The viewer's stream as it ends when the link goes: its ride-out deadline, a dead
    // write, a frame cut short. Each is the interrupted connection, on the card and the viewer.
    for (const std::string error : {"recv failed: Resource temporarily unavailable", "send failed: Broken pipe",
                                    "Frame payload is incomplete: expected 4096, got 1200."}) {
        ScreenSnapshot screen;
        screen.phase = ScreenPhase::failed;
        screen.lastError = error;
        const auto detail = ScreenStatusText::detail(screen, false);
        EXPECT_EQ(detail, Strings::screenFailureConnectionInterrupted()) << error;
        EXPECT_EQ(detail.find("restart"), std::string::npos) << error;
    }
    const auto lost = workspaceEndText(WorkspaceOutcomeCause::connectionLost, "Studio");
    EXPECT_EQ(lost.title, "The connection to Studio was lost");
    for (const auto& text : {lost.detail, Strings::outcomeConnectionLostDetail(),
                             Strings::screenFailureConnectionInterrupted()}) {
        EXPECT_NE(text.find("network"), std::string::npos) << text;
        EXPECT_EQ(text.find("restart"), std::string::npos) << text;
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
// Without a default, a case added to the enumeration stops this from compiling.
std::string_view caseName(ScreenRejectionKind kind) {
    using K = ScreenRejectionKind;
    switch (kind) {
#define QUANDREL_CASE(name)                                                                                  \
    case K::name:                                                                                            \
        return #name;
        QUANDREL_CASE(frameRateChangeRequiresStop)
        QUANDREL_CASE(unsupportedFrameRate)
        QUANDREL_CASE(hostOnlyConfiguration)
        QUANDREL_CASE(displaySettingsChangeRequiresStop)
        QUANDREL_CASE(extendUnavailable)
        QUANDREL_CASE(extendConfigurationFailed)
        QUANDREL_CASE(hostWorkspaceRequired)
        QUANDREL_CASE(alreadyStartingOrActive)
        QUANDREL_CASE(startCompletionStale)
        QUANDREL_CASE(startCompletionFailed)
        QUANDREL_CASE(clientOnlyOfferAcceptance)
        QUANDREL_CASE(offerAcceptanceStale)
        QUANDREL_CASE(offerAcceptanceFailed)
        QUANDREL_CASE(firstRenderNoOffer)
        QUANDREL_CASE(firstRenderFailed)
        QUANDREL_CASE(firstRenderInvalidAfterTeardown)
        QUANDREL_CASE(resumeOwnershipMismatch)
        QUANDREL_CASE(resumeFailed)
        QUANDREL_CASE(noOperationToStop)
        QUANDREL_CASE(stopCompletionStale)
        QUANDREL_CASE(stopOperationFailed)
        QUANDREL_CASE(noWorkspaceConnection)
        QUANDREL_CASE(peerCannotReceiveScreen)
        QUANDREL_CASE(receivingAnotherDevicesMedia)
        QUANDREL_CASE(workspaceConnectionChangedDuringStart)
        QUANDREL_CASE(couldNotReserveOwner)
        QUANDREL_CASE(hostOnlyStop)
        QUANDREL_CASE(alreadyStopped)
        QUANDREL_CASE(clientOnlyRemoteStop)
        QUANDREL_CASE(noRemoteOperationToStop)
#undef QUANDREL_CASE
    }
    return {};
}
#pragma GCC diagnostic pop

TEST(StringsWorkspaceTexts, WindowReturnNamesTheXServerNeverAPermission) {
    for (const std::string& text :
         {Strings::windowReturnFailed(), Strings::windowReturnRejectedPreviewPermission(),
          Strings::windowReturnRejectedConfirmPermission()}) {
        EXPECT_NE(text.find("X server"), std::string::npos) << text;
        EXPECT_EQ(text.find("Accessibility"), std::string::npos) << text;
    }
}

TEST(StringsWorkspaceTexts, EveryScreenRefusalHasItsText) {
    using K = ScreenRejectionKind;
    std::size_t withText = 0;
    for (int value = 0; value <= static_cast<int>(K::noRemoteOperationToStop); ++value) {
        const auto kind = static_cast<K>(value);
        std::string name(caseName(kind));
        ASSERT_FALSE(name.empty()) << value;
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        const std::string key = "Runtime.ScreenReject." + name;
        if (kind == K::receivingAnotherDevicesMedia) {
            // Told by the phone-screen row instead.
            EXPECT_EQ(rowWithKey(key), nullptr);
            continue;
        }
        const TextRow* row = rowWithKey(key);
        ASSERT_NE(row, nullptr) << key;
        EXPECT_EQ(row->kind, TextRowKind::text) << key;
        ++withText;
    }
    EXPECT_EQ(withText, 29u);
    const TextRow* blocks = rowWithKey("Workspace.PhoneScreen.BlocksShare");
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(Strings::phoneScreenBlocksShare(), blocks->english);
    EXPECT_EQ(Strings::screenRejectCouldNotReserveOwner(),
              "The screen is not available right now. Try again later.");
}

TEST(StringsWorkspaceTexts, ReportRowsKeepOrFillTheirMarker) {
    EXPECT_EQ(Strings::betaSupportReference(), "Support reference: %@");
    EXPECT_EQ(Strings::betaSupportPending(),
              "Support case %@ was saved, but Redmine is not linked yet. Retry to continue.");
    const std::string* reports = &Strings::betaSupportCasesOpenFailed();
    EXPECT_EQ(*reports, "Could not open your reports. Visit " +
                            std::string(DeploymentProfile::portalOrigin) +
                            "/account/support in your browser.");
    EXPECT_EQ(&Strings::betaSupportCasesOpenFailed(), reports);
}

} // namespace
} // namespace strings_workspace_texts_tests
} // namespace quandrel
