// Sending files through the chooser and the receive folder: the roads against a
// real client over 127.0.0.1, the re-checks over published state set by hand.

#include "AppModelPeerSupport.hpp"
#include "Platform/Files/Files.hpp"
#include "App/Model/Files/AppFilesPort.hpp"
#include "App/Text/Strings.hpp"

#include <atomic>
#include <fstream>
#include <thread>

namespace quandrel::testing {
namespace app_model_files_tests {
namespace {

using Access = AppModelTestAccess;
using Phase = FilePhase;
namespace fs = std::filesystem;

// Answers when the test says so, from the test's thread.
class ScriptedChooser final : public FileChooser {
public:
    void chooseFiles(const std::string& title, Answer answer) override {
        std::lock_guard guard(mutex_);
        titles_.push_back(title);
        pending_ = std::move(answer);
    }
    std::vector<std::string> titles() const {
        std::lock_guard guard(mutex_);
        return titles_;
    }
    void answer(std::optional<std::vector<fs::path>> files) {
        Answer pending;
        {
            std::lock_guard guard(mutex_);
            pending = std::move(pending_);
            pending_ = nullptr;
        }
        ASSERT_TRUE(pending) << "the chooser is not open";
        pending(std::move(files));
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> titles_;
    Answer pending_;
};

struct FileManagerCalls {
    std::mutex mutex;
    std::vector<fs::path> folders;
    std::vector<std::vector<fs::path>> reveals;
    // Each call's late answer, told by the test.
    std::vector<AppEnvironment::ShownCallback> answers;
    AppEnvironment::ShownCallback lastAnswer() {
        std::lock_guard guard(mutex);
        return answers.back();
    }
};

DesktopWorkspaceSnapshot activeWorkspace(std::string sessionID = "session-1") {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = DesktopWorkspaceStatus::active;
    snapshot.localRole = DesktopWorkspaceRole::host;
    snapshot.localDeviceID = "mac-local";
    snapshot.peer = WorkspacePeer("tablet-1", "Tablet", WorkspacePlatform::iPadOS);
    snapshot.hostDeviceID = "mac-local";
    snapshot.clientDeviceID = "tablet-1";
    snapshot.requestID = "r1";
    snapshot.endpoint = hostEndpoint();
    snapshot.sessionID = std::move(sessionID);
    snapshot.connectionInstanceID = "connection-1";
    return snapshot;
}

std::vector<fs::path> makeFiles(const fs::path& folder, int count) {
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int index = 0; index < count; ++index) {
        files.push_back(folder / ("file-" + std::to_string(index) + ".txt"));
        std::ofstream(files.back()) << "contents of file " << index << std::string(index * 37, 'x');
    }
    return files;
}

class AppModelFiles : public AppModelWithPeer {
protected:
    void SetUp() override {
        AppModelWithPeer::SetUp();
        adjustEnvironment = [this](AppEnvironment& e) {
            e.fileChooser = chooser;
            e.showFolder = [calls = calls](const fs::path& folder, AppEnvironment::ShownCallback shown) {
                std::lock_guard guard(calls->mutex);
                calls->folders.push_back(folder);
                calls->answers.push_back(std::move(shown));
                return true;
            };
            e.revealFiles = [calls = calls](const std::vector<fs::path>& files,
                                            AppEnvironment::ShownCallback shown) {
                std::lock_guard guard(calls->mutex);
                calls->reveals.push_back(files);
                calls->answers.push_back(std::move(shown));
                return true;
            };
        };
    }

    // The port holds the service as a registered place does; it goes before the model.
    void TearDown() override {
        port.reset();
        AppModelWithPeer::TearDown();
    }

