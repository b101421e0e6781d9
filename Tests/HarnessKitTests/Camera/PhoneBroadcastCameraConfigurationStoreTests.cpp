#include "Platform/Notify/Notify.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "HarnessKitTests/Camera/BroadcastCameraTestSupport.hpp"
#include "CoreTests/Camera/CameraTestSupport.hpp"
#include "HarnessKit/Camera/BroadcastStopSignal.hpp"
#include "HarnessKit/Camera/PhoneBroadcastCameraConfigurationStore.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quandrel {
namespace phone_broadcast_camera_configuration_store_tests {
namespace {

using testing::thrownError;
using Store = PhoneBroadcastCameraConfigurationStore;
using Phase = PhoneBroadcastCameraPhase;
using Configuration = PhoneBroadcastCameraConfiguration;
using BroadcastError = PhoneBroadcastCameraError;

Configuration configurationFor(const std::string& operation, std::int64_t createdAtNs = 1'000) {
    auto start = testing::streamStart();
    start.cameraOperationId = operation;
    start.cameraStreamId = "stream-" + operation;
    return Configuration("198.18.0.2", start, createdAtNs);
}

// A store over a fresh app-group folder, with a clock the test moves.
class BroadcastStoreTest : public ::testing::Test {
protected:
    BroadcastStoreTest() {
        testing::processRuntimeFolder();
        environment.set("XDG_DATA_HOME", (folder.path() / "data").c_str());
    }

    std::unique_ptr<Store> makeStore() {
        return std::make_unique<Store>(Store::appGroupIdentifier, [this] { return clock.load(); });
    }

