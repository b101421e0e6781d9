#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dns_sd_workspace_txt_record_tests {
namespace {

using namespace quandrel;
namespace Contract = DnsSdWorkspaceDiscoveryContract;

namespace {

const std::string sid = "AbCdEfGhIjKlMnOpQrStUv";

Bytes record(const std::vector<std::string>& entries) {
    Bytes data;
    for (const auto& entry : entries) {
        data.push_back(static_cast<std::uint8_t>(entry.size()));
        data.insert(data.end(), entry.begin(), entry.end());
    }
    return data;
}

bool parses(const Bytes& data) {
    try {
        (void)DnsSdWorkspaceTXTRecord::fromNetworkData(data);
        return true;
    } catch (const DnsSdWorkspaceDiscoveryError& error) {
        EXPECT_EQ(error, DnsSdWorkspaceDiscoveryError::invalidTXTRecord());
        return false;
    }
}

} // namespace

TEST(DnsSdWorkspaceTXTRecord, HostRecordHasTheExactBytes) {
    const auto data = DnsSdWorkspaceTXTRecord::forInstanceID(sid).networkData();
    EXPECT_EQ(
        hexEncodeLower(data),
        "09747874766572733d310d70726f746f766572733d302e310c726f6c653d6465736b746f700965703d6272696467651a"
        "7369643d4162436445664768496a4b6c4d6e4f70517253745576");
    EXPECT_EQ(data.size(), 74u);
    EXPECT_EQ(DnsSdWorkspaceTXTRecord::fromNetworkData(data), DnsSdWorkspaceTXTRecord::forInstanceID(sid));
}

TEST(DnsSdWorkspaceTXTRecord, InstanceIdentifierRule) {
    struct Case {
        std::string id;
        bool valid;
    };
    const std::vector<Case> cases = {
        {std::string(21, 'a'), false},
        {std::string(22, 'a'), true},
        {std::string(64, 'Z'), true},
        {std::string(65, 'a'), false},
        {sid + "+", false},
        {sid + "/", false},
        {sid + "=", false},
        {"AbCdEfGhIjK lMnOpQrStUv", false},
        {"ABC-def_0123456789xyzQ", true},
        {"ÄbCdEfGhIjKlMnOpQrStU", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Contract::isValidInstanceID(c.id), c.valid) << c.id;
        bool built = true;
        try {
            (void)DnsSdWorkspaceTXTRecord::forInstanceID(c.id);
        } catch (const DnsSdWorkspaceDiscoveryError&) {
            built = false;
        }
        EXPECT_EQ(built, c.valid) << c.id;
    }
    // The host record and a browsed "sid" are both trimmed before the check.
    EXPECT_EQ(DnsSdWorkspaceTXTRecord::forInstanceID("  " + sid + "\n").instanceID, sid);
    const auto browsed = DnsSdWorkspaceTXTRecord::fromNetworkData(
        record({"txtvers=1", "protovers=0.1", "role=desktop", "ep=bridge", "sid= " + sid + "\t"}));
    EXPECT_EQ(browsed.instanceID, sid);
}

TEST(DnsSdWorkspaceTXTRecord, ParserAcceptsAnyOrderAndKeyCase) {
    const auto parsed = DnsSdWorkspaceTXTRecord::fromNetworkData(
        record({"sid=" + sid, "EP=bridge", "TXTVERS=1", "Role=desktop", "protoVers=0.1"}));
    EXPECT_EQ(parsed, DnsSdWorkspaceTXTRecord::forInstanceID(sid));
}

TEST(DnsSdWorkspaceTXTRecord, ParserRefusesEveryMalformedForm) {
    const std::vector<std::string> good = {"txtvers=1", "protovers=0.1", "role=desktop", "ep=bridge",
                                           "sid=" + sid};
    auto with = [&](std::size_t index, std::string entry) {
        auto entries = good;
        entries[index] = std::move(entry);
        return record(entries);
    };
    Bytes truncated = record(good);
    truncated.push_back(9);
    truncated.push_back('x');
    Bytes zeroLength = record(good);
    zeroLength.insert(zeroLength.begin(), 0);
    Bytes invalidUtf8 = record(good);
    const Bytes badEntry = {3, 'a', '=', 0xFF};
    invalidUtf8.insert(invalidUtf8.end(), badEntry.begin(), badEntry.end());
    auto sixth = good;
    sixth.push_back("note=hello");

    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty record", Bytes{}},
        {"zero-length entry", zeroLength},
        {"entry past the end", truncated},
        {"invalid UTF-8", invalidUtf8},
        {"entry without =", with(2, "roledesktop")},
        {"empty key", with(2, "=desktop")},
        {"keys differing in case",
         record({"txtvers=1", "TXTVERS=1", "protovers=0.1", "role=desktop", "ep=bridge", "sid=" + sid})},
        {"sixth key", record(sixth)},
        {"missing key", record({"txtvers=1", "protovers=0.1", "role=desktop", "ep=bridge"})},
        {"role in another case", with(2, "role=Desktop")},
        {"wrong version", with(0, "txtvers=2")},
        {"wrong protocol", with(1, "protovers=0.2")},
        {"wrong endpoint", with(3, "ep=bridge ")},
        {"invalid sid", with(4, "sid=short")},
    };
    for (const auto& [name, data] : cases) {
        EXPECT_FALSE(parses(data)) << name;
    }
    // A value may be empty or hold "=" itself; only the first "=" splits.
    const auto entries = Contract::decodeEntries(record({"a=", "b=c=d"}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"a", ""}));
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"b", "c=d"}));
}

