#include "QuandrelMacUnifiedTests/FeatureWireTestSupport.hpp"

#include "QuandrelMacUnified/Features/MacUnifiedFeatureRuntime.hpp"

#include <gtest/gtest.h>

namespace mac_unified_feature_snapshot_tests {
namespace {

using namespace quandrel;
using quandrel::testing::activeWorkspace;
using Capabilities = MacUnifiedFeatureCapabilities;

namespace {

const std::vector<std::string> everyWord = {
    "clipboard.receive",    "clipboard.send",       "clipboard.image.receive",
    "clipboard.image.send", "file.receive",         "file.send",
    "input.receive",        "input.pointer",        "input.touch",
    "signature.pad.client", "clipboard.pull.serve", "clipboard.pull.request"};

MacDesktopWorkspaceSnapshot
workspaceAs(MacDesktopWorkspaceRole role,
            MacDesktopWorkspaceStatus status = MacDesktopWorkspaceStatus::active) {
    auto workspace = activeWorkspace();
    workspace.localRole = role;
    workspace.status = status;
    return workspace;
}

} // namespace

TEST(FeatureSnapshot, CapabilitiesNeedAnActiveWorkspace) {
    for (const auto status : MacDesktopWorkspaceStatuses::allCases) {
        if (status == MacDesktopWorkspaceStatus::active) {
            continue;
        }
        EXPECT_EQ(Capabilities::intersect(workspaceAs(MacDesktopWorkspaceRole::host, status), everyWord),
                  Capabilities::unavailable())
            << toString(status);
    }
}

// Each word alone opens exactly its own direction (and no neighbour's).
TEST(FeatureSnapshot, EachPeerWordOpensItsOwnDirection) {
    using Field = bool Capabilities::*;
    struct Row {
        const char* word;
        MacDesktopWorkspaceRole role;
        Field field;
    };
    const auto host = MacDesktopWorkspaceRole::host;
    const auto client = MacDesktopWorkspaceRole::client;
    const std::vector<Row> rows = {
        {"clipboard.receive", host, &Capabilities::canSendClipboard},
        {"clipboard.send", host, &Capabilities::canReceiveClipboard},
        {"clipboard.image.receive", host, &Capabilities::canSendClipboardImage},
        {"clipboard.image.send", host, &Capabilities::canReceiveClipboardImage},
        {"file.receive", host, &Capabilities::canSendFiles},
        {"file.send", host, &Capabilities::canReceiveFiles},
        {"input.receive", client, &Capabilities::canRequestControl},
        {"input.pointer", host, &Capabilities::canHostControl},
        {"input.touch", host, &Capabilities::canHostControl},
        {"signature.pad.client", host, &Capabilities::canHostSignaturePad},
        {"clipboard.pull.serve", client, &Capabilities::canPullClipboard},
    };
    for (const auto& row : rows) {
        Capabilities expected;
        expected.*row.field = true;
        EXPECT_EQ(Capabilities::intersect(workspaceAs(row.role), {row.word}), expected) << row.word;
    }
}

TEST(FeatureSnapshot, CapabilitiesFollowThePeersWordsAndTheRole) {
    Capabilities noRole = Capabilities::intersect(workspaceAs(MacDesktopWorkspaceRole::none), everyWord);
    EXPECT_FALSE(noRole.canRequestControl || noRole.canHostControl || noRole.canHostSignaturePad);
    EXPECT_TRUE(noRole.canSendClipboard && noRole.canReceiveClipboard && noRole.canSendClipboardImage &&
                noRole.canReceiveClipboardImage && noRole.canSendFiles && noRole.canReceiveFiles &&
                noRole.canPullClipboard && noRole.canServeClipboardPull);

    const auto host = [](std::vector<std::string> words) {
        return Capabilities::intersect(workspaceAs(MacDesktopWorkspaceRole::host), words);
    };
    const auto client = [](std::vector<std::string> words) {
        return Capabilities::intersect(workspaceAs(MacDesktopWorkspaceRole::client), words);
    };

    EXPECT_FALSE(host({"clipboard.pull.request"}).canServeClipboardPull); // needs clipboard.receive too
    EXPECT_TRUE(host({"clipboard.pull.request", "clipboard.receive"}).canServeClipboardPull);

    Capabilities pullOnly;
    pullOnly.canPullClipboard = true;
    EXPECT_EQ(client({"clipboard.pull.serve"}), pullOnly);

    EXPECT_TRUE(host({"input.touch"}).canHostControl);
    EXPECT_FALSE(host({"input.receive"}).canRequestControl);
    EXPECT_FALSE(client({"input.pointer"}).canRequestControl);
    EXPECT_FALSE(client({"input.pointer"}).canHostControl);
    EXPECT_TRUE(client({"input.receive"}).canRequestControl);
    EXPECT_TRUE(host({"signature.pad.client"}).canHostSignaturePad);
    EXPECT_FALSE(client({"signature.pad.client"}).canHostSignaturePad);
    EXPECT_FALSE(host({"Clipboard.Receive", "file.receive "}).canSendClipboard); // exact words only
    EXPECT_EQ(host({"file.send", "file.send"}), host({"file.send"}));
}

TEST(FeatureSnapshot, PhasesReadOnlyTheirExactWords) {
    EXPECT_EQ(parseMacUnifiedControlPhase("pending_approval"), MacUnifiedControlPhase::pendingApproval);
    EXPECT_EQ(parseMacUnifiedControlPhase("pendingApproval"), std::nullopt);
    for (const auto phase : MacUnifiedControlPhases::allCases) {
        EXPECT_EQ(parseMacUnifiedControlPhase(toString(phase)), phase);
    }
    for (const auto phase : MacUnifiedFilePhases::allCases) {
        EXPECT_EQ(parseMacUnifiedFilePhase(toString(phase)), phase);
    }
    for (const auto phase : MacUnifiedClipboardPhases::allCases) {
        EXPECT_EQ(parseMacUnifiedClipboardPhase(toString(phase)), phase);
    }
    for (const auto phase : MacUnifiedSignaturePadPhases::allCases) {
        EXPECT_EQ(parseMacUnifiedSignaturePadPhase(toString(phase)), phase);
    }
    EXPECT_EQ(parseMacUnifiedFilePhase("canceled"), std::nullopt);
    EXPECT_EQ(parseMacUnifiedFilePhase("Progress"), std::nullopt);
    EXPECT_EQ(toString(MacUnifiedSignaturePadPhase::selectingRegion), "selecting_region");
    EXPECT_EQ(parseMacUnifiedSignaturePadPhase("selecting-region"), std::nullopt);
}

TEST(FeatureSnapshot, DurationIsNeverNegative) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    MacUnifiedStatisticsSnapshot statistics;
    EXPECT_EQ(statistics.duration(now), 0.0);
    statistics.connectedAt = now + seconds(30);
    EXPECT_EQ(statistics.duration(now), 0.0);
    statistics.connectedAt = now - milliseconds(2500);
    EXPECT_DOUBLE_EQ(statistics.duration(now), 2.5);
}

TEST(FeatureSnapshot, InactiveSnapshotShowsNothingRunning) {
    const auto inactive = MacUnifiedFeatureSnapshot::inactive();
    EXPECT_EQ(inactive.signaturePad.phase, MacUnifiedSignaturePadPhase::unavailable);
    EXPECT_EQ(inactive.signaturePad.message, "A Signature Pad capable phone or tablet must be connected.");
    EXPECT_EQ(inactive.clipboard.kind, MacUnifiedClipboardMessageKind::readyToSelect);
    EXPECT_EQ(inactive.files.kind, MacUnifiedFileMessageKind::of(MacUnifiedFileMessageKind::Case::idle));
    EXPECT_EQ(inactive.control.kind, MacUnifiedControlMessageKind::hostNotSharing);
    EXPECT_FALSE(inactive.statistics.isActive);
}

TEST(FeatureSnapshot, ReceivedFileKeepsItsNormalPath) {
    const MacUnifiedReceivedFile file("/home/u/Downloads/./Quandrel/../Quandrel/a.txt", 3);
    EXPECT_EQ(file.url(), std::filesystem::path("/home/u/Downloads/Quandrel/a.txt"));
    EXPECT_EQ(file, MacUnifiedReceivedFile("/home/u/Downloads/Quandrel/a.txt", 3));
}

TEST(FeatureSnapshot, ClipboardValuesCompareEveryFieldAndAPreviewSurvivesBadBase64) {
    EXPECT_EQ(parseMacUnifiedClipboardPhase("failed"), MacUnifiedClipboardPhase::failed);
    EXPECT_EQ(parseMacUnifiedClipboardPhase("Idle"), std::nullopt);
    EXPECT_EQ(parseMacUnifiedClipboardPhase(""), std::nullopt);
    EXPECT_EQ(MacUnifiedClipboardSnapshot::idle(), MacUnifiedClipboardSnapshot::idle());
    EXPECT_FALSE(MacUnifiedClipboardSnapshot::idle().isImage());

    auto local = MacUnifiedClipboardSnapshot::idle();
    local.phase = MacUnifiedClipboardPhase::applied;
    local.kind = MacUnifiedClipboardMessageKind::appliedLocal;
    auto remote = local;
    remote.kind = MacUnifiedClipboardMessageKind::appliedRemote;
    EXPECT_NE(local, remote);

    ClipboardImageOfferFrame offer;
    offer.format = "image/png";
    offer.byteLength = 4'096;
    offer.pixelWidth = 640;
    offer.pixelHeight = 480;
    offer.preview.pixelWidth = 64;
    offer.preview.pixelHeight = 48;
    offer.preview.payloadBase64 = "not base64!";
    const auto broken = MacUnifiedClipboardImagePreview::fromOffer(offer);
    EXPECT_EQ(broken, (MacUnifiedClipboardImagePreview{"image/png", {}, 64, 48, 640, 480, 4'096}));

    offer.preview.payloadBase64 = "AAEC";
    auto withImage = local;
    withImage.image = MacUnifiedClipboardImagePreview::fromOffer(offer);
    EXPECT_EQ(withImage.image->thumbnailPNG, (Bytes{0, 1, 2}));
    EXPECT_TRUE(withImage.isImage());
    EXPECT_NE(withImage, local);
    auto oneByteOff = withImage;
    oneByteOff.image->thumbnailPNG[2] = 3;
    EXPECT_NE(oneByteOff, withImage);
}

} // namespace
} // namespace mac_unified_feature_snapshot_tests
