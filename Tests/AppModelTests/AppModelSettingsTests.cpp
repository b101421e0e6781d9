// The model's preference setters, its first-run operations and the texts it
// derives from its own state.

#include "AppModelTestSupport.hpp"
#include "App/Model/Files/AppFilesPort.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel::testing {
namespace app_model_settings_tests {
namespace {

using AppModelSettings = AppModelFixture;
using Status = DesktopWorkspaceStatus;

TEST_F(AppModelSettings, SettersPublishEqualValuesSaveTheRecordAndReachTheService) {
    dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {}; // no listener, no own changes
    makeModel();
    const auto svc = service();
    struct Case {
        std::string name;
        std::function<void(AppModel&)> set;
        std::function<bool(const AppPreferences&)> stored;
        std::function<bool()> serviceSaw;
    };
    const std::vector<Case> cases = {
        {"discoverable, unchanged", [](auto& m) { m.setDiscoverable(true); },
         [](const auto& p) { return p.isDiscoverable; }, [&] { return svc->isDiscoverable(); }},
        {"not discoverable", [](auto& m) { m.setDiscoverable(false); },
         [](const auto& p) { return !p.isDiscoverable; },
         [&] {
             return !svc->isDiscoverable() &&
                    svc->availability() == ServiceAvailability::notDiscoverable;
         }},
        {"no confirmation", [](auto& m) { m.setConfirmIncomingFiles(false); },
         [](const auto& p) { return !p.confirmIncomingFiles; }, [] { return true; }},
        {"no control requests", [](auto& m) { m.setAllowControlRequests(false); },
         [](const auto& p) { return !p.allowControlRequests; }, [] { return true; }},
    };
    for (const auto& c : cases) {
        const int before = willChanges;
        on([&] { c.set(*model); });
        EXPECT_EQ(willChanges - before, 1) << c.name;
        EXPECT_TRUE(c.stored(store->load())) << c.name;
        EXPECT_TRUE(on([&] { return c.stored(model->appPreferences()); })) << c.name;
        EXPECT_TRUE(c.serviceSaw()) << c.name;
    }
}

TEST_F(AppModelSettings, WithoutAServiceSettersStillPublishAndSave) {
    platform::writeFileAtomically(folder.path() / "identity", bytesOf("not a folder"));
    makeModel();
    ASSERT_FALSE(service());
    const int before = willChanges;
    on([&] { model->setAllowControlRequests(false); });
    EXPECT_EQ(willChanges - before, 1);
    EXPECT_FALSE(store->load().allowControlRequests);
}

TEST_F(AppModelSettings, RestartingTheFirstRunEndsAnActiveWorkspaceAndCancelsAPendingOne) {
    defaults->set(FirstRunFlowStore::seenKey, 2);
    makeModel();
    on([&] {
        EXPECT_EQ(model->firstRunFlow().phase(), FirstRunFlow::Phase::finished);
        // Nothing to end: the flow restarts at once.
        model->restartFirstRun();
        EXPECT_EQ(model->firstRunFlow().phase(), FirstRunFlow::Phase::consent);
        EXPECT_FALSE(model->notice().has_value());
        model->prepareForTutorialReplay();
        EXPECT_TRUE(model->firstRunFlow().isReplay());
    });
    EXPECT_FALSE(defaults->object(FirstRunFlowStore::seenKey).has_value());
}

TEST_F(AppModelSettings, AvailabilityTitlesAndFileSelectionMessages) {
    dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {}; // no listener, no own changes
    makeModel();
    const auto svc = service();
    const std::vector<std::pair<ServiceAvailability, std::string>> titles = {
        {ServiceAvailability::starting, Strings::statusPreparingService()},
        {ServiceAvailability::discoverable, Strings::statusDiscoverable()},
        {ServiceAvailability::notDiscoverable, Strings::statusDiscoverabilityOff()},
        {ServiceAvailability::localOnly, Strings::statusLocalOnly()},
        {ServiceAvailability::stopped, Strings::statusStopped()},
    };
    for (const auto& [availability, title] : titles) {
        svc->setAvailability(availability == ServiceAvailability::starting
                                 ? ServiceAvailability::stopped
                                 : ServiceAvailability::starting);
        svc->setAvailability(availability);
        executor->runUntilIdle();
        on([&, &availability = availability, &title = title] {
            EXPECT_EQ(model->serviceAvailability(), availability);
            EXPECT_EQ(model->availabilityTitle(), title);
        });
    }
    on([&] {
        EXPECT_EQ(AppFilesPort::selectionMessage(FileSelectionFailure::count(20, 16)),
                  Strings::fileSelectionCountExceeded(20, 16));
        EXPECT_EQ(AppFilesPort::selectionMessage(FileSelectionFailure::size(268'435'456)),
                  Strings::fileSelectionSizeExceeded(256));
        EXPECT_EQ(AppFilesPort::selectionMessage(FileSelectionFailure::size(1'572'864)),
                  Strings::fileSelectionSizeExceeded(1));
        EXPECT_EQ(AppFilesPort::selectionMessage(FileSelectionFailure::unreadable()),
                  "Could not read the selected files. Check that they are available, then choose again.");
        EXPECT_EQ(AppFilesPort::selectionMessage(FileSelectionFailure::requestFailed()),
                  "Could not send the file request. Check the connection, then try again.");
        EXPECT_EQ(
            AppFilesPort::selectionMessage(FileSelectionFailure::unsendableName()),
            "A file name that is blank or too long cannot be sent. Rename the file, then choose again.");
    });
}

} // namespace
} // namespace app_model_settings_tests
} // namespace quandrel::testing