TEST(DnsSdWorkspaceTXTRecord, ErrorText) {
    EXPECT_STREQ(DnsSdWorkspaceDiscoveryError::invalidTXTRecord().what(),
                 "The Bonjour TXT record is invalid or exposes unsupported fields.");
}

TEST(DnsSdWorkspaceServiceNames, InstanceNameFromDisplayName) {
    EXPECT_EQ(Contract::serviceInstanceName("Studio's MacBook Pro", sid), "Studio-s-MacBook-Pro-AbCdEfGh");
    EXPECT_EQ(Contract::serviceInstanceName("Café  Studio", sid), "Caf-Studio-AbCdEfGh");
    // A decomposed accent composes first, so it is one non-ASCII letter too.
    EXPECT_EQ(Contract::serviceInstanceName("Cafe\u0301 Studio", sid), "Caf-Studio-AbCdEfGh");
    EXPECT_EQ(Contract::serviceInstanceName("東京の机", sid), "Mac-AbCdEfGh");
    EXPECT_EQ(Contract::serviceInstanceName("", "  " + sid), "Mac-AbCdEfGh");
    EXPECT_EQ(Contract::serviceInstanceName("  --Desk--  ", sid), "Desk-AbCdEfGh");

    const std::string longName(100, 'x');
    const auto name = Contract::serviceInstanceName(longName, sid);
    EXPECT_EQ(name, std::string(54, 'x') + "-AbCdEfGh");
    EXPECT_EQ(name.size(), 63u);
    // Identifier characters far wider than a byte still leave one hint character.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character, 18 bytes
    std::string wide;
    std::string wide8;
    for (int i = 0; i < 10; ++i) {
        wide += family;
        if (i < 8) {
            wide8 += family;
        }
    }
    EXPECT_EQ(Contract::serviceInstanceName(longName, wide), "x-" + wide8);
}

TEST(DnsSdWorkspaceServiceNames, CollisionSuffix) {
    for (const char* yes : {"(2)", "(12)", "(٣)", "(Ⅻ)"}) {
        EXPECT_TRUE(Contract::isCollisionSuffix(yes)) << yes;
    }
    for (const char* no : {"()", "(a)", "( 2)", "2", "(2", "2)", "(2a)"}) {
        EXPECT_FALSE(Contract::isCollisionSuffix(no)) << no;
    }
}

TEST(DnsSdWorkspaceServiceNames, NameToShow) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Studio-s-MacBook-Pro-AbCdEfGh", "Studio-s-MacBook-Pro"},
        {"Studio-s-MacBook-Pro-AbCdEfGh (2)", "Studio-s-MacBook-Pro"},
        {"Studio (AbCdEfGh)", "Studio"},
        {"Quandrel AbCdEfGh", "WINDOWS"},
        {"Quandrel AbCdEfGh (3)", "WINDOWS"},
        {"-AbCdEfGh", "COMPUTER"},
        {"Desk-AbCdEfGh-x", "Desk-AbCdEfGh-x"},
        {"Quandrel AbCdEfGh Office", "Quandrel AbCdEfGh Office"},
        {"  Living Room  ", "Living Room"},
        {" \n ", ""},
        {"A-AbCdEfGh-B-AbCdEfGh", "A-AbCdEfGh-B"}, // the last occurrence counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Contract::userFacingServiceName(c.name, sid, "WINDOWS", "COMPUTER"), c.shown) << c.name;
    }
}

} // namespace
} // namespace dns_sd_workspace_txt_record_tests
