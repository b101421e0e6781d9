#pragma once

// Every feature of the feature channel, registered once: its frames with their
// type words, and its capability words. The validator's frame variant and type
// list (FeatureWireContracts+Validator.hpp) and the advertised words
// (Discovery/Discovery.cpp) are built from these lines, and so is the
// service's room list (Connectivity/WorkspaceRooms.hpp): this registry is
// below the rooms and names none, so each room's header names the feature it serves
// (Connectivity/Rooms/RoomFor.hpp), and a feature with frames but no room
// that receives them does not build.
//
// A new feature adds its registration here and its name to both lists below, at
// their ends: the case numbers and the advertised order of the others stay as
// they are. Outside this file it adds only its own: its frames' header, its room's
// folder (Connectivity/Rooms/<Feature>/, the room's header with its RoomFor
// line), and the model, view and texts that show it.

#include "Core/Clipboard/ClipboardImageTransfer.hpp"
#include "Core/Clipboard/ClipboardPullTransfer.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/SignaturePad/SignaturePadProtocol.hpp"
#include "Core/Support/SupportReportProtocol.hpp"
#include "Workspace/Features/FeatureRegistration.hpp"
#include "Workspace/Features/FeatureWireContracts+ContentRules.hpp"

namespace quandrel {

namespace FeatureRegistry {

namespace Types = FeatureWireContract;
namespace Words = ProtocolConstants::Capabilities;
using Word = std::string_view;

struct Clipboard {
    using Frames =
        FrameCases<ClipboardOfferFrame, ClipboardDecisionFrame,
                             ClipboardStateFrame, ClipboardImageOfferFrame,
                             ClipboardImageDecisionFrame, ClipboardImageChunkFrame,
                             ClipboardImageProgressFrame, ClipboardImageStateFrame, ClipboardImageCancelFrame,
                             ClipboardPullRequestFrame, ClipboardPullResponseFrame>;
    static constexpr std::array frameTypes = {
        Types::clipboardOfferType,         Types::clipboardDecisionType,      Types::clipboardStateType,
        Types::clipboardImageOfferType,    Types::clipboardImageDecisionType, Types::clipboardImageChunkType,
        Types::clipboardImageProgressType, Types::clipboardImageStateType,    Types::clipboardImageCancelType,
        Types::clipboardPullRequestType,   Types::clipboardPullResponseType,
    };
    static constexpr std::array clientWords = {
        Words::clipboardSend,         Words::clipboardReceive,     Words::clipboardImageSend,
        Words::clipboardImageReceive, Words::clipboardPullRequest, Words::clipboardPullServe,
    };
    static constexpr std::array hostWords = clientWords;
};

struct Files {
    using Frames =
        FrameCases<FileOfferFrame, FileDecisionFrame, FileChunkFrame,
                             FileProgressFrame, FileChecksumFrame,
                             FileCompleteFrame, FileCancelFrame>;
    static constexpr std::array frameTypes = {
        Types::fileOfferType,    Types::fileDecisionType, Types::fileChunkType,  Types::fileProgressType,
        Types::fileChecksumType, Types::fileCompleteType, Types::fileCancelType,
    };
    static constexpr std::array clientWords = {
        Words::fileSend,
        Words::fileReceive,
        WorkspaceFileBinaryCodec::largeFilesCapability,
        WorkspaceFileBinaryCodec::capability,
    };
    static constexpr std::array hostWords = clientWords;
};

struct Control {
    using Frames = FrameCases<ControlRequestFrame, ControlStateFrame,
                                        ControlInputFrame, ControlInputBatchFrame,
                                        ControlStopFrame>;
    static constexpr std::array frameTypes = {
        Types::controlRequestType,    Types::controlStateType, Types::controlInputType,
        Types::controlInputBatchType, Types::controlStopType,
    };
    static constexpr std::array hostWords = {Words::inputReceive};
    static constexpr std::array clientWords = {Words::inputPointer};
};

struct SignaturePad {
    using Frames =
        FrameCases<SignaturePadOfferFrame, SignaturePadRegionRequestFrame, SignaturePadStateFrame,
                             SignaturePadInputBatchFrame, SignaturePadStopFrame>;
    static constexpr std::array frameTypes = {
        Types::signaturePadOfferType,      Types::signaturePadRegionRequestType, Types::signaturePadStateType,
        Types::signaturePadInputBatchType, Types::signaturePadStopType,
    };
    static constexpr std::array hostWords = {
        Words::signaturePadHost,
        Words::signaturePadDraftReplay,
        Words::signaturePadRegionReselection,
    };
    static constexpr std::array<Word, 0> clientWords = {};
};

struct Support {
    using Frames = FrameCases<SupportReportContributionRequest, SupportReportContribution,
                                        SupportIncidentPendingNotice>;
    static constexpr std::array frameTypes = {
        Types::supportReportContributionRequestType,
        Types::supportReportContributionType,
        Types::supportIncidentPendingType,
    };
    static constexpr std::array hostWords = {Words::supportReportDetails, Words::supportReportDeferred};
    static constexpr std::array<Word, 0> clientWords = {};
};

// The camera's frames are the workspace channel's; it registers only the word of
// its source role (its host words depend on the receiver's readiness).
struct Camera {
    using Frames = FrameCases<>;
    static constexpr std::array<Word, 0> frameTypes = {};
    static constexpr std::array<Word, 0> hostWords = {};
    static constexpr std::array clientWords = {Words::cameraVideoSource};
};

// Case order: a frame's case number is its place in this list.
using FrameOrder = FeatureList<Clipboard, Files, Control, SignaturePad, Support, Camera>;
// Advertised order, after the workspace's and the screen's own words.
using WordOrder = FeatureList<SignaturePad, Clipboard, Files, Control, Support, Camera>;

using Frames = FeatureRegistration::Of<FrameOrder>;
using Advertised = FeatureRegistration::Of<WordOrder>;

} // namespace FeatureRegistry

} // namespace quandrel
