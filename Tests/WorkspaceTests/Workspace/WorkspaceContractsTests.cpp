#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace workspace_contracts_tests {
namespace {

using namespace quandrel;
using platform::Json;
using platform::JsonReadError;

namespace {

WorkspaceEndpointContract endpoint(std::string host = "mac-host") {
    return WorkspaceEndpointContract(host, "bridge_session", "bridge-session://192.0.2.1:48225",
                                        "tcp.length-prefixed-json", {"workspace.host", "secure.channel.v1"});
}

DesktopWorkspaceSnapshot fullSnapshot() {
    auto s = DesktopWorkspaceSnapshot::idle("mac-local", 7, WorkspaceOutcome::none);
    s.status = DesktopWorkspaceStatus::awaitingClientConfirmation;
    s.localRole = DesktopWorkspaceRole::host;
    s.peer = WorkspacePeer("ipad-1", "Desk iPad", WorkspacePlatform::iPadOS);
    s.hostDeviceID = "mac-local";
    s.clientDeviceID = "ipad-1";
    s.requestID = "request-1";
    s.journeyHint = WorkspaceEntryIntent::fileTransfer;
    s.endpoint = endpoint("mac-local");
    s.requiresPairing = true;
    s.pairingChallenge = "012345";
    // A time with nanoseconds, so the date form has to keep every digit.
    s.pairingExpiresAt =
        std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'123'456'789'012));
    s.hostApproved = true;
    s.sessionID = "workspace-1";
    s.connectionInstanceID = "connection-1";
    return s;
}

template <class E> E thrown(const std::function<void()>& body) {
    try {
        body();
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::logic_error("nothing thrown");
}

} // namespace

TEST(WorkspaceEnumerations, RawValuesParseExactlyAndRoundTrip) {
    for (auto c : DesktopWorkspaceStatuses::allCases) {
        EXPECT_EQ(parseDesktopWorkspaceStatus(toString(c)), c);
    }
    for (auto c : WorkspaceOutcomes::allCases) {
        EXPECT_EQ(parseWorkspaceOutcome(toString(c)), c);
    }
    for (auto c : WorkspacePlatforms::allCases) {
        EXPECT_EQ(parseWorkspacePlatform(toString(c)), c);
    }
    for (auto c : WorkspaceTransitionCodes::allCases) {
        EXPECT_EQ(parseWorkspaceTransitionCode(toString(c)), c);
    }
    for (auto c : DesktopWorkspaceRoles::allCases) {
        EXPECT_EQ(parseDesktopWorkspaceRole(toString(c)), c);
    }
    EXPECT_EQ(toString(DesktopWorkspaceStatus::awaitingHostActivation), "awaiting_host_activation");
    EXPECT_EQ(toString(WorkspaceOutcome::identityChanged), "identity_changed");
    EXPECT_EQ(toString(WorkspaceTransitionCode::staleSession), "stale_session");
    EXPECT_EQ(toString(WorkspacePlatform::macOS), "macos");
    EXPECT_EQ(WorkspacePlatforms::allCases.front(), WorkspacePlatform::windows);
    for (const char* word : {"macOS", "MACOS", " macos", "ios", ""}) {
        EXPECT_EQ(parseWorkspacePlatform(word), std::nullopt) << word;
    }
    EXPECT_EQ(parseDesktopWorkspaceStatus("paused"), std::nullopt);
    EXPECT_EQ(parseDesktopWorkspaceStatus("Idle"), std::nullopt);
}

TEST(WorkspaceEndpointContract, CapabilitiesAreTrimmedDistinctAndSorted) {
    const WorkspaceEndpointContract contract(" mac-1\n", " bridge_session", "target ", "\tframing",
                                                {"workspace.host ", "secure.channel.v1", "workspace.host"});
    EXPECT_EQ(contract.capabilities(), (std::vector<std::string>{"secure.channel.v1", "workspace.host"}));
    EXPECT_EQ(contract.hostDeviceID(), "mac-1");
    EXPECT_EQ(contract.endpointKind(), "bridge_session");
    EXPECT_EQ(contract.sessionTarget(), "target");
    EXPECT_EQ(contract.framing(), "framing");
    // The same words in another order make the same contract.
    EXPECT_EQ(contract, WorkspaceEndpointContract("mac-1", "bridge_session", "target", "framing",
                                                     {"workspace.host", "secure.channel.v1"}));
}

