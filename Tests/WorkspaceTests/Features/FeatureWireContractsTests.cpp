#include "QuandrelMacUnifiedTests/FeatureWireTestSupport.hpp"

#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Clipboard.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Control.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Files.hpp"

#include <gtest/gtest.h>

namespace mac_unified_feature_wire_contracts_tests {
namespace {

using namespace quandrel;
using quandrel::testing::activeWorkspace;
using quandrel::testing::ownerFor;

namespace {

const auto refusal =
    MacUnifiedWorkspaceWireError::stale("An exact active Workspace and operation are required.");

template <class Make> void expectRefused(Make make, const std::string& why) {
    try {
        make();
        ADD_FAILURE() << why << ": an owner was made";
    } catch (const MacUnifiedWorkspaceWireError& error) {
        EXPECT_EQ(error, refusal) << why;
    }
}

} // namespace

TEST(MacUnifiedOperationOwner, CopiesTheActiveWorkspaceIdentifiersUnchanged) {
    auto workspace = activeWorkspace();
    workspace.requestID = " request-1 "; // never trimmed or re-checked
    const MacUnifiedOperationOwner owner(workspace, "control-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    EXPECT_EQ(owner.requestID(), " request-1 ");
    EXPECT_EQ(owner.hostDeviceID(), "mac-host");
    EXPECT_EQ(owner.clientDeviceID(), "phone-client");
    EXPECT_EQ(owner.sessionID(), "workspace-1");
    EXPECT_EQ(owner.connectionInstanceID(), "connection-1");
    EXPECT_EQ(owner.operationID(), "control-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
}

TEST(MacUnifiedOperationOwner, RefusesAnyWorkspaceThatIsNotExactlyActiveWithOneText) {
    for (const auto status : MacDesktopWorkspaceStatuses::allCases) {
        if (status == MacDesktopWorkspaceStatus::active) {
            continue;
        }
        auto workspace = activeWorkspace(); // every identifier present
        workspace.status = status;
        expectRefused([&] { return MacUnifiedOperationOwner(workspace, "op-1"); },
                      std::string(toString(status)));
    }
    using Field = std::optional<std::string> MacDesktopWorkspaceSnapshot::*;
    const std::pair<Field, const char*> identifiers[] = {
        {&MacDesktopWorkspaceSnapshot::requestID, "requestID"},
        {&MacDesktopWorkspaceSnapshot::hostDeviceID, "hostDeviceID"},
        {&MacDesktopWorkspaceSnapshot::clientDeviceID, "clientDeviceID"},
        {&MacDesktopWorkspaceSnapshot::sessionID, "sessionID"},
        {&MacDesktopWorkspaceSnapshot::connectionInstanceID, "connectionInstanceID"},
    };
    for (const auto& [field, name] : identifiers) {
        auto workspace = activeWorkspace();
        workspace.*field = std::nullopt;
        expectRefused([&] { return MacUnifiedOperationOwner(workspace, "op-1"); }, name);
    }
}

TEST(MacUnifiedOperationOwner, OperationIdentifierRule) {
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
        EXPECT_EQ(MacUnifiedOperationOwner::validOperationID(id), valid) << id;
        if (valid) {
            EXPECT_EQ(MacUnifiedOperationOwner(activeWorkspace(), id).operationID(), id);
        } else {
            expectRefused([&, &id = id] { return MacUnifiedOperationOwner(activeWorkspace(), id); }, id);
        }
    }
}

TEST(MacUnifiedOperationOwner, EqualityCoversTheConnectionInstance) {
    EXPECT_EQ(ownerFor("op-1"), ownerFor("op-1"));
    EXPECT_FALSE(ownerFor("op-1") == ownerFor("op-2"));
    auto moved = activeWorkspace();
    moved.connectionInstanceID = "connection-2";
    EXPECT_FALSE(MacUnifiedOperationOwner(moved, "op-1") == ownerFor("op-1"));
}

TEST(MacUnifiedOperationOwner, IsOwnerInSaysWhatMakingAnOwnerAndComparingSays) {
    const auto owner = ownerFor("op-1");
    using Field = std::optional<std::string> MacDesktopWorkspaceSnapshot::*;
    const Field fields[] = {
        &MacDesktopWorkspaceSnapshot::requestID, &MacDesktopWorkspaceSnapshot::hostDeviceID,
        &MacDesktopWorkspaceSnapshot::clientDeviceID, &MacDesktopWorkspaceSnapshot::sessionID,
        &MacDesktopWorkspaceSnapshot::connectionInstanceID};
    std::vector<MacDesktopWorkspaceSnapshot> workspaces{activeWorkspace()};
    for (const auto status : MacDesktopWorkspaceStatuses::allCases) {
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
            made = MacUnifiedOperationOwner(workspace, owner.operationID()) == owner;
        } catch (const MacUnifiedWorkspaceWireError&) {
        }
        EXPECT_EQ(owner.isOwnerIn(workspace), made) << toString(workspace.status);
    }
    EXPECT_TRUE(owner.isOwnerIn(activeWorkspace()));
}

TEST(MacUnifiedFeatureWireContract, FactoriesWriteTheEnvelopeOfTheOwner) {
    const auto owner = ownerFor("op-7");
    const std::pair<platform::Json, std::string_view> built[] = {
        {MacUnifiedClipboardOfferFrame(owner, "mac-host", "hi").toJson(), "workspace.clipboard.offer"},
        {MacUnifiedClipboardDecisionFrame(owner, true, "ok", std::nullopt).toJson(),
         "workspace.clipboard.decision"},
        {MacUnifiedClipboardStateFrame(owner, "applied", "ok", std::nullopt).toJson(),
         "workspace.clipboard.state"},
        {MacUnifiedFileOfferFrame(owner, "mac-host", {FileTransferItem{"a", 1, {}, std::string(64, 'a'), {}}})
             .toJson(),
         "workspace.file.offer"},
        {MacUnifiedFileDecisionFrame(owner, false, "no", std::nullopt).toJson(), "workspace.file.decision"},
        {MacUnifiedFileChunkFrame(owner, 0, 0, 0, 1, {}).toJson(), "workspace.file.chunk"},
        {MacUnifiedFileProgressFrame(owner, 1, 2).toJson(), "workspace.file.progress"},
        {MacUnifiedFileChecksumFrame(owner, "m", true, 1, "ok").toJson(), "workspace.file.checksum"},
        {MacUnifiedFileCompleteFrame(owner, "m", 1, 1, {"a"}, "ok").toJson(), "workspace.file.complete"},
        {MacUnifiedFileCancelFrame(owner, "user_cancel").toJson(), "workspace.file.cancel"},
        {MacUnifiedControlRequestFrame(owner, "screen-1", "phone-client").toJson(),
         "workspace.control.request"},
        {MacUnifiedControlStateFrame(owner, "screen-1", "active", "ok", std::nullopt).toJson(),
         "workspace.control.state"},
        {MacUnifiedControlInputFrame(owner, "screen-1", 1, "began", 0.5, 0.5, 10).toJson(),
         "workspace.control.input"},
        {MacUnifiedControlStopFrame(owner, "screen-1", "mac-host", "user_stop").toJson(),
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

TEST(MacUnifiedFeatureWireContract, TypeStringsOfOtherFeaturesAreTheirOwnConstants) {
    namespace C = MacUnifiedFeatureWireContract;
    EXPECT_EQ(C::clipboardImageProgressType, "workspace.clipboard.image.progress");
    EXPECT_EQ(C::clipboardPullResponseType, "workspace.clipboard.pull.response");
    EXPECT_EQ(C::signaturePadRegionRequestType, "workspace.signature.pad.region.request");
    EXPECT_EQ(C::supportIncidentPendingType, "support.incident.pending");
}

TEST(MacUnifiedFeatureWireContract, SupportedControlInputKindsAreExact) {
    for (const char* kind : {"input.pointer", "pointer", "touch", "touch_pencil"}) {
        EXPECT_TRUE(MacUnifiedFeatureWireContract::isSupportedControlInputKind(kind)) << kind;
    }
    for (const char* kind : {"Pointer", "touch ", "", "pencil", "input.touch"}) {
        EXPECT_FALSE(MacUnifiedFeatureWireContract::isSupportedControlInputKind(kind)) << kind;
    }
}

TEST(MacUnifiedFeatureWireContract, ReceivedFramesIgnoreUnknownMembersButNeedEveryOwnerMember) {
    auto json = MacUnifiedClipboardDecisionFrame(ownerFor(), true, "ok", std::nullopt).toJson();
    json["future_member"] = 1;
    EXPECT_EQ(MacUnifiedClipboardDecisionFrame::fromJson(json),
              MacUnifiedClipboardDecisionFrame(ownerFor(), true, "ok", std::nullopt));
    json.erase("session_id");
    EXPECT_THROW(MacUnifiedClipboardDecisionFrame::fromJson(json), platform::JsonReadError);
}

} // namespace
} // namespace mac_unified_feature_wire_contracts_tests
