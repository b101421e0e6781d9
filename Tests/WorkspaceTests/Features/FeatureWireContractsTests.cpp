#include "WorkspaceTests/FeatureWireTestSupport.hpp"

#include "Workspace/Features/FeatureWireContracts+Clipboard.hpp"
#include "Workspace/Features/FeatureWireContracts+Control.hpp"
#include "Workspace/Features/FeatureWireContracts+Files.hpp"

#include <gtest/gtest.h>

namespace feature_wire_contracts_tests {
namespace {

using namespace quandrel;
using quandrel::testing::activeWorkspace;
using quandrel::testing::ownerFor;

namespace {

const auto refusal =
    WorkspaceWireError::stale("An exact active Workspace and operation are required.");

template <class Make> void expectRefused(Make make, const std::string& why) {
    try {
        make();
        ADD_FAILURE() << why << ": an owner was made";
    } catch (const WorkspaceWireError& error) {
        EXPECT_EQ(error, refusal) << why;
    }
}

} // namespace

TEST(OperationOwner, CopiesTheActiveWorkspaceIdentifiersUnchanged) {
    auto workspace = activeWorkspace();
    workspace.requestID = " request-1 "; // never trimmed or re-checked
    const OperationOwner owner(workspace, "control-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    EXPECT_EQ(owner.requestID(), " request-1 ");
    EXPECT_EQ(owner.hostDeviceID(), "mac-host");
    EXPECT_EQ(owner.clientDeviceID(), "phone-client");
    EXPECT_EQ(owner.sessionID(), "workspace-1");
    EXPECT_EQ(owner.connectionInstanceID(), "connection-1");
    EXPECT_EQ(owner.operationID(), "control-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
}

TEST(OperationOwner, RefusesAnyWorkspaceThatIsNotExactlyActiveWithOneText) {
    for (const auto status : DesktopWorkspaceStatuses::allCases) {
        if (status == DesktopWorkspaceStatus::active) {
            continue;
        }
        auto workspace = activeWorkspace(); // every identifier present
        workspace.status = status;
        expectRefused([&] { return OperationOwner(workspace, "op-1"); },
                      std::string(toString(status)));
    }
    using Field = std::optional<std::string> DesktopWorkspaceSnapshot::*;
    const std::pair<Field, const char*> identifiers[] = {
        {&DesktopWorkspaceSnapshot::requestID, "requestID"},
        {&DesktopWorkspaceSnapshot::hostDeviceID, "hostDeviceID"},
        {&DesktopWorkspaceSnapshot::clientDeviceID, "clientDeviceID"},
        {&DesktopWorkspaceSnapshot::sessionID, "sessionID"},
        {&DesktopWorkspaceSnapshot::connectionInstanceID, "connectionInstanceID"},
    };
    for (const auto& [field, name] : identifiers) {
        auto workspace = activeWorkspace();
        workspace.*field = std::nullopt;
        expectRefused([&] { return OperationOwner(workspace, "op-1"); }, name);
    }
}

TEST(OperationOwner, OperationIdentifierRule) {
    const std::string longest(128, 'a');
    const std::pair<std::string, bool> cases[] = {
        {longest, true},
        {longest + "b", false},
        {"aZ09-_", true},
        {"file-8c1d2e3f-0000-4000-8000-00000000abcd", true},
        {"", false},
        {":", false},
        {".", false},
        {" ", false},
        {"op:1", false},
        {"\xC3\xA9", false}, // "é"
        {std::string("op\0", 3), false},
    };
    for (const auto& [id, valid] : cases) {
        EXPECT_EQ(OperationOwner::validOperationID(id), valid) << id;
        if (valid) {
            EXPECT_EQ(OperationOwner(activeWorkspace(), id).operationID(), id);
        } else {
            expectRefused([&, &id = id] { return OperationOwner(activeWorkspace(), id); }, id);
        }
    }
}

TEST(OperationOwner, EqualityCoversTheConnectionInstance) {
    EXPECT_EQ(ownerFor("op-1"), ownerFor("op-1"));
    EXPECT_FALSE(ownerFor("op-1") == ownerFor("op-2"));
    auto moved = activeWorkspace();
    moved.connectionInstanceID = "connection-2";
    EXPECT_FALSE(OperationOwner(moved, "op-1") == ownerFor("op-1"));
}

TEST(OperationOwner, IsOwnerInSaysWhatMakingAnOwnerAndComparingSays) {
    const auto owner = ownerFor("op-1");
    using Field = std::optional<std::string> DesktopWorkspaceSnapshot::*;
    const Field fields[] = {
        &DesktopWorkspaceSnapshot::requestID, &DesktopWorkspaceSnapshot::hostDeviceID,
        &DesktopWorkspaceSnapshot::clientDeviceID, &DesktopWorkspaceSnapshot::sessionID,
        &DesktopWorkspaceSnapshot::connectionInstanceID};
    std::vector<DesktopWorkspaceSnapshot> workspaces{activeWorkspace()};
    for (const auto status : DesktopWorkspaceStatuses::allCases) {
        workspaces.push_back(activeWorkspace());
        workspaces.back().status = status;
    }
    for (const auto field : fields) {
        for (const std::optional<std::string>& value :
             {std::optional<std::string>(), std::optional<std::string>(""),
              std::optional<std::string>("other")}) {
            workspaces.push_back(activeWorkspace());
            workspaces.back().*field = value;
        }
    }
    for (const auto& workspace : workspaces) {
        bool made = false;
        try {
            made = OperationOwner(workspace, owner.operationID()) == owner;
        } catch (const WorkspaceWireError&) {
        }
        EXPECT_EQ(owner.isOwnerIn(workspace), made) << toString(workspace.status);
    }
    EXPECT_TRUE(owner.isOwnerIn(activeWorkspace()));
}

TEST(FeatureWireContract, FactoriesWriteTheEnvelopeOfTheOwner) {
    const auto owner = ownerFor("op-7");
    const std::pair<platform::Json, std::string_view> built[] = {
        {ClipboardOfferFrame(owner, "mac-host", "hi").toJson(), "workspace.clipboard.offer"},
        {ClipboardDecisionFrame(owner, true, "ok", std::nullopt).toJson(),
         "workspace.clipboard.decision"},
        {ClipboardStateFrame(owner, "applied", "ok", std::nullopt).toJson(),
         "workspace.clipboard.state"},
        {FileOfferFrame(owner, "mac-host", {FileTransferItem{"a", 1, {}, std::string(64, 'a'), {}}})
             .toJson(),
         "workspace.file.offer"},
        {FileDecisionFrame(owner, false, "no", std::nullopt).toJson(), "workspace.file.decision"},
        {FileChunkFrame(owner, 0, 0, 0, 1, {}).toJson(), "workspace.file.chunk"},
        {FileProgressFrame(owner, 1, 2).toJson(), "workspace.file.progress"},
        {FileChecksumFrame(owner, "m", true, 1, "ok").toJson(), "workspace.file.checksum"},
        {FileCompleteFrame(owner, "m", 1, 1, {"a"}, "ok").toJson(), "workspace.file.complete"},
        {FileCancelFrame(owner, "user_cancel").toJson(), "workspace.file.cancel"},
        {ControlRequestFrame(owner, "screen-1", "phone-client").toJson(),
         "workspace.control.request"},
        {ControlStateFrame(owner, "screen-1", "active", "ok", std::nullopt).toJson(),
         "workspace.control.state"},
        {ControlInputFrame(owner, "screen-1", 1, "began", 0.5, 0.5, 10).toJson(),
         "workspace.control.input"},
        {ControlStopFrame(owner, "screen-1", "mac-host", "user_stop").toJson(),
         "workspace.control.stop"},
    };
    for (const auto& [json, type] : built) {
        EXPECT_EQ(json.at("type"), type);
        EXPECT_EQ(json.at("protocol_version"), "0.1") << type;
        EXPECT_EQ(json.at("request_id"), "request-1") << type;
        EXPECT_EQ(json.at("host_device_id"), "mac-host") << type;
        EXPECT_EQ(json.at("client_device_id"), "phone-client") << type;
        EXPECT_EQ(json.at("session_id"), "workspace-1") << type;
        EXPECT_EQ(json.at("connection_instance_id"), "connection-1") << type;
        EXPECT_EQ(json.at("operation_id"), "op-7") << type;
    }
}

TEST(FeatureWireContract, TypeStringsOfOtherFeaturesAreTheirOwnConstants) {
    namespace C = FeatureWireContract;
    EXPECT_EQ(C::clipboardImageProgressType, "workspace.clipboard.image.progress");
    EXPECT_EQ(C::clipboardPullResponseType, "workspace.clipboard.pull.response");
    EXPECT_EQ(C::signaturePadRegionRequestType, "workspace.signature.pad.region.request");
    EXPECT_EQ(C::supportIncidentPendingType, "support.incident.pending");
}

TEST(FeatureWireContract, SupportedControlInputKindsAreExact) {
    for (const char* kind : {"input.pointer", "pointer", "touch", "touch_pencil"}) {
        EXPECT_TRUE(FeatureWireContract::isSupportedControlInputKind(kind)) << kind;
    }
    for (const char* kind : {"Pointer", "touch ", "", "pencil", "input.touch"}) {
        EXPECT_FALSE(FeatureWireContract::isSupportedControlInputKind(kind)) << kind;
    }
}

TEST(FeatureWireContract, ReceivedFramesIgnoreUnknownMembersButNeedEveryOwnerMember) {
    auto json = ClipboardDecisionFrame(ownerFor(), true, "ok", std::nullopt).toJson();
    json["future_member"] = 1;
    EXPECT_EQ(ClipboardDecisionFrame::fromJson(json),
              ClipboardDecisionFrame(ownerFor(), true, "ok", std::nullopt));
    json.erase("session_id");
    EXPECT_THROW(ClipboardDecisionFrame::fromJson(json), platform::JsonReadError);
}

} // namespace
} // namespace feature_wire_contracts_tests
