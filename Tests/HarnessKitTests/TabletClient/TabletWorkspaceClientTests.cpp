#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include <gtest/gtest.h>

namespace tablet_workspace_client_tests {
namespace {

using namespace quandrel;

TEST(TabletScreenOffer, MediaGenerationIsOptionalAndDefaultsToTheFirstStream) {
    TabletScreenOfferFrame offer;
    offer.type = "workspace.screen.offer";
    offer.protocolVersion = "0.1";
    offer.mode = "mirror";
    offer.route = "capture_primary";
    offer.mediaHost = "198.18.0.1";
    offer.mediaPort = 40'001;
    EXPECT_EQ(offer.resolvedMediaGeneration(), 1);
    auto json = offer.toJson();
    EXPECT_FALSE(json.contains("media_generation"));
    json["media_generation"] = nullptr;
    EXPECT_EQ(TabletScreenOfferFrame::fromJson(json), offer);

    offer.mediaGeneration = 7;
    json = offer.toJson();
    EXPECT_EQ(json.at("media_generation"), 7);
    EXPECT_EQ(TabletScreenOfferFrame::fromJson(json).resolvedMediaGeneration(), 7);
    // The host's 22 keys first, in the host's order, then the generation.
    EXPECT_EQ(json.begin().key(), "type");
    EXPECT_EQ(std::prev(json.end()).key(), "media_generation");
}

TEST(TabletWorkspaceError, DescribesEachCase) {
    EXPECT_STREQ(TabletWorkspaceError::invalidFrame("Bad frame.").what(), "Bad frame.");
    EXPECT_STREQ(TabletWorkspaceError::invalidEndpoint().what(),
                 "The Unified Workspace endpoint is invalid or expired.");
    EXPECT_STREQ(TabletWorkspaceError::staleOwner().what(),
                 "The Workspace frame belongs to another request or connection.");
    EXPECT_STREQ(TabletWorkspaceError::closed().what(), "The Workspace connection is closed.");
    EXPECT_FALSE(TabletWorkspaceError::invalidFrame("a") ==
                 TabletWorkspaceError::invalidFrame("b"));
}

} // namespace
} // namespace tablet_workspace_client_tests
