// The receive folder: where it is, opening it, choosing it, and whether a file
// transfer holds it (a running preparation or a transfer under way).

#include "App/Model/AppModel.hpp"

#include "App/Text/Strings.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quandrel {

namespace {


bool isInTransfer(FilePhase phase) {
    return phase == FilePhase::sent || phase == FilePhase::offered || phase == FilePhase::accepted ||
           phase == FilePhase::progress || phase == FilePhase::checksum;
}

// The path as the settings compare and store it: lexically normal, with no
// trailing separator.
std::string standardizedPath(const std::filesystem::path& url) {
    auto text = url.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

} // namespace

std::filesystem::path AppModel::defaultFileReceiveRoot() const {
    return environment_.defaultFileReceiveRoot();
}

bool AppModel::fileReceiveFolderExists() const {
    std::error_code error;
    return std::filesystem::is_directory(fileReceiveRoot(), error);
}

bool AppModel::fileTransferBlocksStorageChange() const {
    return filePreparationTask_ != nullptr || isInTransfer(on(featureSnapshot_).files.phase);
}

AppEnvironment::ShownCallback AppModel::whenNotShown(std::filesystem::path folder,
                                                                         std::function<void()> failed) {
    return [weak = weakSelf(), executor = environment_.executor, folder = std::move(folder),
            failed = std::move(failed)](bool shown) {
        if (shown) {
            return;
        }
        hop(weak, executor, [folder, failed](AppModel& model) {
            if (failed) {
                failed();
            } else {
                model.publish(model.notice_, Strings::fileManagerUnavailable() + " " + folder.string());
            }
        });
    };
}

bool AppModel::openFileReceiveFolder(std::function<void()> failed) {
    checkExecutor();
    if (!appPreferences_.fileReceiveFolder) {
        std::error_code ignored;
        std::filesystem::create_directories(fileReceiveRoot(), ignored);
    }
    if (!fileReceiveFolderExists()) {
        return false;
    }
    const auto root = fileReceiveRoot();
    return environment_.showFolder(root, whenNotShown(root, std::move(failed)));
}

void AppModel::setFileReceiveFolder(const std::optional<std::filesystem::path>& url) {
    if (fileTransferBlocksStorageChange()) {
        return;
    }
    std::optional<std::string> value;
    if (url) {
        auto path = standardizedPath(*url);
        if (path != standardizedPath(defaultFileReceiveRoot())) {
            value = std::move(path);
        }
    }
    auto copy = appPreferences_;
    copy.fileReceiveFolder = std::move(value);
    publish(appPreferences_, copy);
    preferencesStore_->save(copy);
}

bool AppModel::canWriteFolder(const std::filesystem::path& folder) {
    std::filesystem::path probe;
    try {
        probe = folder / (".zorvalis-write-check-" + platform::Uuid::random().uppercaseString());
    } catch (const std::exception&) {
        return false; // no random source: no probe name
    }
    const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    ::unlink(probe.c_str());
    return true;
}

} // namespace quandrel
