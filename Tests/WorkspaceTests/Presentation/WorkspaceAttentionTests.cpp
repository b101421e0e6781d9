#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "Workspace/Features/ClipboardSnapshot.hpp"
#include "Workspace/Features/FeatureRuntime.hpp"
#include "Workspace/Features/FileSnapshot.hpp"
#include "Workspace/Presentation/WorkspaceAttention.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace workspace_attention_tests {
namespace {

using Role = DesktopWorkspaceRole;
using Control = ControlPhase;
using File = FilePhase;
using Clipboard = ClipboardPhase;
using Camera = CameraPhase;
using A = WorkspaceAttention;

TEST(WorkspaceAttention, PendingInPriorityOrderAndTopmostIsTheFirst) {
    struct Case {
        const char* name;
        WorkspaceAttentionResolver::Input input;
        std::vector<A> pending;
    };
    const Case cases[] = {
        {"all four", {Role::host, Control::awaitingDecision, File::offered, Clipboard::offered, Camera::requested},
         {A::controlRequest, A::cameraRequest, A::incomingFiles, A::incomingClipboard}},
        {"camera beats files and clipboard",
         {Role::client, Control::unavailable, File::offered, Clipboard::offered, Camera::requested},
         {A::cameraRequest, A::incomingFiles, A::incomingClipboard}},
        {"control asked of a client", {Role::client, Control::awaitingDecision, File::idle, Clipboard::idle, Camera::idle},
         {}},
        {"files without a role", {Role::none, Control::unavailable, File::offered, Clipboard::idle, Camera::idle},
         {A::incomingFiles}},
        {"own camera request waiting on the host",
         {Role::client, Control::available, File::idle, Clipboard::idle, Camera::requested}, {A::cameraRequest}},
        {"neighbouring phases", {Role::host, Control::pendingApproval, File::sent, Clipboard::sent, Camera::starting},
         {}},
        {"accepted files", {Role::host, Control::active, File::accepted, Clipboard::accepted, Camera::active}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkspaceAttentionResolver::pending(c.input), c.pending);
        const std::optional<A> top = WorkspaceAttentionResolver::topmost(c.input);
        if (c.pending.empty()) {
            EXPECT_FALSE(top.has_value());
        } else {
            EXPECT_EQ(top, c.pending.front());
        }
    }
}

TEST(WorkspaceAttention, WordsRoundTripAndOnlyExactWordsParse) {
    for (A attention : WorkspaceAttentions::allCases) {
        EXPECT_EQ(parseWorkspaceAttention(toString(attention)), attention);
    }
    EXPECT_EQ(toString(A::incomingClipboard), "incomingClipboard");
    for (std::string_view bad : {"", "ControlRequest", "controlRequest ", "camera"}) {
        EXPECT_FALSE(parseWorkspaceAttention(bad).has_value()) << bad;
    }
}

} // namespace
} // namespace workspace_attention_tests
} // namespace quandrel
