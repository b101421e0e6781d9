// The quit: the service's teardown off the executor, with no time-out (ending
// the process while a display or signature stream is still held is worse than
// a slow quit), and the clean-exit marker the next launch reads.

#include "App/Model/AppModel.hpp"

#include "App/Text/Strings.hpp"
#include "Workspace/Screen/Screen.hpp"

#include <exception>
#include <stdexcept>

namespace quandrel {

void AppModel::prepareForApplicationTermination(
    std::function<void(std::optional<std::string>)> completion) {
    checkExecutor();
    publish(applicationTerminationPending_, true);
    const std::string workspaceStatus =
        workspaceSnapshot_ ? std::string(toString(workspaceSnapshot_->status)) : std::string("unavailable");
    const std::string screenPhase =
        screenSnapshot_ ? std::string(toString(screenSnapshot_->phase)) : std::string("unavailable");
    auto service = workspaceService_;
    if (service) {
        recordAppRow("app", "termination", "started",
                     {{"workspace_status", workspaceStatus}, {"screen_phase", screenPhase}});
    }

    // Set on the executor when the teardown's result arrives there.
    const auto finished = std::make_shared<bool>(false);
    std::weak_ptr<AppModel> weak = weakSelf();
    const auto executor = environment_.executor;
    if (service) {
        // Cancels nothing: it only leaves a trace of a teardown that is taking long.
        executor->asyncAfter(terminationWatchdogSeconds, [weak, finished] {
            auto model = weak.lock();
            if (!model || *finished) {
                return;
            }
            model->recordAppRowWithLevel("termination", "teardown_still_running", "WARN",
                                         {{"reason_code", "teardown_slow"}}, nullptr);
        });
    }

    auto apply = [weak, finished, hadService = service != nullptr,
                  completion = std::move(completion)](std::exception_ptr failure) {
        *finished = true;
        std::optional<std::string> text;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                text = Strings::noticeTerminationCleanupFailed(error);
                if (auto model = weak.lock(); model && hadService) {
                    model->recordAppRowWithLevel("termination", "resource_release_failed", "ERROR",
                                                 {{"reason_code", "resource_teardown_failed"}}, &error);
                }
            }
        } else if (auto model = weak.lock(); model && hadService) {
            model->recordAppRow("app", "termination", "resources_released", {{"reason_code", "normal_quit"}});
        }
        if (auto model = weak.lock()) {
            model->publish(model->applicationTerminationPending_, false);
        }
        if (completion) {
            completion(std::move(text));
        }
    };
    environment_.dispatchGlobal(
        platform::QualityOfService::userInitiated, [service, executor, apply = std::move(apply)]() mutable {
            std::exception_ptr failure;
            if (service) {
                try {
                    service->prepareForApplicationTermination();
                } catch (const std::exception&) {
                    failure = std::current_exception();
                } catch (...) {
                    failure = std::make_exception_ptr(std::runtime_error("unknown termination failure"));
                }
            }
            // The model, which alone may end the service, ends it on its executor.
            service.reset();
            executor->async([apply = std::move(apply), failure] { apply(failure); });
        });
}

void AppModel::markCleanApplicationExit() {
    checkExecutor();
    const bool written = launchStateStore_->markCleanExit(environment_.now());
    const char* result = written ? "written" : "write_failed";
    const char* level = written ? "INFO" : "ERROR";
    recordAppRowWithLevel("clean_exit_marker", result, level, {{"reason_code", "normal_quit"}}, nullptr);
    recordAppRowWithLevel("clean_exit", result, level,
                          {{"reason_code", "normal_quit"}, {"result_code", result}}, nullptr);
}

} // namespace quandrel
