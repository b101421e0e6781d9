// Exists for: the feature frames' readers and their content rules.
// Reach: FeatureWireValidator::validateContent(quandrel::ClipboardOfferFrame
// Reach: FeatureWireValidator::validateContent(quandrel::FileOfferFrame
// Reach: FeatureWireValidator::validateContent(quandrel::ControlInputBatchFrame
// Reach: FeatureWireValidator::validateContent(quandrel::SignaturePadStateFrame
// Reach: ClipboardImageValidator::validate(quandrel::ClipboardImageOfferFrame
// Reach: ClipboardPullValidator::validate(quandrel::ClipboardPullResponseFrame
// Reach: SupportReportContributionValidator::validate(quandrel::SupportReportContribution
// Any JSON text given to the feature frames, selected by its "type", either fails
// with the reader's error or gives a frame that its content rule (the image and
// pull frames' own validators included) accepts or refuses with the rule's own
// error, and that encodes and decodes back to an equal frame. The support frames
// are judged by the contribution validator, whose one error is the only refusal
// it may throw.
#include "Core/Clipboard/ClipboardPullTransfer.hpp"
#include "Core/Support/SupportReportProtocol.hpp"
#include "Workspace/Features/FeatureWireContracts+ContentRules.hpp"

#include <cstdlib>
#include <type_traits>

namespace {

using namespace quandrel;
namespace V = FeatureWireValidator;

// The image and pull frames are judged by their own validators.
template <class Frame> void judge(const Frame& frame) {
    if constexpr (std::is_same_v<Frame, ClipboardPullRequestFrame> ||
                  std::is_same_v<Frame, ClipboardPullResponseFrame>) {
        ClipboardPullValidator::validate(frame);
    } else if constexpr (std::is_same_v<Frame, ClipboardImageOfferFrame> ||
                         std::is_same_v<Frame, ClipboardImageDecisionFrame> ||
                         std::is_same_v<Frame, ClipboardImageChunkFrame> ||
                         std::is_same_v<Frame, ClipboardImageStateFrame> ||
                         std::is_same_v<Frame, ClipboardImageCancelFrame>) {
        (void)ClipboardImageValidator::validate(frame);
    } else {
        V::validateContent(frame);
    }
}

template <class Frame> void check(const platform::Json& json) {
    Frame frame;
    try {
        frame = Frame::fromJson(json);
    } catch (const platform::JsonReadError&) {
        return;
    }
    try {
        judge(frame);
    } catch (const WorkspaceWireError&) {
    } catch (const ClipboardImageError&) {
    }
    const std::string text = platform::writeJson(frame.toJson());
    if (!(Frame::fromJson(platform::parseJsonObject(text)) == frame)) {
        std::abort();
    }
}

template <class Frame> void checkSupport(const platform::Json& json) {
    Frame frame;
    try {
        frame = Frame::fromJson(json);
    } catch (const platform::JsonReadError&) {
        return;
    }
    try {
        SupportReportContributionValidator::validate(frame);
    } catch (const SupportReportContributionValidator::Error&) {
    }
    const std::string text = platform::writeJson(frame.toJson());
    if (!(Frame::fromJson(platform::parseJsonObject(text)) == frame)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::Json json;
    try {
        json = platform::parseJsonObject(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const platform::JsonReadError&) {
        return 0;
    }
    const auto type = json.find("type");
    if (type == json.end() || !type->is_string()) {
        return 0;
    }
    const std::string& word = type->get_ref<const std::string&>();
    namespace C = FeatureWireContract;
    if (word == C::clipboardOfferType) {
        check<ClipboardOfferFrame>(json);
    } else if (word == C::clipboardStateType) {
        check<ClipboardStateFrame>(json);
    } else if (word == C::clipboardImageProgressType) {
        check<ClipboardImageProgressFrame>(json);
        try {
            ClipboardImageValidator::validate(ClipboardImageProgressFrame::fromJson(json));
        } catch (const platform::JsonReadError&) {
        } catch (const ClipboardImageError&) {
        }
    } else if (word == ClipboardImageContract::offerType) {
        check<ClipboardImageOfferFrame>(json);
    } else if (word == ClipboardImageContract::decisionType) {
        check<ClipboardImageDecisionFrame>(json);
    } else if (word == ClipboardImageContract::chunkType) {
        check<ClipboardImageChunkFrame>(json);
    } else if (word == ClipboardImageContract::stateType) {
        check<ClipboardImageStateFrame>(json);
    } else if (word == ClipboardImageContract::cancelType) {
        check<ClipboardImageCancelFrame>(json);
    } else if (word == ClipboardPullContract::requestType) {
        check<ClipboardPullRequestFrame>(json);
    } else if (word == ClipboardPullContract::responseType) {
        check<ClipboardPullResponseFrame>(json);
    } else if (word == C::fileOfferType) {
        check<FileOfferFrame>(json);
    } else if (word == C::fileChunkType) {
        check<FileChunkFrame>(json);
    } else if (word == C::fileProgressType) {
        check<FileProgressFrame>(json);
    } else if (word == C::fileChecksumType) {
        check<FileChecksumFrame>(json);
    } else if (word == C::fileCompleteType) {
        check<FileCompleteFrame>(json);
    } else if (word == C::fileCancelType) {
        check<FileCancelFrame>(json);
    } else if (word == C::controlRequestType) {
        check<ControlRequestFrame>(json);
    } else if (word == C::controlStateType) {
        check<ControlStateFrame>(json);
    } else if (word == C::controlInputType) {
        check<ControlInputFrame>(json);
    } else if (word == C::controlInputBatchType) {
        check<ControlInputBatchFrame>(json);
    } else if (word == C::controlStopType) {
        check<ControlStopFrame>(json);
    } else if (word == C::signaturePadStateType) {
        check<SignaturePadStateFrame>(json);
    } else if (word == C::signaturePadStopType) {
        check<SignaturePadStopFrame>(json);
    } else if (word == C::supportReportContributionRequestType) {
        checkSupport<SupportReportContributionRequest>(json);
    } else if (word == C::supportReportContributionType) {
        checkSupport<SupportReportContribution>(json);
    } else if (word == C::supportIncidentPendingType) {
        checkSupport<SupportIncidentPendingNotice>(json);
    }
    return 0;
}