TEST(WorkspaceEndpointContract, RefusesTheFirstMissingValue) {
    const std::vector<std::string> caps = {"workspace.host"};
    struct Case {
        std::function<void()> build;
        WorkspaceContractError expected;
    };
    const Case cases[] = {
        {[&] { WorkspaceEndpointContract("  ", "k", "t", "", caps); },
         WorkspaceContractError::emptyValue("Host device ID")},
        {[&] { WorkspaceEndpointContract("h", "\n", "t", "f", caps); },
         WorkspaceContractError::emptyValue("endpoint kind")},
        {[&] { WorkspaceEndpointContract("h", "k", "", "f", {}); },
         WorkspaceContractError::emptyValue("session target")},
        {[&] { WorkspaceEndpointContract("h", "k", "t", " ", caps); },
         WorkspaceContractError::emptyValue("framing")},
        {[&] { WorkspaceEndpointContract("h", "k", "t", "f", {}); },
         WorkspaceContractError::invalidCapabilities()},
        {[&] {
             WorkspaceEndpointContract("h", "k", "t", "f", {"workspace.host", "   "});
         },
         WorkspaceContractError::invalidCapabilities()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrown<WorkspaceContractError>(c.build), c.expected) << c.expected.what();
    }
    EXPECT_STREQ(WorkspaceContractError::emptyValue("Host device ID").what(),
                 "A non-empty Host device ID is required.");
    EXPECT_STREQ(WorkspaceContractError::invalidCapabilities().what(),
                 "At least one non-empty capability is required.");
    EXPECT_STREQ(WorkspaceContractError::invalidChallenge().what(),
                 "A pairing challenge must contain exactly six digits.");
}

TEST(WorkspacePeer, TrimsAndChecksDeviceIDBeforeDisplayName) {
    const WorkspacePeer peer(" pc-1 ", "  Office PC\n", WorkspacePlatform::windows);
    EXPECT_EQ(peer.deviceID(), "pc-1");
    EXPECT_EQ(peer.displayName(), "Office PC");
    EXPECT_EQ(
        thrown<WorkspaceContractError>([] { WorkspacePeer("", "", WorkspacePlatform::macOS); }),
        WorkspaceContractError::emptyValue("device ID"));
    EXPECT_EQ(
        thrown<WorkspaceContractError>([] { WorkspacePeer("id", " \n", WorkspacePlatform::macOS); }),
        WorkspaceContractError::emptyValue("display name"));
}

TEST(PairingChallenge, IsExactlySixAsciiDigitsAfterTrimming) {
    EXPECT_EQ(normalizedPairingChallenge(" 012345\n"), "012345");
    EXPECT_EQ(normalizedPairingChallenge("000000"), "000000");
    for (const char* text :
         {"", "01234", "0123456", "01234a", "012 345", "+12345",
          "\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95", // full-width
          "\xD9\xA0\xD9\xA1\xD9\xA2"}) { // three Arabic-Indic digits (6 bytes)
        EXPECT_EQ(normalizedPairingChallenge(text), std::nullopt) << text;
    }
    EXPECT_EQ(thrown<WorkspaceContractError>([] { requirePairingChallenge("12345"); }),
              WorkspaceContractError::invalidChallenge());
}

TEST(DesktopWorkspaceSnapshot, LeaseExistsExactlyWhenItsFourOwnersArePresent) {
    auto s = fullSnapshot();
    s.sessionID.reset();
    s.connectionInstanceID.reset();
    ASSERT_TRUE(s.lease());
    EXPECT_EQ(s.lease()->sessionID, std::nullopt);
    EXPECT_EQ(s.lease()->requestID, "request-1");

    for (auto clear : std::vector<std::function<void(DesktopWorkspaceSnapshot&)>>{
             [](auto& x) { x.endpoint.reset(); }, [](auto& x) { x.hostDeviceID.reset(); },
             [](auto& x) { x.clientDeviceID.reset(); }, [](auto& x) { x.requestID.reset(); }}) {
        auto partial = fullSnapshot();
        clear(partial);
        EXPECT_FALSE(partial.lease());
    }

    // The status is not consulted.
    auto idle = fullSnapshot();
    idle.status = DesktopWorkspaceStatus::idle;
    EXPECT_TRUE(idle.lease());

    auto other = fullSnapshot();
    other.connectionInstanceID = "connection-2";
    EXPECT_NE(fullSnapshot().lease(), other.lease());
    EXPECT_EQ(fullSnapshot().lease(), fullSnapshot().lease());
}

TEST(DesktopWorkspaceSnapshot, IdleKeepsItsArgumentsAndOnlyIdleIsNotBusy) {
    const auto idle = DesktopWorkspaceSnapshot::idle("  mac-1 ", 3, WorkspaceOutcome::ended);
    EXPECT_EQ(idle.localDeviceID, "  mac-1 ");
    EXPECT_EQ(idle.stateVersion, 3u);
    EXPECT_EQ(idle.lastOutcome, WorkspaceOutcome::ended);
    EXPECT_EQ(idle.localRole, DesktopWorkspaceRole::none);
    EXPECT_FALSE(idle.lease());
    for (auto status : DesktopWorkspaceStatuses::allCases) {
        auto s = idle;
        s.status = status;
        EXPECT_EQ(s.isBusy(), status != DesktopWorkspaceStatus::idle) << toString(status);
    }
}

