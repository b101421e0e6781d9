#include "Core/Protocol/ClientPlatform.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/Protocol/WorkspaceEntryIntent.hpp"

#include <gtest/gtest.h>
#include <set>

namespace vocabulary_tests {
namespace {

using namespace quandrel;
namespace PC = ProtocolConstants;

namespace {
template <class Array> std::size_t distinct(const Array& words) {
    return std::set<std::string_view>(words.begin(), words.end()).size();
}
} // namespace

TEST(ProtocolConstants, TablesHaveTheirSizesWithoutDuplicates) {
    EXPECT_EQ(PC::version, "0.1");
    EXPECT_EQ(PC::serviceName, "_quandrel._tcp");
    const std::pair<std::size_t, std::size_t> sizes[] = {
        {PC::MessageTypes::all.size(), 39},     {PC::SecureChannel::all.size(), 3},
        {PC::Capabilities::all.size(), 26},     {PC::DisplayModes::all.size(), 4},
        {PC::DisplayCodecs::all.size(), 3},     {PC::DisplayTransports::all.size(), 2},
        {PC::DisplayCursorModes::all.size(), 1}, {PC::DisplayCursorKinds::all.size(), 2},
        {PC::DisplayLifecycleStates::all.size(), 7},
    };
    for (const auto& [actual, expected] : sizes) {
        EXPECT_EQ(actual, expected);
    }
    EXPECT_EQ(distinct(PC::MessageTypes::all), 39u);
    EXPECT_EQ(distinct(PC::Capabilities::all), 26u);
    EXPECT_EQ(distinct(PC::DisplayLifecycleStates::all), 7u);
    EXPECT_EQ(PC::MessageTypes::sessionHealth, "bridge.session.health");
    EXPECT_EQ(PC::MessageTypes::directScreenRequest, "display.direct.request");
    EXPECT_EQ(PC::Capabilities::screenCursorOverlay, "screen.cursor_overlay.v1");
    EXPECT_EQ(PC::Capabilities::cameraVirtualReceive, "camera.virtual.receive");
    EXPECT_EQ(PC::Capabilities::cameraDirectReceive, "camera.direct.receive.v1");
}

TEST(ClientPlatform, ParsesRawValuesExactly) {
    EXPECT_EQ(parseClientPlatform("macos_client"), ClientPlatform::macOS);
    for (const char* text : {"macOS Client", "MACOS_CLIENT", "", " macos_client", "macos_clien"}) {
        EXPECT_EQ(parseClientPlatform(text), std::nullopt) << text;
    }
    for (auto platform : ClientPlatforms::allCases) {
        EXPECT_EQ(parseClientPlatform(toString(platform)), platform);
        EXPECT_EQ(supportsInteractiveDisplayOverlay(platform), supportsExtendedScreenTarget(platform));
        EXPECT_TRUE(supportsDisplayDecode(platform));
    }
    EXPECT_EQ(ClientPlatforms::allCases[0], ClientPlatform::iPadOS);
}

TEST(ClientPlatform, ProfilesMatchTheirClass) {
    EXPECT_EQ(defaultCapabilities(ClientPlatform::iOS),
              (std::vector<std::string>{"file.receive", "display.decode.limited"}));
    EXPECT_EQ(defaultCapabilities(ClientPlatform::iPadOS),
              (std::vector<std::string>{"file.receive", "input.touch", "input.pencil", "display.decode"}));
    EXPECT_EQ(defaultCapabilities(ClientPlatform::macOS),
              (std::vector<std::string>{"file.receive", "input.pointer", "display.decode"}));
    EXPECT_TRUE(supportsLimitedDisplayDecode(ClientPlatform::iOS));
    EXPECT_FALSE(supportsExtendedScreenTarget(ClientPlatform::iOS));
    EXPECT_TRUE(supportsPencilInput(ClientPlatform::iPadOS));
    EXPECT_TRUE(supportsPointerInput(ClientPlatform::macOS));
    EXPECT_EQ(displayName(ClientPlatform::iPadOS), "iPadOS Client");
    EXPECT_EQ(displayReceiverRole(ClientPlatform::iOS),
              "Limited viewer subset for Preview Frame and Mirror / Capture Preview only.");
}

TEST(WorkspaceEntryIntent, SupportDependsOnThePeersWords) {
    using I = WorkspaceEntryIntent;
    struct Case {
        std::vector<std::string> peer;
        std::set<I> supported;
    };
    const Case cases[] = {
        {{"camera.direct.receive.v1"}, {I::mobileCamera}},
        {{"camera.virtual.receive"}, {I::mobileCamera}},
        {{}, {}},
        {{"file.receive", "x", "file.receive"}, {I::fileTransfer}},
        {{"display.decode.limited", "clipboard.image.send"}, {}},
        {{"signature.pad.host", "display.decode"}, {I::signaturePad, I::screenShare}},
    };
    for (const auto& c : cases) {
        for (auto intent : WorkspaceEntryIntents::allCases) {
            EXPECT_EQ(isSupported(intent, c.peer), c.supported.count(intent) > 0) << toString(intent);
        }
    }
}

TEST(WorkspaceEntryIntent, HintsDecodingAndResolution) {
    using I = WorkspaceEntryIntent;
    EXPECT_EQ(wireJourneyHint(I::screenShare), "screen_share");
    for (auto intent : WorkspaceEntryIntents::allCases) {
        EXPECT_EQ(wireJourneyHint(intent), std::string(toString(intent)));
        EXPECT_EQ(requiredPeerCapabilities(intent).size(), 1u);
    }
    EXPECT_EQ(decodeWorkspaceEntryIntent("signature_pad"), I::signaturePad);
    EXPECT_THROW(decodeWorkspaceEntryIntent("Signature_pad"), WorkspaceEntryDecodingError);

    const WorkspaceJourneyResolution clash{I::fileTransfer, I::screenShare};
    EXPECT_EQ(clash.resolvedIntent(), I::screenShare);
    EXPECT_EQ(clash.conflict(), (WorkspaceJourneyConflict{I::fileTransfer, I::screenShare, I::screenShare}));
    EXPECT_EQ((WorkspaceJourneyResolution{I::fileTransfer, std::nullopt}).resolvedIntent(), I::fileTransfer);
    EXPECT_EQ((WorkspaceJourneyResolution{I::fileTransfer, std::nullopt}).conflict(), std::nullopt);
    EXPECT_EQ((WorkspaceJourneyResolution{}).resolvedIntent(), std::nullopt);
    EXPECT_EQ((WorkspaceJourneyResolution{}).conflict(), std::nullopt);
    EXPECT_EQ((WorkspaceJourneyResolution{I::signaturePad, I::signaturePad}).conflict(), std::nullopt);
}

TEST(WorkspaceSignatureJourneyStage, DerivedAnswers) {
    using S = WorkspaceSignatureJourneyStage;
    EXPECT_TRUE(regionWasSelected(S::cancelled));
    EXPECT_FALSE(mobilePreviewWasConfirmed(S::cancelled));
    EXPECT_FALSE(regionWasSelected(S::failed));
    EXPECT_FALSE(mobilePreviewWasConfirmed(S::failed));
    int terminal = 0;
    for (auto stage : WorkspaceSignatureJourneyStages::allCases) {
        terminal += isTerminal(stage) ? 1 : 0;
        EXPECT_EQ(parseWorkspaceSignatureJourneyStage(toString(stage)), stage);
    }
    EXPECT_EQ(terminal, 3);
    EXPECT_TRUE(isTerminal(S::completed) && isTerminal(S::cancelled) && isTerminal(S::failed));
    EXPECT_TRUE(handwritingWasFinished(S::completed));
    EXPECT_TRUE(mobilePreviewWasConfirmed(S::readyToSign));
    EXPECT_FALSE(regionWasSelected(S::validatingRegion));
}

} // namespace
} // namespace vocabulary_tests
