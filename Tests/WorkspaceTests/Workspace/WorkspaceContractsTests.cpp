#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace workspace_contracts_tests {
namespace {

using namespace quandrel;
using platform::Json;
using platform::JsonReadError;

namespace {

MacWorkspaceEndpointContract endpoint(std::string host = "mac-host") {
    return MacWorkspaceEndpointContract(host, "bridge_session", "bridge-session://192.0.2.1:48225",
                                        "tcp.length-prefixed-json", {"workspace.host", "secure.channel.v1"});
}

MacDesktopWorkspaceSnapshot fullSnapshot() {
    auto s = MacDesktopWorkspaceSnapshot::idle("mac-local", 7, MacWorkspaceOutcome::none);
    s.status = MacDesktopWorkspaceStatus::awaitingClientConfirmation;
    s.localRole = MacDesktopWorkspaceRole::host;
    s.peer = MacWorkspacePeer("ipad-1", "Desk iPad", MacWorkspacePlatform::iPadOS);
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
    for (auto c : MacDesktopWorkspaceStatuses::allCases) {
        EXPECT_EQ(parseMacDesktopWorkspaceStatus(toString(c)), c);
    }
    for (auto c : MacWorkspaceOutcomes::allCases) {
        EXPECT_EQ(parseMacWorkspaceOutcome(toString(c)), c);
    }
    for (auto c : MacWorkspacePlatforms::allCases) {
        EXPECT_EQ(parseMacWorkspacePlatform(toString(c)), c);
    }
    for (auto c : MacWorkspaceTransitionCodes::allCases) {
        EXPECT_EQ(parseMacWorkspaceTransitionCode(toString(c)), c);
    }
    for (auto c : MacDesktopWorkspaceRoles::allCases) {
        EXPECT_EQ(parseMacDesktopWorkspaceRole(toString(c)), c);
    }
    EXPECT_EQ(toString(MacDesktopWorkspaceStatus::awaitingHostActivation), "awaiting_host_activation");
    EXPECT_EQ(toString(MacWorkspaceOutcome::identityChanged), "identity_changed");
    EXPECT_EQ(toString(MacWorkspaceTransitionCode::staleSession), "stale_session");
    EXPECT_EQ(toString(MacWorkspacePlatform::macOS), "macos");
    EXPECT_EQ(MacWorkspacePlatforms::allCases.front(), MacWorkspacePlatform::windows);
    for (const char* word : {"macOS", "MACOS", " macos", "ios", ""}) {
        EXPECT_EQ(parseMacWorkspacePlatform(word), std::nullopt) << word;
    }
    EXPECT_EQ(parseMacDesktopWorkspaceStatus("paused"), std::nullopt);
    EXPECT_EQ(parseMacDesktopWorkspaceStatus("Idle"), std::nullopt);
}

TEST(MacWorkspaceEndpointContract, CapabilitiesAreTrimmedDistinctAndSorted) {
    const MacWorkspaceEndpointContract contract(" mac-1\n", " bridge_session", "target ", "\tframing",
                                                {"workspace.host ", "secure.channel.v1", "workspace.host"});
    EXPECT_EQ(contract.capabilities(), (std::vector<std::string>{"secure.channel.v1", "workspace.host"}));
    EXPECT_EQ(contract.hostDeviceID(), "mac-1");
    EXPECT_EQ(contract.endpointKind(), "bridge_session");
    EXPECT_EQ(contract.sessionTarget(), "target");
    EXPECT_EQ(contract.framing(), "framing");
    // The same words in another order make the same contract.
    EXPECT_EQ(contract, MacWorkspaceEndpointContract("mac-1", "bridge_session", "target", "framing",
                                                     {"workspace.host", "secure.channel.v1"}));
}

TEST(MacWorkspaceEndpointContract, RefusesTheFirstMissingValue) {
    const std::vector<std::string> caps = {"workspace.host"};
    struct Case {
        std::function<void()> build;
        MacWorkspaceContractError expected;
    };
    const Case cases[] = {
        {[&] { MacWorkspaceEndpointContract("  ", "k", "t", "", caps); },
         MacWorkspaceContractError::emptyValue("Host device ID")},
        {[&] { MacWorkspaceEndpointContract("h", "\n", "t", "f", caps); },
         MacWorkspaceContractError::emptyValue("endpoint kind")},
        {[&] { MacWorkspaceEndpointContract("h", "k", "", "f", {}); },
         MacWorkspaceContractError::emptyValue("session target")},
        {[&] { MacWorkspaceEndpointContract("h", "k", "t", " ", caps); },
         MacWorkspaceContractError::emptyValue("framing")},
        {[&] { MacWorkspaceEndpointContract("h", "k", "t", "f", {}); },
         MacWorkspaceContractError::invalidCapabilities()},
        {[&] {
             MacWorkspaceEndpointContract("h", "k", "t", "f", {"workspace.host", "   "});
         },
         MacWorkspaceContractError::invalidCapabilities()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrown<MacWorkspaceContractError>(c.build), c.expected) << c.expected.what();
    }
    EXPECT_STREQ(MacWorkspaceContractError::emptyValue("Host device ID").what(),
                 "A non-empty Host device ID is required.");
    EXPECT_STREQ(MacWorkspaceContractError::invalidCapabilities().what(),
                 "At least one non-empty capability is required.");
    EXPECT_STREQ(MacWorkspaceContractError::invalidChallenge().what(),
                 "A pairing challenge must contain exactly six digits.");
}

TEST(MacWorkspacePeer, TrimsAndChecksDeviceIDBeforeDisplayName) {
    const MacWorkspacePeer peer(" pc-1 ", "  Office PC\n", MacWorkspacePlatform::windows);
    EXPECT_EQ(peer.deviceID(), "pc-1");
    EXPECT_EQ(peer.displayName(), "Office PC");
    EXPECT_EQ(
        thrown<MacWorkspaceContractError>([] { MacWorkspacePeer("", "", MacWorkspacePlatform::macOS); }),
        MacWorkspaceContractError::emptyValue("device ID"));
    EXPECT_EQ(
        thrown<MacWorkspaceContractError>([] { MacWorkspacePeer("id", " \n", MacWorkspacePlatform::macOS); }),
        MacWorkspaceContractError::emptyValue("display name"));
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
    EXPECT_EQ(thrown<MacWorkspaceContractError>([] { requirePairingChallenge("12345"); }),
              MacWorkspaceContractError::invalidChallenge());
}

TEST(MacDesktopWorkspaceSnapshot, LeaseExistsExactlyWhenItsFourOwnersArePresent) {
    auto s = fullSnapshot();
    s.sessionID.reset();
    s.connectionInstanceID.reset();
    ASSERT_TRUE(s.lease());
    EXPECT_EQ(s.lease()->sessionID, std::nullopt);
    EXPECT_EQ(s.lease()->requestID, "request-1");

    for (auto clear : std::vector<std::function<void(MacDesktopWorkspaceSnapshot&)>>{
             [](auto& x) { x.endpoint.reset(); }, [](auto& x) { x.hostDeviceID.reset(); },
             [](auto& x) { x.clientDeviceID.reset(); }, [](auto& x) { x.requestID.reset(); }}) {
        auto partial = fullSnapshot();
        clear(partial);
        EXPECT_FALSE(partial.lease());
    }

    // The status is not consulted.
    auto idle = fullSnapshot();
    idle.status = MacDesktopWorkspaceStatus::idle;
    EXPECT_TRUE(idle.lease());

    auto other = fullSnapshot();
    other.connectionInstanceID = "connection-2";
    EXPECT_NE(fullSnapshot().lease(), other.lease());
    EXPECT_EQ(fullSnapshot().lease(), fullSnapshot().lease());
}

TEST(MacDesktopWorkspaceSnapshot, IdleKeepsItsArgumentsAndOnlyIdleIsNotBusy) {
    const auto idle = MacDesktopWorkspaceSnapshot::idle("  mac-1 ", 3, MacWorkspaceOutcome::ended);
    EXPECT_EQ(idle.localDeviceID, "  mac-1 ");
    EXPECT_EQ(idle.stateVersion, 3u);
    EXPECT_EQ(idle.lastOutcome, MacWorkspaceOutcome::ended);
    EXPECT_EQ(idle.localRole, MacDesktopWorkspaceRole::none);
    EXPECT_FALSE(idle.lease());
    for (auto status : MacDesktopWorkspaceStatuses::allCases) {
        auto s = idle;
        s.status = status;
        EXPECT_EQ(s.isBusy(), status != MacDesktopWorkspaceStatus::idle) << toString(status);
    }
}

TEST(MacDesktopWorkspaceSnapshot, JsonRoundTripsEveryField) {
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
    EXPECT_EQ(MacDesktopWorkspaceSnapshot::fromJson(platform::parseJsonObject(platform::writeJson(json))), s);

    const auto lease = *s.lease();
    EXPECT_EQ(MacWorkspaceLease::fromJson(lease.toJson()), lease);
}

TEST(MacDesktopWorkspaceSnapshot, JsonLeavesOutAbsentValuesAndReadsNullAsAbsent) {
    const auto idle = MacDesktopWorkspaceSnapshot::idle("mac-1", 0, MacWorkspaceOutcome::none);
    const Json json = idle.toJson();
    for (const char* key :
         {"peer", "hostDeviceID", "journeyHint", "endpoint", "pairingExpiresAt", "sessionID"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    Json withNulls = json;
    withNulls["peer"] = nullptr;
    withNulls["pairingExpiresAt"] = nullptr;
    withNulls["unknownKey"] = 42;
    EXPECT_EQ(MacDesktopWorkspaceSnapshot::fromJson(withNulls), idle);
}

TEST(MacDesktopWorkspaceSnapshot, JsonReadingFailsOnBadWordsAndKinds) {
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
        EXPECT_THROW(MacDesktopWorkspaceSnapshot::fromJson(bad), JsonReadError) << "case " << i;
    }
}

TEST(MacDesktopWorkspaceSnapshot, JsonReadingAppliesNoConstructorChecks) {
    Json json = fullSnapshot().toJson();
    json["peer"]["displayName"] = "   ";
    json["endpoint"]["capabilities"] = Json::array({"b", "a", "b", " "});
    const auto s = MacDesktopWorkspaceSnapshot::fromJson(json);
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

TEST(MacWorkspaceTransition, AppliedOnlyForTheAppliedCode) {
    for (auto code : MacWorkspaceTransitionCodes::allCases) {
        const MacWorkspaceTransition t{code,
                                       MacDesktopWorkspaceSnapshot::idle("m", 0, MacWorkspaceOutcome::none),
                                       "The exact Workspace ended."};
        EXPECT_EQ(t.applied(), code == MacWorkspaceTransitionCode::applied);
    }
}

} // namespace
} // namespace workspace_contracts_tests
