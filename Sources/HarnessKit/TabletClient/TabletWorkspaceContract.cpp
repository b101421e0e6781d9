#include "HarnessKit/TabletClient/TabletWorkspaceContract.hpp"

#include "Platform/Uuid/Uuid.hpp"

#include <algorithm>

namespace quandrel::TabletWorkspaceContract {

const std::vector<std::string>& screenOnlyClientCapabilities() {
    static const std::vector<std::string> words = {"workspace.client", "screen.viewer",
                                                   "screen.cursor_overlay.v1"};
    return words;
}

const std::vector<std::string>& clientCapabilities() {
    return screenOnlyClientCapabilities();
}

const std::vector<std::string>& touchOnlyClientCapabilities() {
    static const std::vector<std::string> words = {
        "workspace.client",         "screen.viewer", "signature.pad.client", "signature.pad.draft_replay.v1",
        "screen.cursor_overlay.v1", "input.touch"};
    return words;
}

const std::vector<std::string>& touchPencilClientCapabilities() {
    static const std::vector<std::string> words = [] {
        auto all = touchOnlyClientCapabilities();
        all.emplace_back("input.pencil");
        return all;
    }();
    return words;
}

const std::vector<std::string>& phoneFeatureClientCapabilities() {
    static const std::vector<std::string> words = {"workspace.client",
                                                   "screen.viewer",
                                                   "signature.pad.client",
                                                   "signature.pad.draft_replay.v1",
                                                   "screen.cursor_overlay.v1",
                                                   "input.touch",
                                                   "camera.video.source",
                                                   "camera.direct.source.v1",
                                                   "camera.source.phone.v1",
                                                   "clipboard.send",
                                                   "clipboard.receive",
                                                   "clipboard.image.send",
                                                   "clipboard.image.receive",
                                                   "clipboard.pull.request",
                                                   "clipboard.pull.serve",
                                                   "file.send",
                                                   "file.receive",
                                                   "file.transfer.1gib.v1",
                                                   "file.chunk.binary.v1"};
    return words;
}

const std::vector<std::string>& phoneDesktopFeatureClientCapabilities() {
    return phoneFeatureClientCapabilities();
}

const std::vector<std::string>& tabletFeatureClientCapabilities() {
    static const std::vector<std::string> words = {"workspace.client",
                                                   "screen.viewer",
                                                   "signature.pad.client",
                                                   "signature.pad.draft_replay.v1",
                                                   "screen.cursor_overlay.v1",
                                                   "input.touch",
                                                   "input.pencil",
                                                   "camera.video.source",
                                                   "camera.direct.source.v1",
                                                   "camera.source.tablet.v1",
                                                   "clipboard.send",
                                                   "clipboard.receive",
                                                   "clipboard.image.send",
                                                   "clipboard.image.receive",
                                                   "clipboard.pull.request",
                                                   "clipboard.pull.serve",
                                                   "file.send",
                                                   "file.receive",
                                                   "file.transfer.1gib.v1",
                                                   "file.chunk.binary.v1"};
    return words;
}

const std::set<std::string, std::less<>>& featureFrameTypes() {
    static const std::set<std::string, std::less<>> types = {"support.report.contribution.request",
                                                             "support.report.contribution",
                                                             "workspace.clipboard.offer",
                                                             "workspace.clipboard.decision",
                                                             "workspace.clipboard.state",
                                                             "workspace.clipboard.image.offer",
                                                             "workspace.clipboard.image.decision",
                                                             "workspace.clipboard.image.chunk",
                                                             "workspace.clipboard.image.progress",
                                                             "workspace.clipboard.image.state",
                                                             "workspace.clipboard.image.cancel",
                                                             "workspace.clipboard.pull.request",
                                                             "workspace.clipboard.pull.response",
                                                             "workspace.file.offer",
                                                             "workspace.file.decision",
                                                             "workspace.file.chunk",
                                                             "workspace.file.progress",
                                                             "workspace.file.checksum",
                                                             "workspace.file.complete",
                                                             "workspace.file.cancel"};
    return types;
}

std::string makeFeatureOperationID(std::string_view prefix) {
    return std::string(prefix) + "-" + platform::Uuid::random().lowercaseString();
}

std::string controlInputKind(const std::vector<std::string>& clientCapabilities) {
    const bool pencil = std::find(clientCapabilities.begin(), clientCapabilities.end(), "input.pencil") !=
                        clientCapabilities.end();
    return std::string(pencil ? touchPencilInputKind : touchInputKind);
}

} // namespace quandrel::TabletWorkspaceContract