TEST(DesktopWorkspaceSnapshot, JsonRoundTripsEveryField) {
    const auto s = fullSnapshot();
    const Json json = s.toJson();
    EXPECT_EQ(json["status"], "awaiting_client_confirmation");
    EXPECT_EQ(json["peer"]["platform"], "ipados");
    EXPECT_EQ(json["journeyHint"], "file_transfer");
    EXPECT_EQ(json["stateVersion"], 7);
    const std::vector<std::string> expectedKeys = {
        "status",       "localRole",       "localDeviceID",    "peer",
        "hostDeviceID", "clientDeviceID",  "requestID",        "journeyHint",
        "endpoint",     "requiresPairing", "pairingChallenge", "pairingExpiresAt",
        "hostApproved", "clientConfirmed", "sessionID",        "connectionInstanceID",
        "stateVersion", "lastOutcome"};
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_EQ(DesktopWorkspaceSnapshot::fromJson(platform::parseJsonObject(platform::writeJson(json))), s);

    const auto lease = *s.lease();
    EXPECT_EQ(WorkspaceLease::fromJson(lease.toJson()), lease);
}

TEST(DesktopWorkspaceSnapshot, JsonLeavesOutAbsentValuesAndReadsNullAsAbsent) {
    const auto idle = DesktopWorkspaceSnapshot::idle("mac-1", 0, WorkspaceOutcome::none);
    const Json json = idle.toJson();
    for (const char* key :
         {"peer", "hostDeviceID", "journeyHint", "endpoint", "pairingExpiresAt", "sessionID"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    Json withNulls = json;
    withNulls["peer"] = nullptr;
    withNulls["pairingExpiresAt"] = nullptr;
    withNulls["unknownKey"] = 42;
    EXPECT_EQ(DesktopWorkspaceSnapshot::fromJson(withNulls), idle);
}

TEST(DesktopWorkspaceSnapshot, JsonReadingFailsOnBadWordsAndKinds) {
    const Json good = fullSnapshot().toJson();
    const std::vector<std::function<void(Json&)>> breakers = {
        [](Json& j) { j["status"] = "paused"; },
        [](Json& j) { j["localRole"] = "guest"; },
        [](Json& j) { j["lastOutcome"] = "Ended"; },
        [](Json& j) { j["peer"]["platform"] = "macOS"; },
        [](Json& j) { j["journeyHint"] = "photo_booth"; },
        [](Json& j) { j.erase("requiresPairing"); },
        [](Json& j) { j["hostApproved"] = nullptr; },
        [](Json& j) { j["stateVersion"] = -1; },
        [](Json& j) { j["stateVersion"] = 1.5; },
        [](Json& j) { j["requestID"] = 5; },
        [](Json& j) { j["pairingExpiresAt"] = "yesterday"; },
        [](Json& j) { j["endpoint"]["capabilities"] = Json::array({1}); },
        [](Json& j) { j["peer"].erase("deviceID"); },
    };
    for (std::size_t i = 0; i < breakers.size(); ++i) {
        Json bad = good;
        breakers[i](bad);
        EXPECT_THROW(DesktopWorkspaceSnapshot::fromJson(bad), JsonReadError) << "case " << i;
    }
}

TEST(DesktopWorkspaceSnapshot, JsonReadingAppliesNoConstructorChecks) {
    Json json = fullSnapshot().toJson();
    json["peer"]["displayName"] = "   ";
    json["endpoint"]["capabilities"] = Json::array({"b", "a", "b", " "});
    const auto s = DesktopWorkspaceSnapshot::fromJson(json);
    EXPECT_EQ(s.peer->displayName(), "   ");
    EXPECT_EQ(s.endpoint->capabilities(), (std::vector<std::string>{"b", "a", "b", " "}));
}

TEST(UUIDMacWorkspaceIDFactory, MakesPrefixedLowerCaseRandomIdentifiers) {
    UUIDMacWorkspaceIDFactory factory;
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::pair<std::string, std::string> made[] = {
            {"request-", factory.newRequestID()},
            {"workspace-", factory.newSessionID()},
            {"connection-", factory.newConnectionInstanceID()}};
        for (const auto& [prefix, id] : made) {
            ASSERT_EQ(id.rfind(prefix, 0), 0u) << id;
            EXPECT_EQ(id.size(), prefix.size() + 36);
            EXPECT_TRUE(std::regex_match(id.substr(prefix.size()), uuid)) << id;
            EXPECT_TRUE(seen.insert(id.substr(prefix.size())).second) << id;
        }
    }
}

TEST(WorkspaceTransition, AppliedOnlyForTheAppliedCode) {
    for (auto code : WorkspaceTransitionCodes::allCases) {
        const WorkspaceTransition t{code,
                                       DesktopWorkspaceSnapshot::idle("m", 0, WorkspaceOutcome::none),
                                       "The exact Workspace ended."};
        EXPECT_EQ(t.applied(), code == WorkspaceTransitionCode::applied);
    }
}

} // namespace
} // namespace workspace_contracts_tests
