// The model's text builders, in a child process whose translation table gives
// every key back marked, so each result names the row it came from.

#include "App/Model/AppModel.hpp"
#include "App/Model/SignaturePad/AppSignaturePadPort.hpp"
#include "App/Text/LocalizationBundle.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <fstream>
#include <iostream>

namespace quandrel {
namespace app_model_texts_tests {
namespace {

struct AppModelTextsAccess;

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
    for (const auto& row : stringsCatalogue()) {
        table[std::string(row.key)] = marked(row.key) + "|" + std::string(row.english);
    }
    table["File.Selection.Unreadable"] = marked("File.Selection.Unreadable");
    table["File.Selection.RequestFailed"] = marked("File.Selection.RequestFailed");
    const fs::path bin = root / "bin";
    const fs::path language = bin / LocalizationBundle::bundleName / "de";
    fs::create_directories(language);
    std::ofstream(language / LocalizationBundle::tableFileName) << table.dump();
    return bin;
}

WindowReturnTransition windowReturn(WindowReturnCode code, std::int64_t moved,
                                              std::int64_t failed) {
    WindowReturnTransition transition;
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
    if (!LocalizationBundle::useExecutableFolderBeforeFirstUse(keyedProgramFolder(folder.path()))) {
        checks.key("", "bundle", "table chosen too early");
    }

    using Notice = WorkspaceNoticeKind;
    using N = Notice::Case;
    const std::vector<std::pair<Notice, std::string_view>> notices = {
        {Notice::connectionRequestFailed("boom"), "Notice.ConnectionRequestFailed"},
        {Notice::connectionRequestFailed("other"), "Notice.ConnectionRequestFailed"},
        {Notice::connectFailed("Studio"), "Notice.ConnectFailed"},
        {Notice::screenFailed(ScreenFailureReason::permissionNeeded),
         "Workspace.ScreenFailurePermissionNeeded"},
        {Notice::screenFailed(ScreenFailureReason::extendDisplayUnavailable),
         "Workspace.ScreenFailureExtendDisplayUnavailable"},
        {Notice::screenFailed(ScreenFailureReason::connectionInterrupted),
         "Workspace.ScreenFailureConnectionInterrupted"},
        {Notice::screenFailed(ScreenFailureReason::generic), "Workspace.ScreenFailureGeneric"},
        {Notice::screenFailed(ScreenFailureReason::extendScreenCannotGrow),
         "Workspace.ScreenFailureExtendScreenCannotGrow"},
        {Notice::screenFailed(ScreenFailureReason::declinedByUser),
         "Workspace.ScreenFailureDeclinedByUser"},
        {Notice::peerScreenStartFailed(ScreenFailureReason::extendScreenCannotGrow),
         "Workspace.PeerScreenStartFailed.ExtendScreenCannotGrow"},
        {Notice::peerScreenStartFailed(ScreenFailureReason::generic), "Workspace.PeerScreenStartFailed"},
        {Notice::peerScreenStartFailed(ScreenFailureReason::declinedByUser),
         "Workspace.PeerScreenStartFailed.DeclinedByUser"},
        {Notice::screenFailed(ScreenFailureReason::desktopPortalMissing),
         "Workspace.ScreenFailureDesktopPortalMissing"},
        {Notice::peerScreenStartFailed(ScreenFailureReason::desktopPortalMissing),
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
        const auto text = AppModel::noticeText(notice);
        checks.key(text, key, "notice " + std::to_string(static_cast<int>(notice.kind)));
        if (notice.kind != N::connectFailed && !notice.text.empty()) {
            if (text.find(notice.text) != std::string::npos) {
                checks.key("shown", "never", "an error description was shown");
            }
        }
    }
    checks.contains(AppModel::noticeText(Notice::connectFailed("Studio")), "Studio", "device name");

    using S = ScreenRejectionKind;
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
        ScreenTransition transition;
        transition.rejectionKind = kind;
        checks.key(AppModel::screenRejectionText(transition), key, "screen " + std::string(key));
    }

    using P = SignaturePadRejectionKind;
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
        SignaturePadTransition transition;
        transition.rejectionKind = kind;
        checks.key(AppSignaturePadPort::rejectionText(transition), key, "pad " + std::string(key));
    }

    using W = WindowReturnCode;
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
        checks.key(AppModel::windowReturnConfirmText(windowReturn(code, moved, failed)), key,
                   "window return " + std::string(key));
    }
    checks.contains(AppModel::windowReturnConfirmText(windowReturn(W::failed, 2, 1)),
                    "Moved 2 windows back; 1 could not be moved.", "partial counts");
    checks.contains(AppModel::windowReturnConfirmText(windowReturn(W::failed, 1, 3)),
                    "Moved 1 window back; 3 could not be moved.", "partial counts, one moved");
    checks.contains(AppModel::windowReturnConfirmText(windowReturn(W::applied, 3, 0)),
                    "Moved 3 window", "moved count");
    checks.finish();
}

TEST(AppModelTexts, EveryBuilderRowComesFromItsKey) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(textsProcess(), ::testing::ExitedWithCode(0), "");
}

TEST(AppModelTexts, ConnectionServiceNoticeNamesThePortTried) {
    const std::string& fixed = Strings::connectionServiceStartFailed();
    const auto standardAt = fixed.find("TCP port 48225 ") + 9;
    ASSERT_LT(standardAt, fixed.size());
    // The port travels as the notice's text; anything but a port keeps the fixed text.
    const struct {
        std::string text;
        std::string named;
    } cases[] = {{"48226", "48226"}, {"80", "80"},    {"65535", "65535"}, {"48225", "48225"},
                 {"", "48225"},      {"0", "48225"}, {"65536", "48225"}, {"12ab", "48225"}};
    for (const auto& c : cases) {
        const WorkspaceNoticeKind notice{WorkspaceNoticeKind::Case::connectionServiceStartFailed,
                                                   c.text};
        EXPECT_EQ(AppModel::noticeText(notice),
                  fixed.substr(0, standardAt) + c.named + fixed.substr(standardAt + 5))
            << c.text;
    }
}

} // namespace
} // namespace
} // namespace app_model_texts_tests
} // namespace quandrel
