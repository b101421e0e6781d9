#include "HarnessKit/Support/SupportIncidentStore.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace support_incident_store_tests {
namespace {

using namespace quandrel;
using quandrel::testing::TemporaryFolder;
using Outcome = SupportIncidentStore::RecordOutcome;

namespace {

constexpr const char* incidentKey = "support.pendingIncident";

platform::SystemTime at(std::int64_t seconds) {
    return platform::SystemTime(std::chrono::seconds(1'767'225'600 + seconds));
}

struct IncidentFixture {
    TemporaryFolder folder;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<SupportIncidentStore> store;

    IncidentFixture() {
        folder.pointUserFoldersHere();
        defaults = std::make_shared<platform::UserDefaults>(platform::UserDefaults::standardFile());
        store = std::make_unique<SupportIncidentStore>(defaults, incidentKey);
    }

    Outcome record(std::int64_t seconds, bool provisional = false, std::string sessionID = "session-1") {
        return store->record("render_stalled", "request-1", "mac-host", "ipad-client", sessionID,
                             "connection-1", at(seconds), provisional);
    }
    bool stored() const { return defaults->object(incidentKey).has_value(); }
    nlohmann::json storedJson() const {
        const auto data = defaults->data(incidentKey);
        return data ? nlohmann::json::parse(textViewOf(*data)) : nlohmann::json();
    }
};

} // namespace

TEST(SupportIncidentStore, KeepsOneIncidentInTheStandardDefaultsUntilItExpires) {
    IncidentFixture f;
    EXPECT_EQ(f.defaults->file(), f.folder.path() / "config" / "Quandrel" / "defaults.json");
    EXPECT_EQ(f.record(0), Outcome::retained);
    const auto pending = f.store->pending(at(0));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->reason, "render_stalled");
    EXPECT_EQ(pending->sessionID, "session-1");
    EXPECT_TRUE(pending->isDeliverable());
    EXPECT_EQ(pending->evidenceWindowStart(), at(-870));
    EXPECT_EQ(pending->evidenceWindowEnd(), at(30));

    // Stored as a data value of the JSON object with exactly the eight keys.
    const auto json = f.storedJson();
    EXPECT_EQ(json.size(), 8u);
    EXPECT_EQ(json["incidentAtUTC"], "2026-01-01T00:00:00Z");
    EXPECT_EQ(json["isProvisional"], false);

    EXPECT_EQ(f.record(10, false, " \n"), Outcome::alreadyPending); // blank identifiers do not matter then
    EXPECT_TRUE(f.store->pending(at(604'800)));
    EXPECT_FALSE(f.store->pending(at(604'801)));
    EXPECT_FALSE(f.stored());

    // A reading before the incident removes it too.
    EXPECT_EQ(f.record(100), Outcome::retained);
    EXPECT_FALSE(f.store->pending(at(99)));
    EXPECT_FALSE(f.stored());
}

TEST(SupportIncidentStore, RecordReplacesOnlyWhatIsNoLongerPendingAtTheNewTime) {
    IncidentFixture f;
    EXPECT_EQ(f.record(0, false, " \t\n"), Outcome::identifiersIncomplete);
    EXPECT_FALSE(f.stored());
    EXPECT_EQ(f.store->record("", "r", "h", "c", "s", "x", at(0)), Outcome::retained); // empty reason is fine

    // An earlier incident time: the stored one lies in its future and goes.
    EXPECT_EQ(f.record(-50), Outcome::retained);
    EXPECT_EQ(f.store->pending(at(0))->incidentAtUTC, at(-50));

    // More than seven days later: the old one goes, even when the new one is refused.
    EXPECT_EQ(f.record(-50 + 604'801, false, ""), Outcome::identifiersIncomplete);
    EXPECT_FALSE(f.stored());
    EXPECT_EQ(f.record(700'000), Outcome::retained);

    // Fractions of a second are dropped.
    f.store->clear();
    EXPECT_FALSE(f.stored());
    f.store->record("r", "r", "h", "c", "s", "x", at(5) + std::chrono::milliseconds(750));
    EXPECT_EQ(f.store->pending(at(6))->incidentAtUTC, at(5));
}

TEST(SupportIncidentStore, ProvisionalIncidentsAreConfirmedOrResolved) {
    IncidentFixture f;
    EXPECT_EQ(f.record(0, true), Outcome::retained);
    EXPECT_FALSE(f.store->pending(at(1)));
    EXPECT_TRUE(f.stored());
    const auto confirmed = f.store->confirmProvisional(at(1));
    ASSERT_TRUE(confirmed);
    EXPECT_FALSE(confirmed->isProvisional);
    EXPECT_EQ(f.storedJson()["isProvisional"], false);
    EXPECT_TRUE(f.store->pending(at(2)));
    EXPECT_FALSE(f.store->confirmProvisional(at(2)));
    EXPECT_FALSE(f.store->resolveProvisional(at(2)));
    EXPECT_TRUE(f.store->pending(at(2)));

    f.store->clear();
    EXPECT_EQ(f.record(0, true), Outcome::retained);
    EXPECT_TRUE(f.store->resolveProvisional(at(1)));
    EXPECT_FALSE(f.stored());
}

TEST(SupportIncidentStore, ADamagedValueStaysUntilRecordReplacesIt) {
    IncidentFixture f;
    f.defaults->setData(incidentKey, bytesOf("not json"));
    EXPECT_FALSE(f.store->pending(at(0)));
    EXPECT_FALSE(f.store->confirmProvisional(at(0)));
    EXPECT_FALSE(f.store->resolveProvisional(at(0)));
    EXPECT_EQ(f.defaults->data(incidentKey), bytesOf("not json"));
    EXPECT_EQ(f.record(0), Outcome::retained);
    EXPECT_TRUE(f.store->pending(at(0)));

    // A missing key is as damaged as bad JSON.
    auto json = f.storedJson();
    json.erase("connectionInstanceID");
    f.defaults->setData(incidentKey, bytesOf(json.dump()));
    EXPECT_FALSE(f.store->pending(at(0)));
    EXPECT_TRUE(f.stored());

    EXPECT_EQ(parseSupportIncidentRecordOutcome("already_pending"), Outcome::alreadyPending);
    EXPECT_EQ(parseSupportIncidentRecordOutcome("pending"), std::nullopt);
    EXPECT_EQ(toString(Outcome::identifiersIncomplete), "identifiers_incomplete");
}

} // namespace
} // namespace support_incident_store_tests
