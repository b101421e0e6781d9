#pragma once

// A support report view model on a manual executor, with a real bundle builder in
// temporary folders, a contribution provider the test answers, pool jobs the test
// runs on a thread of its own and a support client double.

#include "Platform/Dispatch/SerialExecutor.hpp"
#include "App/Support/SupportReportViewModel.hpp"
#include "WorkspaceTests/Support/SupportBundleTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

namespace quandrel::testing {

// What the client double does on one call.
using ClientBehaviour = std::function<BetaSupportIssueResult(
    const BetaSupportIssueClient::ProgressHandler& progress, const std::function<void()>& creating,
    const platform::TaskCancellation& cancellation)>;

struct ClientDouble {
    std::mutex mutex;
    std::vector<SupportReportDraft> drafts;
    std::vector<std::vector<std::filesystem::path>> screenshots;
    ClientBehaviour behaviour;
    bool pending = false;

    SupportReportViewModel::SubmissionClient client() {
        SupportReportViewModel::SubmissionClient c;
        c.createIssue = [this](const SupportReportDraft& draft, const std::filesystem::path&,
                               const std::vector<std::filesystem::path>& shots,
                               const std::vector<SupportReportSourceDescriptor>&,
                               const BetaSupportIssueClient::ProgressHandler& progress,
                               const std::function<void()>& creating,
                               const platform::TaskCancellation& cancellation) {
            ClientBehaviour run;
            {
                std::lock_guard guard(mutex);
                drafts.push_back(draft);
                screenshots.push_back(shots);
                run = behaviour;
            }
            return run(progress, creating, cancellation);
        };
        c.hasPendingSubmission = [this](const std::string&) {
            std::lock_guard guard(mutex);
            return pending;
        };
        return c;
    }
};

inline ClientBehaviour answering(std::string reference, bool linked, std::int64_t total = 1) {
    return [reference, linked, total](const auto& progress, const auto& creating, const auto&) {
        for (std::int64_t n = 0; n <= total; ++n) {
            progress(n, total);
        }
        creating();
        return BetaSupportIssueResult{reference, "received", linked, std::nullopt};
    };
}

class SupportReportViewModelFixture : public ::testing::Test {
protected:
    using Model = SupportReportViewModel;

    struct Options {
        std::string trigger = "manual";
        std::string category = "Other";
        std::string summary = "The shared screen froze.";
        std::optional<DesktopWorkspaceSnapshot> workspace;
        bool provider = true;
        bool useClientDouble = true;
    };

    std::shared_ptr<Model> make(std::string trigger = "manual", std::string category = "Other",
                                std::optional<DesktopWorkspaceSnapshot> workspace = std::nullopt,
                                std::string summary = "The shared screen froze.",
                                bool useClientDouble = true) {
        Options options;
        options.trigger = std::move(trigger);
        options.category = std::move(category);
        options.workspace = std::move(workspace);
        options.summary = std::move(summary);
        options.useClientDouble = useClientDouble;
        return make(options);
    }
    std::shared_ptr<Model> make(const Options& options) {
        SupportReportLaunchContext context;
        context.trigger = options.trigger;
        context.category = options.category;
        context.suggestedSummary = options.summary;
        Model::Environment environment;
        environment.executor = executor;
        environment.dispatchGlobal = [this](platform::QualityOfService, platform::DispatchWork work) {
            std::lock_guard guard(poolMutex);
            poolJobs.push_back(std::move(work));
        };
        if (options.useClientDouble) {
            environment.client = clientDouble.client();
        } else if (realClient) {
            environment.client = *realClient;
        }
        environment.outputRoot = output;
        environment.unsentRoot = unsent;
        environment.sessionHistory = history;
        environment.capture = [this] { return capture; };
        environment.screenshotFolder = screenshotFolder;
        environment.now = [] { return supportTime(1'741'944'600); };
        Model::MobileContributionProvider provider;
        if (options.provider) {
            provider = [this](std::string reportID, Model::ContributionCompletion completion) {
                askedReportIDs.push_back(std::move(reportID));
                pendingCompletion = std::move(completion);
            };
        }
        auto currentProvider = [this]() -> std::optional<DesktopWorkspaceSnapshot> {
            if (currentWorkspaces.empty()) {
                return std::nullopt;
            }
            auto next = currentWorkspaces.front();
            if (currentWorkspaces.size() > 1) {
                currentWorkspaces.pop_front();
            }
            return next;
        };
        auto model = std::make_shared<Model>(context, options.workspace, log, std::move(provider),
                                             std::move(currentProvider), std::move(environment));
        model->setWillChange([this] { ++changes; });
        return model;
    }

    // The provider's answer, given from another thread, then the model's jobs.
    void answer(std::optional<SupportReportContribution> contribution) {
        ASSERT_TRUE(pendingCompletion) << "nobody asked for a contribution";
        auto completion = std::move(pendingCompletion);
        pendingCompletion = nullptr;
        std::thread([&] { completion(std::move(contribution)); }).join();
        executor->runUntilIdle();
    }

    // Pool jobs run on a thread of their own, then the model's jobs, until quiet.
    void settle() {
        for (;;) {
            std::deque<platform::DispatchWork> jobs;
            {
                std::lock_guard guard(poolMutex);
                jobs.swap(poolJobs);
            }
            for (auto& job : jobs) {
                std::thread(job).join();
            }
            const auto ran = executor->runUntilIdle();
            if (jobs.empty() && ran == 0) {
                return;
            }
        }
    }
    // Preparation with no peer to ask: the provider answers none.
    void review(Model& model) {
        model.prepareReview();
        executor->runUntilIdle();
        if (pendingCompletion) {
            answer(std::nullopt);
        }
    }

    // A file of `size` bytes that begins as a picture of the format its name says.
    std::filesystem::path writeFile(const std::string& name, std::size_t size) const {
        const auto path = temp.path() / "chosen" / name;
        std::filesystem::create_directories(path.parent_path());
        std::string bytes(size, 'x');
        std::string extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::string signature = extension == ".png" ? std::string("\x89PNG\r\n\x1a\n", 8)
                                      : extension == ".jpg" || extension == ".jpeg" ? std::string("\xff\xd8\xff", 3)
                                                                                      : std::string();
        bytes.replace(0, std::min(size, signature.size()), signature.substr(0, std::min(size, signature.size())));
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::vector<std::string> filesIn(const std::filesystem::path& folder) const {
        std::vector<std::string> names;
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    TemporaryFolder temp;
    std::filesystem::path output = temp.path() / "Pending";
    std::filesystem::path unsent = temp.path() / "Unsent";
    std::filesystem::path screenshotFolder = temp.path() / "runtime" / "Quandrel" / "Support" / "Screenshots";
    std::shared_ptr<platform::ManualSerialExecutor> executor =
        std::make_shared<platform::ManualSerialExecutor>();
    std::shared_ptr<DiagnosticLog> log =
        std::make_shared<DiagnosticLog>(temp.path() / "Logs" / "mac-unified.jsonl");
    std::shared_ptr<WorkspaceSessionHistory> history = std::make_shared<WorkspaceSessionHistory>();
    ClientDouble clientDouble;
    std::optional<Model::SubmissionClient> realClient;
    Model::WindowCapture capture;
    std::deque<std::optional<DesktopWorkspaceSnapshot>> currentWorkspaces;
    std::vector<std::string> askedReportIDs;
    Model::ContributionCompletion pendingCompletion;
    std::mutex poolMutex;
    std::deque<platform::DispatchWork> poolJobs;
    int changes = 0;
};

} // namespace quandrel::testing
