#include "Workspace/Clipboard/ClipboardPullSource.hpp"

#include "Platform/Text/Unicode.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <algorithm>

namespace quandrel {

namespace {

namespace Contract = ClipboardImageContract;

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

namespace ClipboardPullSource {

ClipboardPullContent read(const platform::Pasteboard& pasteboard,
                             const std::vector<std::string>& acceptedFormats) {
    using Kind = ClipboardPullContent::Kind;
    try {
        const auto types = pasteboard.types();
        for (const auto marker : excludedTypes) {
            if (contains(types, marker)) {
                return ClipboardPullContent::of(Kind::excluded);
            }
        }
        const bool wantsText = contains(acceptedFormats, "text/plain");
        const bool wantsPNG = contains(acceptedFormats, Contract::pngFormat);
        const auto text = pasteboard.readString().value_or(std::string());
        if (wantsText && !text.empty()) {
            return ClipboardPullContent::ofText(text);
        }
        const bool canImage = ClipboardImageCodec::pasteboardContainsImage(pasteboard);
        if (!(wantsPNG && canImage)) {
            return ClipboardPullContent::of(canImage || !text.empty() ? Kind::unsupportedFormat
                                                                         : Kind::empty);
        }
        try {
            auto image = ClipboardImageCodec::readPasteboardImage(pasteboard);
            if (!image) {
                return ClipboardPullContent::of(Kind::empty);
            }
            return ClipboardPullContent::ofImage(std::move(*image));
        } catch (const ClipboardImageError& error) {
            if (error.kind == ClipboardImageError::Case::refused &&
                error.reason() == Contract::tooLargeReason) {
                return ClipboardPullContent::unreadableImage(std::string(Contract::tooLargeReason));
            }
            return ClipboardPullContent::unreadableImage(std::string(Contract::unsupportedFormatReason));
        }
    } catch (const std::exception&) {
        return ClipboardPullContent::unreadableImage(std::string(Contract::unsupportedFormatReason));
    }
}

ClipboardPullResponseFrame unavailable(const ClipboardPullRequestFrame& request, std::string reason) {
    return ClipboardPullServePolicy::unavailable(request, std::move(reason));
}

ClipboardPullResponseFrame answer(const ClipboardPullRequestFrame& request,
                                  const ClipboardPullContent& content, std::string payloadOperationID) {
    using Kind = ClipboardPullContent::Kind;
    switch (content.kind) {
    case Kind::text:
        return ClipboardPullServePolicy::answerText(request, content.text, std::move(payloadOperationID));
    case Kind::image: {
        const auto& png = content.image->png;
        if (!contains(request.acceptedFormats, Contract::pngFormat)) {
            return unavailable(request, std::string(ClipboardPullContract::unsupportedFormatReason));
        }
        if (png.empty()) {
            return unavailable(request, std::string(ClipboardPullContract::emptyReason));
        }
        if (static_cast<std::int64_t>(png.size()) >
            std::min(request.maxBytes, ClipboardPullContract::maxImageBytes)) {
            return unavailable(request, std::string(ClipboardPullContract::tooLargeReason));
        }
        auto digest = FileTransferChunkValidator::sha256Hex(png);
        if (request.knownContentSha256 && platform::lowercased(*request.knownContentSha256) == digest) {
            return unavailable(request, std::string(ClipboardPullContract::unchangedReason));
        }
        return ClipboardPullResponseFrame(request, true, std::string(ClipboardPullContract::availableReason),
                                          std::string(ClipboardPullContract::imageContentKind),
                                          std::move(digest), static_cast<std::int64_t>(png.size()),
                                          std::move(payloadOperationID));
    }
    case Kind::unreadableImage:
        return unavailable(request, content.reason);
    case Kind::excluded:
        return unavailable(request, std::string(ClipboardPullContract::excludedReason));
    case Kind::empty:
        return unavailable(request, std::string(ClipboardPullContract::emptyReason));
    case Kind::unsupportedFormat:
        break;
    }
    return unavailable(request, std::string(ClipboardPullContract::unsupportedFormatReason));
}

} // namespace ClipboardPullSource

} // namespace quandrel
