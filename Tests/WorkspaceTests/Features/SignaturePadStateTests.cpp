#include "Workspace/Features/SignaturePadSnapshot.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace signature_pad_state_tests {
namespace {

using Phase = SignaturePadPhase;
using Stage = WorkspaceSignatureJourneyStage;
using Kind = SignaturePadRejectionKind;

TEST(SignaturePadPhase, RoundTripsItsWordsAndMapsOntoTheJourney) {
    for (auto phase : SignaturePadPhases::allCases) {
        EXPECT_EQ(parseSignaturePadPhase(toString(phase)), phase) << toString(phase);
        EXPECT_NE(journeyStage(phase), Stage::validatingRegion);
        EXPECT_NE(journeyStage(phase), Stage::connectingPreview);
    }
    for (const char* word : {"Ready", "", "selecting-region"}) {
        EXPECT_EQ(parseSignaturePadPhase(word), std::nullopt) << word;
    }
    EXPECT_EQ(toString(journeyStage(Phase::selectingRegion)), "waiting_for_region_selection");
    EXPECT_EQ(toString(journeyStage(Phase::unavailable)), "waiting_for_region_selection");
    EXPECT_EQ(journeyStage(Phase::waitingClientConfirmation), Stage::waitingForMobileConfirmation);
    EXPECT_EQ(journeyStage(Phase::ready), Stage::readyToSign);
    EXPECT_EQ(journeyStage(Phase::cancelled), Stage::cancelled);
}

TEST(SignaturePadSnapshot, ComparesTheWholeOffer) {
    EXPECT_EQ(SignaturePadSnapshot::unavailable(), SignaturePadSnapshot::unavailable());
    EXPECT_EQ(SignaturePadSnapshot::unavailable().message,
              "A Signature Pad capable phone or tablet must be connected.");

    SignaturePadOfferFrame offer;
    offer.signatureOperationID = "signature-1";
    const SignaturePadSnapshot waiting{Phase::waitingClientConfirmation, offer,
                                                 "Confirm on the tablet."};
    auto otherPort = waiting;
    otherPort.offer->mediaPort = 50001;
    EXPECT_NE(otherPort, waiting);
    auto noOffer = waiting;
    noOffer.offer.reset();
    EXPECT_NE(noOffer, waiting);
}

TEST(SignaturePadTransition, ComparesAllFourFieldsAndCarriesItsTexts) {
    const auto before = SignaturePadSnapshot::unavailable();
    const SignaturePadTransition refused{false, before,
                                                   std::string(*rejectionMessage(Kind::noSignaturePadClient)),
                                                   Kind::noSignaturePadClient};
    EXPECT_EQ(refused.message, "The current Workspace has no Signature Pad capable Client.");
    EXPECT_EQ(refused, refused);

    auto applied = refused;
    applied.applied = true;
    applied.rejectionKind.reset();
    EXPECT_NE(applied, refused);
    auto otherKind = refused;
    otherKind.rejectionKind = Kind::noLocalMediaRoute;
    EXPECT_NE(otherKind, refused);
    auto otherText = refused;
    otherText.message = "Other.";
    EXPECT_NE(otherText, refused);
    auto otherSnapshot = refused;
    otherSnapshot.snapshot.phase = Phase::selectingRegion;
    EXPECT_NE(otherSnapshot, refused);

    EXPECT_EQ(rejectionMessage(Kind::startFailed), std::nullopt);
    EXPECT_EQ(rejectionMessage(Kind::screenShareMustStopFirst),
              "Screen sharing must stop before Signature Pad can start.");
    EXPECT_EQ(rejectionMessage(Kind::cleanupFailed),
              "Preview cleanup failed; input remains closed and the exact owner is retained.");
}

} // namespace
} // namespace signature_pad_state_tests
} // namespace quandrel
