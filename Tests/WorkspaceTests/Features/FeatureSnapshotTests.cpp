#include "WorkspaceTests/FeatureWireTestSupport.hpp"

#include "Workspace/Features/FeatureRuntime.hpp"

#include <gtest/gtest.h>

namespace feature_snapshot_tests {
namespace {

using namespace quandrel;
using quandrel::testing::activeWorkspace;
using Capabilities = FeatureCapabilities;

namespace {

const std::vector<std::string> everyWord = {
    "clipboard.receive",    "clipboard.send",       "clipboard.image.receive",
    "clipboard.image.send", "file.receive",         "file.send",
    "input.receive",        "input.pointer",        "input.touch",
    "signature.pad.client", "clipboard.pull.serve", "clipboard.pull.request"};

DesktopWorkspaceSnapshot
workspaceAs(DesktopWorkspaceRole role,
            DesktopWorkspaceStatus status = DesktopWorkspaceStatus::active) {
    auto workspace = activeWorkspace();
    workspace.localRole = role;
    workspace.status = status;
    return workspace;
}

} // namespace

TEST(FeatureSnapshot, CapabilitiesNeedAnActiveWorkspace) {
    for (const auto status : DesktopWorkspaceStatuses::allCases) {
        if (status == DesktopWorkspaceStatus::active) {
            continue;
        }
        EXPECT_EQ(Capabilities::intersect(workspaceAs(DesktopWorkspaceRole::host, status), everyWord),
                  Capabilities::unavailable())
            << toString(status);
    }
}

// Each word alone opens exactly its own direction (and no neighbour's).
TEST(FeatureSnapshot, EachPeerWordOpensItsOwnDirection) {
    using Field = bool Capabilities::*;
    struct Row {
        const char* word;
        DesktopWorkspaceRole role;
        Field field;
    };
    const auto host = DesktopWorkspaceRole::host;
    const auto client = DesktopWorkspaceRole::client;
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
    Capabilities noRole = Capabilities::intersect(workspaceAs(DesktopWorkspaceRole::none), everyWord);
    EXPECT_FALSE(noRole.canRequestControl || noRole.canHostControl || noRole.canHostSignaturePad);
    EXPECT_TRUE(noRole.canSendClipboard && noRole.canReceiveClipboard && noRole.canSendClipboardImage &&
                noRole.canReceiveClipboardImage && noRole.canSendFiles && noRole.canReceiveFiles &&
                noRole.canPullClipboard && noRole.canServeClipboardPull);

    const auto host = [](std::vector<std::string> words) {
        return Capabilities::intersect(workspaceAs(DesktopWorkspaceRole::host), words);
    };
    const auto client = [](std::vector<std::string> words) {
        return Capabilities::intersect(workspaceAs(DesktopWorkspaceRole::client), words);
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
    EXPECT_EQ(parseControlPhase("pending_approval"), ControlPhase::pendingApproval);
    EXPECT_EQ(parseControlPhase("pendingApproval"), std::nullopt);
    for (const auto phase : ControlPhases::allCases) {
        EXPECT_EQ(parseControlPhase(toString(phase)), phase);
    }
    for (const auto phase : FilePhases::allCases) {
        EXPECT_EQ(parseFilePhase(toString(phase)), phase);
    }
    for (const auto phase : ClipboardPhases::allCases) {
        EXPECT_EQ(parseClipboardPhase(toString(phase)), phase);
    }
    for (const auto phase : SignaturePadPhases::allCases) {
        EXPECT_EQ(parseSignaturePadPhase(toString(phase)), phase);
    }
    EXPECT_EQ(parseFilePhase("canceled"), std::nullopt);
    EXPECT_EQ(parseFilePhase("Progress"), std::nullopt);
    EXPECT_EQ(toString(SignaturePadPhase::selectingRegion), "selecting_region");
    EXPECT_EQ(parseSignaturePadPhase("selecting-region"), std::nullopt);
}

TEST(FeatureSnapshot, DurationIsNeverNegative) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    StatisticsSnapshot statistics;
    EXPECT_EQ(statistics.duration(now), 0.0);
    statistics.connectedAt = now + seconds(30);
    EXPECT_EQ(statistics.duration(now), 0.0);
    statistics.connectedAt = now - milliseconds(2500);
    EXPECT_DOUBLE_EQ(statistics.duration(now), 2.5);
}

TEST(FeatureSnapshot, InactiveSnapshotShowsNothingRunning) {
    const auto inactive = FeatureSnapshot::inactive();
    EXPECT_EQ(inactive.signaturePad.phase, SignaturePadPhase::unavailable);
    EXPECT_EQ(inactive.signaturePad.message, "A Signature Pad capable phone or tablet must be connected.");
    EXPECT_EQ(inactive.clipboard.kind, ClipboardMessageKind::readyToSelect);
    EXPECT_EQ(inactive.files.kind, FileMessageKind::of(FileMessageKind::Case::idle));
    EXPECT_EQ(inactive.control.kind, ControlMessageKind::hostNotSharing);
    EXPECT_FALSE(inactive.statistics.isActive);
}

TEST(FeatureSnapshot, ReceivedFileKeepsItsNormalPath) {
    const ReceivedFile file("/home/u/Downloads/./Quandrel/../Quandrel/a.txt", 3);
    EXPECT_EQ(file.url(), std::filesystem::path("/home/u/Downloads/Quandrel/a.txt"));
    EXPECT_EQ(file, ReceivedFile("/home/u/Downloads/Quandrel/a.txt", 3));
}

TEST(FeatureSnapshot, ClipboardValuesCompareEveryFieldAndAPreviewSurvivesBadBase64) {
    EXPECT_EQ(parseClipboardPhase("failed"), ClipboardPhase::failed);
    EXPECT_EQ(parseClipboardPhase("Idle"), std::nullopt);
    EXPECT_EQ(parseClipboardPhase(""), std::nullopt);
    EXPECT_EQ(ClipboardSnapshot::idle(), ClipboardSnapshot::idle());
    EXPECT_FALSE(ClipboardSnapshot::idle().isImage());

    auto local = ClipboardSnapshot::idle();
    local.phase = ClipboardPhase::applied;
    local.kind = ClipboardMessageKind::appliedLocal;
    auto remote = local;
    remote.kind = ClipboardMessageKind::appliedRemote;
    EXPECT_NE(local, remote);

    ClipboardImageOfferFrame offer;
    offer.format = "image/png";
    offer.byteLength = 4'096;
    offer.pixelWidth = 640;
    offer.pixelHeight = 480;
    offer.preview.pixelWidth = 64;
    offer.preview.pixelHeight = 48;
    offer.preview.payloadBase64 = "not base64!";
    const auto broken = ClipboardOfferPreview::fromOffer(offer);
    EXPECT_EQ(broken, (ClipboardOfferPreview{"image/png", {}, 64, 48, 640, 480, 4'096}));

    offer.preview.payloadBase64 = "AAEC";
    auto withImage = local;
    withImage.image = ClipboardOfferPreview::fromOffer(offer);
    EXPECT_EQ(withImage.image->thumbnailPNG, (Bytes{0, 1, 2}));
    EXPECT_TRUE(withImage.isImage());
    EXPECT_NE(withImage, local);
    auto oneByteOff = withImage;
    oneByteOff.image->thumbnailPNG[2] = 3;
    EXPECT_NE(oneByteOff, withImage);
}

} // namespace
} // namespace feature_snapshot_tests
