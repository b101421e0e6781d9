// The model's text builders, in a child process whose translation table gives
// every key back marked, so each result names the row it came from.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"
#include "QuandrelMacApp/Model/SignaturePad/MacAppSignaturePadPort.hpp"
#include "QuandrelMacApp/Text/MacLocalizationBundle.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <fstream>
#include <iostream>

namespace quandrel {
namespace mac_unified_app_model_texts_tests {
namespace {

struct MacUnifiedAppModelTextsAccess;

namespace {

namespace fs = std::filesystem;

std::string marked(std::string_view key) {
    return "\u27e8" + std::string(key) + "\u27e9";
}

// Collects failures in the child and exits with their verdict.
class ChildChecks {
public:
    void key(const std::string& text, std::string_view expectedKey, const std::string& what) {
        if (text.rfind(marked(expectedKey), 0) != 0) {
            failures_ += what + ": " + text + " (wanted " + std::string(expectedKey) + ")\n";
        }
    }
    void contains(const std::string& text, const std::string& part, const std::string& what) {
        if (text.find(part) == std::string::npos) {
            failures_ += what + ": " + text + " lacks " + part + "\n";
        }
    }
    [[noreturn]] void finish() {
        std::cerr << failures_ << std::flush;
        std::_Exit(failures_.empty() ? 0 : 1);
    }

private:
    std::string failures_;
};

// Every row's key marked, followed by its English text so formats keep their placeholders.
fs::path keyedProgramFolder(const fs::path& root) {
    nlohmann::json table = nlohmann::json::object();
    for (const auto& row : macStringsCatalogue()) {
        table[std::string(row.key)] = marked(row.key) + "|" + std::string(row.english);
    }
    table["File.Selection.Unreadable"] = marked("File.Selection.Unreadable");
    table["File.Selection.RequestFailed"] = marked("File.Selection.RequestFailed");
    const fs::path bin = root / "bin";
    const fs::path language = bin / MacLocalizationBundle::bundleName / "de";
    fs::create_directories(language);
    std::ofstream(language / MacLocalizationBundle::tableFileName) << table.dump();
    return bin;
}

MacUnifiedWindowReturnTransition windowReturn(MacUnifiedWindowReturnCode code, std::int64_t moved,
                                              std::int64_t failed) {
    MacUnifiedWindowReturnTransition transition;
    transition.code = code;
    transition.snapshot.movedCount = moved;
    transition.snapshot.failedCount = failed;
    return transition;
}

void textsProcess() {
    ChildChecks checks;
    testing::TemporaryFolder folder;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    if (!MacLocalizationBundle::useExecutableFolderBeforeFirstUse(keyedProgramFolder(folder.path()))) {
        checks.key("", "bundle", "table chosen too early");
    }

    using Notice = MacUnifiedWorkspaceNoticeKind;
    using N = Notice::Case;
    const std::vector<std::pair<Notice, std::string_view>> notices = {
        {Notice::connectionRequestFailed("boom"), "Notice.ConnectionRequestFailed"},
        {Notice::connectionRequestFailed("other"), "Notice.ConnectionRequestFailed"},
        {Notice::connectFailed("Studio"), "Notice.ConnectFailed"},
        {Notice::screenFailed(MacUnifiedScreenFailureReason::permissionNeeded),
         "Workspace.ScreenFailurePermissionNeeded"},
        {Notice::screenFailed(MacUnifiedScreenFailureReason::extendDisplayUnavailable),
         "Workspace.ScreenFailureExtendDisplayUnavailable"},
        {Notice::screenFailed(MacUnifiedScreenFailureReason::connectionInterrupted),
         "Workspace.ScreenFailureConnectionInterrupted"},
        {Notice::screenFailed(MacUnifiedScreenFailureReason::generic), "Workspace.ScreenFailureGeneric"},
        {Notice::screenFailed(MacUnifiedScreenFailureReason::extendScreenCannotGrow),
         "Workspace.ScreenFailureExtendScreenCannotGrow"},
        {Notice::screenFailed(MacUnifiedScreenFailureReason::declinedByUser),
         "Workspace.ScreenFailureDeclinedByUser"},
        {Notice::peerScreenStartFailed(MacUnifiedScreenFailureReason::extendScreenCannotGrow),
         "Workspace.PeerScreenStartFailed.ExtendScreenCannotGrow"},
        {Notice::peerScreenStartFailed(MacUnifiedScreenFailureReason::generic), "Workspace.PeerScreenStartFailed"},
        {Notice::peerScreenStartFailed(MacUnifiedScreenFailureReason::declinedByUser),
         "Workspace.PeerScreenStartFailed.DeclinedByUser"},
        {Notice::screenFailed(MacUnifiedScreenFailureReason::desktopPortalMissing),
         "Workspace.ScreenFailureDesktopPortalMissing"},
        {Notice::peerScreenStartFailed(MacUnifiedScreenFailureReason::desktopPortalMissing),
         "Workspace.PeerScreenStartFailed.DesktopPortalMissing"},
        {Notice::signaturePadStartFailed("x"), "Notice.SignaturePadStartFailed"},
        {Notice::discoveryInfoBuildFailed("x"), "Notice.DiscoveryInfoBuildFailed"},
        {Notice::of(N::connectionServiceStartFailed), "Notice.ConnectionServiceStartFailed"},
        {Notice::of(N::pairingTrustSaveFailedWorkspaceStopped),
         "Notice.PairingTrustSaveFailedWorkspaceStopped"},
        {Notice::of(N::pairingTrustSaveFailedRequestStopped), "Notice.PairingTrustSaveFailedRequestStopped"},
        {Notice::of(N::screenStopFailed), "Notice.ScreenStopFailed"},
        {Notice::of(N::screenStartTimedOut), "Screen.Start.FirstRenderTimedOut"},
        {Notice::of(N::signaturePadRegionUnusable), "Notice.SignaturePadRegionUnusable"},
        {Notice::of(N::signaturePadStoppedForegroundChanged), "Notice.SignaturePadStoppedForegroundChanged"},
        {Notice::of(N::signaturePadCleanupFailed), "SignaturePad.CleanupFailed"},
        {Notice::of(N::clipboardSendFailed), "Notice.ClipboardSendFailed"},
        {Notice::of(N::clipboardPullNothing), "Notice.ClipboardPullNothing"},
        {Notice::of(N::clipboardPullFailed), "Notice.ClipboardPullFailed"},
        {Notice::of(N::fileSendFailed), "Notice.FilesSendFailed"},
        {Notice::of(N::discoveryNoUsableLocalAddress), "Notice.DiscoveryNoUsableLocalAddress"},
        {Notice::of(N::rejectedForeignWorkspaceMessage), "Notice.RejectedForeignWorkspaceMessage"},
        {Notice::of(N::cameraStartFailed), "Notice.CameraStartFailed"},
        {Notice::of(N::pairingAttemptsLimited), "Notice.ConnectionRequestFailed"},
        {Notice::of(N::clipboardPullRequested), "Notice.ClipboardPullRequested"},
        {Notice::of(N::clipboardPullReceived), "Notice.ClipboardPullReceived"},
        {Notice::of(N::clipboardPullServed), "Notice.ClipboardPullServed"},
        {Notice::of(N::manyDevicesConnecting), "Notice.ManyDevicesConnecting"},
    };
    for (const auto& [notice, key] : notices) {
        const auto text = MacUnifiedAppModel::noticeText(notice);
        checks.key(text, key, "notice " + std::to_string(static_cast<int>(notice.kind)));
        if (notice.kind != N::connectFailed && !notice.text.empty()) {
            if (text.find(notice.text) != std::string::npos) {
                checks.key("shown", "never", "an error description was shown");
            }
        }
    }
    checks.contains(MacUnifiedAppModel::noticeText(Notice::connectFailed("Studio")), "Studio", "device name");

    using S = MacUnifiedScreenRejectionKind;
    const std::vector<std::pair<std::optional<S>, std::string_view>> screens = {
        {std::nullopt, "Workspace.ScreenFailureGeneric"},
        {S::frameRateChangeRequiresStop, "Runtime.ScreenReject.FrameRateChangeRequiresStop"},
        {S::unsupportedFrameRate, "Runtime.ScreenReject.UnsupportedFrameRate"},
        {S::hostOnlyConfiguration, "Runtime.ScreenReject.HostOnlyConfiguration"},
        {S::displaySettingsChangeRequiresStop, "Runtime.ScreenReject.DisplaySettingsChangeRequiresStop"},
        {S::extendUnavailable, "Runtime.ScreenReject.ExtendUnavailable"},
        {S::extendConfigurationFailed, "Runtime.ScreenReject.ExtendConfigurationFailed"},
        {S::hostWorkspaceRequired, "Runtime.ScreenReject.HostWorkspaceRequired"},
        {S::alreadyStartingOrActive, "Runtime.ScreenReject.AlreadyStartingOrActive"},
        {S::startCompletionStale, "Runtime.ScreenReject.StartCompletionStale"},
        {S::startCompletionFailed, "Runtime.ScreenReject.StartCompletionFailed"},
        {S::clientOnlyOfferAcceptance, "Runtime.ScreenReject.ClientOnlyOfferAcceptance"},
        {S::offerAcceptanceStale, "Runtime.ScreenReject.OfferAcceptanceStale"},
        {S::offerAcceptanceFailed, "Runtime.ScreenReject.OfferAcceptanceFailed"},
        {S::firstRenderNoOffer, "Runtime.ScreenReject.FirstRenderNoOffer"},
        {S::firstRenderFailed, "Runtime.ScreenReject.FirstRenderFailed"},
        {S::firstRenderInvalidAfterTeardown, "Runtime.ScreenReject.FirstRenderInvalidAfterTeardown"},
        {S::resumeOwnershipMismatch, "Runtime.ScreenReject.ResumeOwnershipMismatch"},
        {S::resumeFailed, "Runtime.ScreenReject.ResumeFailed"},
        {S::noOperationToStop, "Runtime.ScreenReject.NoOperationToStop"},
        {S::stopCompletionStale, "Runtime.ScreenReject.StopCompletionStale"},
        {S::stopOperationFailed, "Runtime.ScreenReject.StopOperationFailed"},
        {S::noWorkspaceConnection, "Runtime.ScreenReject.NoWorkspaceConnection"},
        {S::peerCannotReceiveScreen, "Runtime.ScreenReject.PeerCannotReceiveScreen"},
        {S::receivingAnotherDevicesMedia, "Workspace.PhoneScreen.BlocksShare"},
        {S::workspaceConnectionChangedDuringStart,
         "Runtime.ScreenReject.WorkspaceConnectionChangedDuringStart"},
        {S::couldNotReserveOwner, "Runtime.ScreenReject.CouldNotReserveOwner"},
        {S::hostOnlyStop, "Runtime.ScreenReject.HostOnlyStop"},
        {S::alreadyStopped, "Runtime.ScreenReject.AlreadyStopped"},
        {S::clientOnlyRemoteStop, "Runtime.ScreenReject.ClientOnlyRemoteStop"},
        {S::noRemoteOperationToStop, "Runtime.ScreenReject.NoRemoteOperationToStop"},
    };
    for (const auto& [kind, key] : screens) {
        MacUnifiedScreenTransition transition;
        transition.rejectionKind = kind;
        checks.key(MacUnifiedAppModel::screenRejectionText(transition), key, "screen " + std::string(key));
    }

    using P = MacUnifiedSignaturePadRejectionKind;
    const std::vector<std::pair<std::optional<P>, std::string_view>> pads = {
        {std::nullopt, "Notice.SignaturePadStartFailed"},
        {P::noSignaturePadClient, "Runtime.SignaturePadReject.NoClient"},
        {P::screenShareMustStopFirst, "Runtime.SignaturePadReject.ScreenShareMustStopFirst"},
        {P::screenRecordingPermissionRequired, "Notice.ScreenRecordingRequired"},
        {P::accessibilityPermissionRequired, "Notice.SignatureAccessibilityRequired"},
        {P::noLocalMediaRoute, "Runtime.SignaturePadReject.NoLocalMediaRoute"},
        {P::noForegroundTargetApp, "Runtime.SignaturePadReject.NoForegroundTargetApp"},
        {P::startFailed, "Notice.SignaturePadStartFailed"},
        {P::noActiveSignaturePad, "Runtime.SignaturePadReject.NoActiveOperation"},
        {P::cleanupFailed, "SignaturePad.CleanupFailed"},
    };
    for (const auto& [kind, key] : pads) {
        MacUnifiedSignaturePadTransition transition;
        transition.rejectionKind = kind;
        checks.key(MacAppSignaturePadPort::rejectionText(transition), key, "pad " + std::string(key));
    }

    using W = MacUnifiedWindowReturnCode;
    const std::vector<std::tuple<W, std::int64_t, std::int64_t, std::string_view>> returns = {
        {W::applied, 3, 0, "Workspace.WindowReturnMoved"},
        {W::applied, 0, 0, "Workspace.WindowReturnNoneNeeded"},
        {W::staleOperation, 0, 0, "Workspace.WindowReturnRejectedStale"},
        {W::permissionRequired, 0, 0, "Workspace.WindowReturnRejectedConfirmPermission"},
        {W::failed, 2, 1, "Workspace.WindowReturnPartial"},
        {W::failed, 1, 2, "Workspace.WindowReturnPartial.One"},
        {W::failed, 0, 1, "Workspace.WindowReturnFailed"},
        {W::invalidWorkspace, 0, 0, "Workspace.WindowReturnFailed"},
        {W::wrongRole, 0, 0, "Workspace.WindowReturnFailed"},
        {W::invalidScreen, 0, 0, "Workspace.WindowReturnFailed"},
        {W::noWindows, 0, 0, "Workspace.WindowReturnFailed"},
        {W::desktopKeepsWindows, 0, 0, "Workspace.WindowReturnRejectedDesktopKeepsWindows"},
    };
    for (const auto& [code, moved, failed, key] : returns) {
        checks.key(MacUnifiedAppModel::windowReturnConfirmText(windowReturn(code, moved, failed)), key,
                   "window return " + std::string(key));
    }
    checks.contains(MacUnifiedAppModel::windowReturnConfirmText(windowReturn(W::failed, 2, 1)),
                    "Moved 2 windows back; 1 could not be moved.", "partial counts");
    checks.contains(MacUnifiedAppModel::windowReturnConfirmText(windowReturn(W::failed, 1, 3)),
                    "Moved 1 window back; 3 could not be moved.", "partial counts, one moved");
    checks.contains(MacUnifiedAppModel::windowReturnConfirmText(windowReturn(W::applied, 3, 0)),
                    "Moved 3 window", "moved count");
    checks.finish();
}

TEST(AppModelTexts, EveryBuilderRowComesFromItsKey) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(textsProcess(), ::testing::ExitedWithCode(0), "");
}

TEST(AppModelTexts, ConnectionServiceNoticeNamesThePortTried) {
    const std::string& fixed = MacStrings::connectionServiceStartFailed();
    const auto standardAt = fixed.find("TCP port 48225 ") + 9;
    ASSERT_LT(standardAt, fixed.size());
    // The port travels as the notice's text; anything but a port keeps the fixed text.
    const struct {
        std::string text;
        std::string named;
    } cases[] = {{"48226", "48226"}, {"80", "80"},    {"65535", "65535"}, {"48225", "48225"},
                 {"", "48225"},      {"0", "48225"}, {"65536", "48225"}, {"12ab", "48225"}};
    for (const auto& c : cases) {
        const MacUnifiedWorkspaceNoticeKind notice{MacUnifiedWorkspaceNoticeKind::Case::connectionServiceStartFailed,
                                                   c.text};
        EXPECT_EQ(MacUnifiedAppModel::noticeText(notice),
                  fixed.substr(0, standardAt) + c.named + fixed.substr(standardAt + 5))
            << c.text;
    }
}

} // namespace
} // namespace
} // namespace mac_unified_app_model_texts_tests
} // namespace quandrel