    // Counts the keys of the shared domain that start with the prefix.
    std::size_t keysWithPrefix(std::string_view prefix) {
        std::size_t count = 0;
        const auto domain = store->defaults().dictionaryRepresentation();
        for (auto it = domain.begin(); it != domain.end(); ++it) {
            count += it.key().rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::atomic<std::int64_t> clock{10'000};
    std::unique_ptr<Store> store =
        (environment.set("XDG_DATA_HOME", (folder.path() / "data").c_str()), makeStore());
};

TEST(PhoneBroadcastCameraConfiguration, RefusesABlankHostACameraStartOrAnExpiryNotAfterCreation) {
    const auto invalid = BroadcastError::invalidConfiguration();
    EXPECT_EQ(thrownError<BroadcastError>([] { Configuration(" \t\n", testing::streamStart(), 1); }),
              invalid);
    auto camera = testing::streamStart();
    camera.sourceKind = CameraSourceKind::camera;
    EXPECT_EQ(thrownError<BroadcastError>([&] { Configuration("host", camera, 1); }), invalid);
    EXPECT_EQ(thrownError<BroadcastError>([] { Configuration("host", testing::streamStart(), 5, 5); }),
              invalid);
    EXPECT_EQ(thrownError<BroadcastError>([] { Configuration("host", testing::streamStart(), 5, 4); }),
              invalid);
    // The default lifetime past the largest time cannot be represented: refused, not wrapped.
    EXPECT_EQ(thrownError<BroadcastError>([] {
                  Configuration("host", testing::streamStart(), std::numeric_limits<std::int64_t>::max() - 1);
              }),
              invalid);
    auto bad = testing::streamStart();
    bad.fpsTarget = 60;
    EXPECT_EQ(thrownError<CameraProtocolError>([&] { Configuration("host", bad, 1); }),
              CameraProtocolError::unsupportedMedia());

    const Configuration kept(" host ", testing::streamStart(), 7);
    EXPECT_EQ(kept.windowsHost, " host ");
    EXPECT_EQ(kept.expiresAtNs, 7 + 300'000'000'000);
    EXPECT_EQ(std::string(invalid.what()), "The Zorvalis Broadcast configuration is invalid.");
}

TEST_F(BroadcastStoreTest, StagesLoadsAndExpiresAtTheLastNanosecond) {
    EXPECT_EQ(thrownError<BroadcastError>([&] { (void)store->loadCurrent(0); }),
              BroadcastError::missingConfiguration());
    const auto configuration = configurationFor("op-1");
    store->stage(configuration);
    EXPECT_EQ(store->loadCurrent(configuration.expiresAtNs), configuration);
    EXPECT_EQ(thrownError<BroadcastError>([&] { (void)store->loadCurrent(configuration.expiresAtNs + 1); }),
              BroadcastError::expiredConfiguration());
    const auto status = store->currentStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (PhoneBroadcastCameraStatus{"op-1", Phase::prepared, 0, 0,
                                                 "Waiting for ReplayKit Broadcast consent.", 10'000,
                                                 std::nullopt, std::string("stream-op-1")}));
    EXPECT_EQ(store->controlState(configuration), Store::ControlState::current);
    auto laterExpiry = configuration;
    laterExpiry.expiresAtNs += 1;
    EXPECT_EQ(store->controlState(laterExpiry), Store::ControlState::retired);
}

TEST_F(BroadcastStoreTest, StagingTheSameConfigurationAgainWritesNothing) {
    const auto configuration = configurationFor("op-1");
    store->stage(configuration);
    store->mark("op-1", Phase::streaming, 3, 2, "streaming");
    const auto before = store->defaults().dictionaryRepresentation();
    clock = 20'000;
    store->stage(configuration);
    EXPECT_EQ(store->defaults().dictionaryRepresentation(), before);
    EXPECT_EQ(store->currentStatus()->phase, Phase::streaming);
}

TEST_F(BroadcastStoreTest, ARunningBroadcastIsNotReplacedUntilItEnds) {
    store->stage(configurationFor("op-1"));
    store->mark("op-1", Phase::streaming, 1, 1, "streaming");
    EXPECT_EQ(thrownError<BroadcastError>([&] { store->stage(configurationFor("op-2")); }),
              BroadcastError::invalidTransition());
    EXPECT_EQ(store->loadCurrent(0).operationID(), "op-1");

    store->mark("op-1", Phase::failed, 1, 1, "failed");
    store->mark("op-1", Phase::streaming, 9, 9, "too late"); // a terminal status stays
    EXPECT_EQ(store->currentStatus()->phase, Phase::failed);
    EXPECT_EQ(thrownError<BroadcastError>([&] { (void)store->loadCurrent(0); }),
              BroadcastError::missingConfiguration());
    store->stage(configurationFor("op-2"));
    EXPECT_EQ(store->loadCurrent(0).operationID(), "op-2");
}

TEST_F(BroadcastStoreTest, MarkChecksEveryExpectation) {
    const auto configuration = configurationFor("op-1");
    store->stage(configuration);
    store->mark("op-2", Phase::starting, 1, 0, "other operation");
    store->mark("op-1", Phase::starting, 1, 0, "other stream", std::nullopt, std::string("stream-x"));
    auto otherStart = configuration.start;
    otherStart.startedAtNs += 1;
    store->mark("op-1", Phase::starting, 1, 0, "other start", std::nullopt, std::nullopt, otherStart);
    auto otherConfiguration = configuration;
    otherConfiguration.windowsHost = "198.18.0.3";
    store->mark("op-1", Phase::starting, 1, 0, "other configuration", std::nullopt, std::nullopt,
                std::nullopt, otherConfiguration);
    EXPECT_EQ(store->currentStatus()->phase, Phase::prepared);

    clock = 12'345;
    store->mark("op-1", Phase::streaming, 7, 6, "streaming",
                std::map<std::string, std::string>{{"fps", "30"}}, std::string("stream-op-1"),
                configuration.start, configuration);
    EXPECT_EQ(*store->currentStatus(),
              (PhoneBroadcastCameraStatus{"op-1", Phase::streaming, 7, 6, "streaming", 12'345,
                                        std::map<std::string, std::string>{{"fps", "30"}},
                                        std::string("stream-op-1")}));
}

TEST_F(BroadcastStoreTest, StopRequestsAndClearRetireTheStagedBroadcast) {
    const auto queue = std::make_shared<platform::DispatchQueue>("test.store.stop");
    std::atomic<int> posts{0};
    BroadcastStopSignal observer(std::string(Store::stopNotificationName), queue, [&] { ++posts; });

    const auto configuration = configurationFor("op-1");
    store->stage(configuration);
    store->requestStop("op-2");
    store->requestStop("op-1", std::string("stream-other"));
    EXPECT_FALSE(store->shouldStop("op-1"));
    EXPECT_EQ(store->controlState(configuration), Store::ControlState::current);

    store->requestStop("op-1", std::string("stream-op-1"));
    EXPECT_TRUE(store->shouldStop("op-1"));
    EXPECT_FALSE(store->shouldStop("op-2"));
    EXPECT_EQ(store->controlState(configuration), Store::ControlState::stopRequested);
    EXPECT_EQ(thrownError<BroadcastError>([&] { (void)store->loadCurrent(0); }),
              BroadcastError::missingConfiguration());
    EXPECT_EQ(store->defaults().string(Store::stopOperationKey), "op-1");
    EXPECT_EQ(store->defaults().string(Store::stopStreamKey), "stream-op-1");
    ASSERT_TRUE(testing::waitUntil([&] { return posts.load() == 1; }));

    // Staging another one and then this one again clears its flag and the last request.
    store->stage(configurationFor("op-2"));
    EXPECT_FALSE(store->defaults().object(Store::stopOperationKey));
    store->stage(configuration);
    EXPECT_EQ(store->controlState(configuration), Store::ControlState::current);

    store->clear("op-1", std::string("stream-op-1"), configuration.start, configuration);
    EXPECT_EQ(store->controlState(configuration), Store::ControlState::stopRequested);
    EXPECT_EQ(store->currentStatus()->operationID, "op-1"); // configuration and status stay
    queue->sync([] {});
    EXPECT_EQ(posts.load(), 1); // clear posts nothing; neither did the refused requests
}

TEST_F(BroadcastStoreTest, KeepsTheNewest32StatusesAndDropsTheOthersStopFlags) {
    store->defaults().update([](platform::Json& domain) {
        for (int i = 1; i <= 40; ++i) {
            PhoneBroadcastCameraStatus status{
                "old-" + std::to_string(i), Phase::stopped, 0, 0, "", i, std::nullopt, std::nullopt};
            domain[std::string(Store::statusKeyPrefix) + "id" + std::to_string(i)] =
                platform::UserDefaults::dataValue(bytesOf(platform::writeJson(status.toJson())));
            domain[std::string(Store::stopKeyPrefix) + "id" + std::to_string(i)] = true;
        }
        domain[std::string(Store::statusKeyPrefix) + "garbage"] = "not data";
    });
    store->stage(configurationFor("op-new"));
    const auto domain = store->defaults().dictionaryRepresentation();
    EXPECT_EQ(keysWithPrefix(Store::statusKeyPrefix), 32u + 1u); // and the entry that does not decode
    for (int i = 1; i <= 40; ++i) {
        const bool kept = i >= 10;
        EXPECT_EQ(domain.contains(std::string(Store::statusKeyPrefix) + "id" + std::to_string(i)), kept) << i;
        EXPECT_EQ(domain.contains(std::string(Store::stopKeyPrefix) + "id" + std::to_string(i)), kept) << i;
    }
    EXPECT_EQ(store->currentStatus()->operationID, "op-new");
}

TEST_F(BroadcastStoreTest, ReadsTheLegacyStatusOfTheStagedOperationOnly) {
    const auto configuration = configurationFor("op-1");
    store->stage(configuration);
    const std::string id = Store::storageIdentifier(configuration);
    EXPECT_EQ(id.size(), 64u);
    store->defaults().remove(std::string(Store::statusKeyPrefix) + id);
    EXPECT_FALSE(store->currentStatus());

    PhoneBroadcastCameraStatus legacy{"op-1",       Phase::streaming,  4, 4, "legacy", 5,
                                    std::nullopt, std::string("old")};
    store->defaults().setData(Store::legacyStatusKey, bytesOf(platform::writeJson(legacy.toJson())));
    legacy.streamID = "stream-op-1";
    EXPECT_EQ(store->currentStatus(), legacy);

    legacy.operationID = "op-9";
    store->defaults().setData(Store::legacyStatusKey, bytesOf(platform::writeJson(legacy.toJson())));
    EXPECT_FALSE(store->currentStatus());

    // A v2 entry that does not decode hides the legacy one instead of falling back.
    legacy.operationID = "op-1";
    store->defaults().setData(Store::legacyStatusKey, bytesOf(platform::writeJson(legacy.toJson())));
    store->defaults().setData(std::string(Store::statusKeyPrefix) + id, bytesOf("{"));
    EXPECT_FALSE(store->currentStatus());
}

TEST_F(BroadcastStoreTest, BadStoredDataReadsAsNothingAndIsNeverOverwritten) {
    store->defaults().setData(Store::configurationKey, bytesOf("{\"windowsHost\": 5}"));
    EXPECT_EQ(thrownError<BroadcastError>([&] { (void)store->loadCurrent(0); }),
              BroadcastError::missingConfiguration());
    EXPECT_FALSE(store->currentStatus());

    // A domain file that is not JSON at all is left for a person to look at.
    const auto file = store->defaults().file();
    platform::writeFileAtomically(file, bytesOf("not json"));
    EXPECT_THROW(store->stage(configurationFor("op-1")), platform::UserDefaultsError);
    store->mark("op-1", Phase::streaming, 1, 1, "ignored");
    EXPECT_EQ(stringOf(platform::readFile(file)), "not json");
}

TEST(PhoneBroadcastCameraConfigurationStore, NeedsAnAppGroupFolder) {
    testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", nullptr);
    environment.set("HOME", nullptr);
    EXPECT_EQ(thrownError<BroadcastError>([] { Store store; }), BroadcastError::appGroupUnavailable());
    testing::TemporaryFolder folder;
    environment.set("XDG_DATA_HOME", folder.path().c_str());
    EXPECT_EQ(thrownError<BroadcastError>([] { Store store("../escape"); }),
              BroadcastError::appGroupUnavailable());
    Store store;
    EXPECT_EQ(store.defaults().file(),
              folder.path() / "Quandrel" / "group.com.vornik.quandrel" / "defaults.json");
}

TEST_F(BroadcastStoreTest, TwoProcessesStagingAndMarkingAtOnceLoseNoKey) {
    const pid_t a = testing::spawnChild("StagesAndMarks", {"QUANDREL_BROADCAST_ROLE=a"});
    const pid_t b = testing::spawnChild("StagesAndMarks", {"QUANDREL_BROADCAST_ROLE=b"});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(testing::waitForChild(a), 0);
    EXPECT_EQ(testing::waitForChild(b), 0);
    const auto domain = store->defaults().dictionaryRepresentation();
    for (const char* role : {"a", "b"}) {
        for (int i = 0; i < 15; ++i) {
            const auto id = Store::storageIdentifier(configurationFor(std::string(role) + std::to_string(i)));
            const auto it = domain.find(std::string(Store::statusKeyPrefix) + id);
            ASSERT_NE(it, domain.end()) << role << i;
            const auto status = PhoneBroadcastCameraStatus::fromJson(
                platform::parseJsonObject(textViewOf(*platform::UserDefaults::dataOf(*it))));
            EXPECT_TRUE(status.phase == Phase::prepared || status.phase == Phase::stopped) << role << i;
        }
    }
    EXPECT_EQ(keysWithPrefix(Store::statusKeyPrefix), 30u);
}

TEST(BroadcastChildProcess, StagesAndMarks) {
    if (!testing::isBroadcastChild()) {
        return;
    }
    const std::string role = std::getenv("QUANDREL_BROADCAST_ROLE");
    Store store;
    for (int i = 0; i < 15; ++i) {
        const auto configuration = configurationFor(role + std::to_string(i));
        EXPECT_NO_THROW(store.stage(configuration));
        store.mark(configuration.operationID(), Phase::stopped, 0, 0, "done");
    }
}

} // namespace
} // namespace phone_broadcast_camera_configuration_store_tests
} // namespace quandrel