    // A model over a service with no workspace; the published state is set by hand.
    void makeIdleModel() {
        makeModel();
        jobs->drop(); // no listener
        executor->runUntilIdle();
    }
    void publishSendable(DesktopWorkspaceSnapshot workspace = activeWorkspace()) {
        on([&] {
            Access::setWorkspace(*model, workspace);
            auto features = model->featureSnapshot();
            features.capabilities.canSendFiles = true;
            Access::setFeatures(*model, features);
        });
    }
    void answerAndSettle(std::optional<std::vector<fs::path>> files) {
        chooser->answer(std::move(files));
        executor->runUntilIdle();
    }
    bool preparing() {
        return on([&] { return model->isPreparingFiles(); });
    }
    std::optional<std::string> warning() {
        return on([&] { return model->fileSelectionWarning(); });
    }
    std::optional<std::string> notice() {
        return on([&] { return model->notice(); });
    }
    // Runs the preparation on this thread and applies its result on the executor.
    void finishPreparation() {
        jobs->runAll();
        executor->runUntilIdle();
    }
    FileSnapshot clientFiles() { return client->featureCoordinator().snapshot().files; }
    // The files' port over the model's feature context, one a model; on the executor.
    AppFilesPort& files() {
        if (!port || portModel != model.get()) {
            port = std::make_shared<AppFilesPort>(model->featureContext({}));
            portModel = model.get();
        }
        return *port;
    }

    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
    std::shared_ptr<FileManagerCalls> calls = std::make_shared<FileManagerCalls>();
    std::shared_ptr<AppFilesPort> port;
    const AppModel* portModel = nullptr;
};

TEST_F(AppModelFiles, SixteenFilesGoOutAsOneOfferAndArriveWhileSeventeenOnlyWarn) {
    activate();
    const auto sources = makeFiles(folder.path() / "sources", 17);

    on([&] { files().chooseAndSendFiles(); });
    EXPECT_EQ(chooser->titles(), std::vector<std::string>{Strings::filesPickerTitle()});
    answerAndSettle(sources);
    EXPECT_EQ(warning(), Strings::fileSelectionCountExceeded(17, 16));
    EXPECT_FALSE(preparing());
    EXPECT_EQ(jobs->count(), 0u);

    on([&] { files().chooseAndSendFiles(); });
    answerAndSettle(std::vector<fs::path>(sources.begin(), sources.begin() + 16));
    EXPECT_TRUE(preparing());
    EXPECT_FALSE(warning().has_value()); // a new preparation clears the old warning
    EXPECT_TRUE(on([&] { return model->fileTransferBlocksStorageChange(); }));
    finishPreparation();
    EXPECT_FALSE(preparing());
    EXPECT_FALSE(on([&] { return Access::isPreparing(*model); }));

    ASSERT_TRUE(eventually([&] { return clientFiles().phase == Phase::offered; }, std::chrono::seconds(10)));
    const auto offer = clientFiles().receivedOffer;
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->items.size(), 16u);
    const auto root = folder.path() / "client-downloads";
    fs::create_directories(root);
    ASSERT_TRUE(client->decideFiles(true, root, offer));
    ASSERT_TRUE(
        eventually([&] { return clientFiles().phase == Phase::completed; }, std::chrono::seconds(20)));
    for (int index = 0; index < 16; ++index) {
        EXPECT_EQ(platform::readFile(root / sources[index].filename()), platform::readFile(sources[index]));
    }
    EXPECT_FALSE(fs::exists(root / sources[16].filename()));
    EXPECT_FALSE(warning().has_value());
    EXPECT_FALSE(notice().has_value());
}

// The client asked for binary file chunks and the host offers them: both ends
// must agree to use them, or the first chunk ends the connection.
TEST_F(AppModelFiles, FilesFromTheClientArriveInTheReceiveFolderByteForByte) {
    activate();
    const auto sources = makeFiles(folder.path() / "incoming", 3);
    ASSERT_TRUE(
        eventually([&] { return client->featureCoordinator().snapshot().capabilities.canSendFiles; }));
    ASSERT_EQ(client->sendFilesResult(sources, std::nullopt).kind, FileSendResult::Case::sent);
    const auto modelFiles = [&] { return on([&] { return model->featureSnapshot().files; }); };
    ASSERT_TRUE(eventually([&] {
        executor->runUntilIdle();
        return modelFiles().phase == Phase::offered;
    }));
    on([&] { EXPECT_TRUE(model->decideFileOffer(true, model->featureSnapshot().files.receivedOffer)); });
    ASSERT_TRUE(eventually(
        [&] {
            executor->runUntilIdle();
            return modelFiles().phase == Phase::completed;
        },
        std::chrono::seconds(20)))
        << toString(modelFiles().phase);
    const auto root = on([&] { return model->fileReceiveRoot(); });
    for (const auto& source : sources) {
        EXPECT_EQ(platform::readFile(root / source.filename()), platform::readFile(source));
    }
    EXPECT_TRUE(eventually([&] { return clientFiles().phase == Phase::completed; }));
}

TEST_F(AppModelFiles, ACancelledPreparationEndsIdleWithTheCancelledNoticeAndSendsNothing) {
    activate();
    const auto sources = makeFiles(folder.path() / "sources", 2);
    on([&] { files().chooseAndSendFiles(); });
    answerAndSettle(sources);
    ASSERT_TRUE(preparing());
    on([&] { files().cancelFilePreparation(); });
    EXPECT_TRUE(preparing()); // the cancel alone does not end it: its result does
    finishPreparation();
    EXPECT_FALSE(preparing());
    EXPECT_EQ(notice(), Strings::fileCancelledTitle());
    EXPECT_FALSE(warning().has_value());
    EXPECT_EQ(clientFiles().phase, Phase::idle);
}

TEST_F(AppModelFiles, AFailureWarnsOnlyWhileTheServiceHasNoOtherFileOperation) {
    activate();
    const auto missing = folder.path() / "sources" / "gone.txt";

    on([&] { files().chooseAndSendFiles(); });
    answerAndSettle(std::vector<fs::path>{missing});
    finishPreparation();
    EXPECT_EQ(warning(),
              on([&] { return AppFilesPort::selectionMessage(FileSelectionFailure::unreadable()); }));

    // The result is computed, then an incoming offer arrives before it is applied.
    on([&] { files().chooseAndSendFiles(); });
    answerAndSettle(std::vector<fs::path>{missing});
    EXPECT_FALSE(warning().has_value());
    jobs->runAll(); // the result now waits on the executor
    const auto sources = makeFiles(folder.path() / "incoming", 1);
    ASSERT_EQ(client->sendFilesResult(sources, std::nullopt).kind, FileSendResult::Case::sent);
    ASSERT_TRUE(
        eventually([&] { return service()->featureCoordinator().snapshot().files.phase == Phase::offered; }));
    executor->runUntilIdle();
    EXPECT_FALSE(preparing());
    EXPECT_FALSE(warning().has_value());
}

TEST_F(AppModelFiles, NothingIsPreparedWhenTheChooserIsDismissedEmptyOrTheWorkspaceChangedMeanwhile) {
    makeIdleModel();
    const auto sources = makeFiles(folder.path() / "sources", 1);
    struct Case {
        std::string name;
        std::optional<std::vector<fs::path>> answer;
        std::optional<DesktopWorkspaceSnapshot> workspaceMeanwhile;
    };
    auto ended = activeWorkspace();
    ended.status = DesktopWorkspaceStatus::idle;
    const std::vector<Case> cases = {
        {"dismissed", std::nullopt, std::nullopt},
        {"nothing chosen", std::vector<fs::path>{}, std::nullopt},
        {"workspace ended", sources, ended},
        {"another session", sources, activeWorkspace("session-2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publishSendable();
        on([&] { files().chooseAndSendFiles(); });
        if (c.workspaceMeanwhile) {
            on([&] { Access::setWorkspace(*model, *c.workspaceMeanwhile); });
        }
        answerAndSettle(c.answer);
        EXPECT_FALSE(preparing());
        EXPECT_FALSE(warning().has_value());
        EXPECT_FALSE(notice().has_value());
        EXPECT_EQ(jobs->count(), 0u);
    }
    EXPECT_EQ(chooser->titles().size(), cases.size());
}

TEST_F(AppModelFiles,
       TheChooserIsNotShownWhileOpenOrWhileAPreparationRunsNorWithoutAnActiveSendableWorkspace) {
    makeIdleModel();
    on([&] { files().chooseAndSendFiles(); });
    EXPECT_TRUE(chooser->titles().empty()); // nothing published yet

    auto recovering = activeWorkspace();
    recovering.status = DesktopWorkspaceStatus::recovering;
    publishSendable(recovering);
    on([&] { files().chooseAndSendFiles(); });
    EXPECT_TRUE(chooser->titles().empty());

    publishSendable();
    on([&] {
        auto features = model->featureSnapshot();
        features.files.phase = Phase::progress;
        Access::setFeatures(*model, features);
        files().chooseAndSendFiles();
    });
    EXPECT_TRUE(chooser->titles().empty());

    publishSendable();
    on([&] {
        auto features = model->featureSnapshot();
        features.files.phase = Phase::failed;
        Access::setFeatures(*model, features);
        files().chooseAndSendFiles();
        files().chooseAndSendFiles(); // open already
    });
    EXPECT_EQ(chooser->titles().size(), 1u);
    answerAndSettle(makeFiles(folder.path() / "sources", 1));
    ASSERT_TRUE(preparing());
    on([&] { files().chooseAndSendFiles(); });
    EXPECT_EQ(chooser->titles().size(), 1u);
}

TEST_F(AppModelFiles, AResultArrivingAfterTheWorkspaceChangedChangesNothing) {
    makeIdleModel();
    publishSendable();
    on([&] { files().chooseAndSendFiles(); });
    answerAndSettle(makeFiles(folder.path() / "sources", 1));
    ASSERT_TRUE(preparing());
    on([&] { Access::updateWorkspacePresentation(*model, activeWorkspace("session-2")); });
    EXPECT_FALSE(preparing());
    EXPECT_FALSE(on([&] { return Access::isPreparing(*model); }));
    EXPECT_FALSE(on([&] { return model->fileTransferBlocksStorageChange(); }));
    finishPreparation();
    EXPECT_FALSE(preparing());
    EXPECT_FALSE(warning().has_value());
    EXPECT_FALSE(notice().has_value()); // the cancel came from the change, and the result is stale
}

// ---- The receive folder ----

TEST_F(AppModelFiles, ChoosingTheDefaultFolderStoresNoneAndNoFolderChangesDuringATransfer) {
    makeIdleModel();
    const auto custom = folder.path() / "elsewhere";
    const auto defaultRoot = on([&] { return model->defaultFileReceiveRoot(); });
    EXPECT_EQ(defaultRoot, folder.path() / "Downloads" / "Zorvalis");

    on([&] { model->setFileReceiveFolder(custom / "." / ""); });
    EXPECT_EQ(store->load().fileReceiveFolder, custom.string());
    EXPECT_EQ(on([&] { return model->fileReceiveRoot(); }), custom);

    on([&] { model->setFileReceiveFolder(defaultRoot / ""); });
    EXPECT_EQ(store->load().fileReceiveFolder, std::nullopt);
    on([&] { model->setFileReceiveFolder(custom); });
    on([&] { model->setFileReceiveFolder(std::nullopt); });
    EXPECT_EQ(store->load().fileReceiveFolder, std::nullopt);

    on([&] {
        auto features = model->featureSnapshot();
        features.files.phase = Phase::progress;
        Access::setFeatures(*model, features);
        EXPECT_TRUE(model->fileTransferBlocksStorageChange());
        model->setFileReceiveFolder(custom);
        EXPECT_FALSE(model->appPreferences().fileReceiveFolder.has_value());
    });
    EXPECT_EQ(store->load().fileReceiveFolder, std::nullopt);
}

TEST_F(AppModelFiles, OpeningTheReceiveFolderCreatesOnlyTheDefaultOne) {
    makeIdleModel();
    const auto defaultRoot = folder.path() / "Downloads" / "Zorvalis";
    ASSERT_FALSE(fs::exists(defaultRoot));
    EXPECT_TRUE(on([&] { return model->openFileReceiveFolder(); }));
    EXPECT_TRUE(fs::is_directory(defaultRoot));

    const auto custom = folder.path() / "deleted-folder";
    fs::create_directories(custom);
    on([&] { model->setFileReceiveFolder(custom); });
    fs::remove(custom);
    EXPECT_FALSE(on([&] { return model->openFileReceiveFolder(); }));
    EXPECT_FALSE(fs::exists(custom));

    std::lock_guard guard(calls->mutex);
    EXPECT_EQ(calls->folders, std::vector<fs::path>{defaultRoot});
}

// The opener fails after it started (xdg-open ended with an error), told from its own
// thread: the caller that asked to hear of it hears it on the executor, else the
// notice names the folder; a success changes nothing.
TEST_F(AppModelFiles, AFileManagerThatFailsAfterItsStartIsReportedOnTheExecutor) {
    makeIdleModel();
    const auto root = folder.path() / "Downloads" / "Zorvalis";
    EXPECT_TRUE(on([&] { return model->openFileReceiveFolder(); }));
    std::thread([answer = calls->lastAnswer()] { answer(true); }).join();
    std::thread([answer = calls->lastAnswer()] { answer(false); }).join();
    ASSERT_TRUE(eventually([&] {
        executor->runUntilIdle();
        return notice().has_value();
    }));
    EXPECT_EQ(notice(), Strings::fileManagerUnavailable() + " " + root.string());

    on([&] { model->setNotice(std::nullopt); });
    auto told = std::make_shared<std::atomic<int>>(0);
    EXPECT_TRUE(on([&] {
        return model->openFileReceiveFolder([this, told] {
            EXPECT_TRUE(model->executor()->isCurrent());
            ++*told;
        });
    }));
    std::thread([answer = calls->lastAnswer()] { answer(false); }).join();
    ASSERT_TRUE(eventually([&] {
        executor->runUntilIdle();
        return told->load() == 1;
    }));
    EXPECT_FALSE(notice().has_value()) << "the caller says so itself";
}

TEST_F(AppModelFiles, RevealSelectsTheFilesStillThereAndOnlyForTheListShown) {
    makeIdleModel();
    const auto saved = makeFiles(folder.path() / "Downloads" / "Zorvalis", 3);
    std::vector<ReceivedFile> received;
    for (const auto& file : saved) {
        received.emplace_back(file, static_cast<std::int64_t>(fs::file_size(file)));
    }
    on([&] {
        auto features = model->featureSnapshot();
        features.files.phase = Phase::completed;
        features.files.operationID = "files-1";
        features.files.kind = FileMessageKind::receivedAndVerified(received);
        Access::setFeatures(*model, features);
    });

    auto changed = received;
    changed[1] = ReceivedFile(saved[1], received[1].byteLength() + 1);
    on([&] {
        files().revealReceivedFiles("files-1", changed);
        files().revealReceivedFiles("files-2", received);
        files().revealReceivedFiles("files-1", {received[0], received[1]});
    });
    {
        std::lock_guard guard(calls->mutex);
        EXPECT_TRUE(calls->reveals.empty());
    }
    EXPECT_FALSE(notice().has_value());

    fs::remove(saved[0]);
    fs::remove(saved[2]);
    on([&] { files().revealReceivedFiles("files-1", received); });
    EXPECT_EQ(notice(), Strings::fileSavedFilesMoved());
    std::lock_guard guard(calls->mutex);
    ASSERT_EQ(calls->reveals.size(), 1u);
    EXPECT_EQ(calls->reveals[0], std::vector<fs::path>{saved[1]});
}

// Files received while the window is hidden are told in the tray until the window
// has shown them; a later receive is news again.
TEST_F(AppModelFiles, FilesReceivedWhileHiddenAreToldInTheTrayUntilTheWindowShowsThem) {
    makeIdleModel();
    const auto saved = makeFiles(folder.path() / "Downloads" / "Zorvalis", 2);
    std::vector<ReceivedFile> received;
    std::int64_t total = 0;
    for (const auto& file : saved) {
        received.emplace_back(file, static_cast<std::int64_t>(fs::file_size(file)));
        total += received.back().byteLength();
    }
    const auto receive = [&](const std::string& operation) {
        auto features = model->featureSnapshot();
        features.files.phase = Phase::completed;
        features.files.operationID = operation;
        features.files.kind = FileMessageKind::receivedAndVerified(received);
        Access::setFeatures(*model, features);
    };
    on([&] {
        model->setMainWindowVisible(false);
        receive("files-1");
        const auto told = model->backgroundPresentation().receivedFiles;
        ASSERT_TRUE(told);
        EXPECT_EQ(told->count, 2);
        EXPECT_EQ(told->totalBytes, total);
        EXPECT_TRUE(told->folder.ends_with("Downloads/Zorvalis")) << told->folder;

        model->setMainWindowVisible(true);
        EXPECT_FALSE(model->backgroundPresentation().receivedFiles);
        model->setMainWindowVisible(false);
        EXPECT_FALSE(model->backgroundPresentation().receivedFiles); // seen

        receive("files-2");
        EXPECT_TRUE(model->backgroundPresentation().receivedFiles);
        // Received while the window shows them: seen once it hides.
        model->setMainWindowVisible(true);
        receive("files-3");
        model->setMainWindowVisible(false);
        EXPECT_FALSE(model->backgroundPresentation().receivedFiles);
    });
}

TEST(AppModelWriteProbe, AFolderIsWritableOnlyWhenAProbeCanBeMadeAndNothingStaysBehind) {
    TemporaryFolder folder;
    EXPECT_TRUE(AppModel::canWriteFolder(folder.path()));
    EXPECT_TRUE(fs::is_empty(folder.path()));
    EXPECT_FALSE(AppModel::canWriteFolder(folder.path() / "missing"));
    std::ofstream(folder.path() / "a-file") << "x";
    EXPECT_FALSE(AppModel::canWriteFolder(folder.path() / "a-file"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(AppModelDownloadFolder, HomeIsReplacedOnlyAsAWholeFirstComponent) {
    TemporaryFolder folder;
    ScopedEnvironment environment;
    environment.set("HOME", "/home/ann");
    environment.set("XDG_CONFIG_HOME", folder.path().c_str());
    struct Case {
        const char* line;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"", "/home/ann/Fetched"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/ann"},
        {"XDG_DOWNLOAD_DIR=\"/srv/in\"", "/srv/in"},
        // Not a component of home: left as it is, which is no absolute path, so the default holds.
        {"XDG_DOWNLOAD_DIR=\"$HOMEDIR/in\"", "/home/ann/Downloads"},
        {"", "/home/ann/Downloads"},
    };
    for (const Case& c : cases) {
        std::ofstream(folder.path() / "user-dirs.dirs", std::ios::trunc) << c.line << "\n";
        EXPECT_EQ(standardDownloadFolder(), c.expected) << c.line;
    }
}

// The cache and receive folders of earlier builds move once to the product's folder
// name, never over an existing folder and never away from a chosen receive folder.
TEST(AppModelFormerFolders, MoveOnceOnlyWhereNothingWouldBeOverwritten) {
    struct Case {
        const char* name;
        bool formerCache;
        bool currentCache;
        bool formerReceive;
        bool currentReceive;
        std::optional<std::string> chosen; // relative to the download folder
        bool cacheMoved;
        bool receiveMoved;
    };
    const std::vector<Case> cases = {
        {"nothing there", false, false, false, false, std::nullopt, false, false},
        {"both former", true, false, true, false, std::nullopt, true, true},
        {"both taken", true, true, true, true, std::nullopt, false, false},
        {"chosen elsewhere", false, false, true, false, std::string("Elsewhere"), false, true},
        {"chosen is the former", false, false, true, false, std::string("Zorvalis"), false, false},
        {"chosen inside the former", false, false, true, false, std::string("Zorvalis/in"), false, false},
        {"chosen beside, same prefix", false, false, true, false, std::string("Zorvalis2"), false, true},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        ScopedEnvironment environment;
        const auto home = folder.path() / "home";
        const auto cache = folder.path() / "cache";
        const auto downloads = home / "Downloads";
        environment.set("HOME", home.c_str());
        environment.set("XDG_CACHE_HOME", cache.c_str());
        environment.set("XDG_CONFIG_HOME", (folder.path() / "config").c_str());
        const auto make = [](const fs::path& path, bool present, const char* marker) {
            if (present) {
                fs::create_directories(path);
                std::ofstream(path / marker) << marker;
            }
        };
        make(cache / "Zorvalis", c.formerCache, "former");
        make(cache / "Quandrel", c.currentCache, "current");
        make(downloads / "Zorvalis", c.formerReceive, "former");
        make(downloads / "Quandrel", c.currentReceive, "current");
        const auto chosen = c.chosen ? std::optional<std::string>((downloads / *c.chosen).string()) : std::nullopt;

        const auto moved = adoptFormerProductFolders(chosen);

        const auto check = [&](const fs::path& base, bool former, bool current, bool expectMoved) {
            if (expectMoved) {
                EXPECT_FALSE(fs::exists(base / "Zorvalis")) << c.name;
                EXPECT_TRUE(fs::exists(base / "Quandrel" / "former")) << c.name;
                EXPECT_NE(std::find(moved.begin(), moved.end(), base / "Quandrel"), moved.end()) << c.name;
            } else {
                EXPECT_EQ(fs::exists(base / "Zorvalis" / "former"), former) << c.name;
                EXPECT_EQ(fs::exists(base / "Quandrel" / "current"), current) << c.name;
                EXPECT_FALSE(fs::exists(base / "Quandrel" / "former")) << c.name;
            }
        };
        check(cache, c.formerCache, c.currentCache, c.cacheMoved);
        check(downloads, c.formerReceive, c.currentReceive, c.receiveMoved);
        EXPECT_TRUE(adoptFormerProductFolders(chosen).empty()) << c.name << ": once only";
    }
}

// A file or a link where the former folder was is no folder to move.
TEST(AppModelFormerFolders, AFileOrALinkIsNotMoved) {
    TemporaryFolder folder;
    ScopedEnvironment environment;
    const auto cache = folder.path() / "cache";
    environment.set("HOME", (folder.path() / "home").c_str());
    environment.set("XDG_CACHE_HOME", cache.c_str());
    environment.set("XDG_CONFIG_HOME", (folder.path() / "config").c_str());
    fs::create_directories(cache);
    fs::create_directories(folder.path() / "home" / "Downloads");
    std::ofstream(cache / "Zorvalis") << "a file";
    fs::create_directory_symlink(folder.path(), folder.path() / "home" / "Downloads" / "Zorvalis");
    EXPECT_TRUE(adoptFormerProductFolders(std::nullopt).empty());
    EXPECT_TRUE(fs::is_regular_file(cache / "Zorvalis"));
    EXPECT_TRUE(fs::is_symlink(folder.path() / "home" / "Downloads" / "Zorvalis"));
    EXPECT_FALSE(fs::exists(cache / "Quandrel"));
}

} // namespace
} // namespace app_model_files_tests
} // namespace quandrel::testing
