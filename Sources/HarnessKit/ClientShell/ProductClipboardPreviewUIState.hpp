#pragma once

// The clipboard card of the client shell: the Windows side is ready to share, a
// text offer awaits review, the user accepted, copied or rejected it, or it failed.
// Nothing here touches a clipboard; the texts describe what the user did.

#include "Platform/Core/Error.hpp"
#include "Core/ClientShell/ClipboardClientState.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class ProductClipboardPreviewPhase {
    idle,
    windowsShareReady,
    previewReady,
    accepted,
    copied,
    rejected,
    invalid,
    failed,
};

namespace ProductClipboardPreviewPhases {
inline constexpr std::array allCases = {
    ProductClipboardPreviewPhase::idle,         ProductClipboardPreviewPhase::windowsShareReady,
    ProductClipboardPreviewPhase::previewReady, ProductClipboardPreviewPhase::accepted,
    ProductClipboardPreviewPhase::copied,       ProductClipboardPreviewPhase::rejected,
    ProductClipboardPreviewPhase::invalid,      ProductClipboardPreviewPhase::failed,
};
}

std::string_view toString(ProductClipboardPreviewPhase phase);
std::optional<ProductClipboardPreviewPhase> parseProductClipboardPreviewPhase(std::string_view rawValue);

class ProductClipboardPreviewUIStateError : public Error {
public:
    enum class Case {
        invalidWindowsProductClipboard,
        missingWindowsProductClipboard,
        missingClipboardPreview
    };

    Case kind;
    std::string field; // invalidWindowsProductClipboard

    static ProductClipboardPreviewUIStateError invalidWindowsProductClipboard(std::string field);
    static ProductClipboardPreviewUIStateError missingWindowsProductClipboard();
    static ProductClipboardPreviewUIStateError missingClipboardPreview();

    bool operator==(const ProductClipboardPreviewUIStateError& other) const {
        return kind == other.kind && field == other.field;
    }

private:
    ProductClipboardPreviewUIStateError(Case kind, std::string field, std::string description);
};

struct ProductClipboardPreviewUIState {
    ProductClipboardPreviewPhase phase = ProductClipboardPreviewPhase::idle;
    std::string sourceDeviceName;
    std::string windowsStatus;
    std::string summary;
    std::string command;
    std::string outputArtifact;
    std::string macInstruction;
    std::optional<std::string> clipboardId;
    std::optional<std::string> format;
    std::optional<std::int64_t> byteLength;
    std::optional<std::string> previewText;
    bool userActionRequired = true;
    std::optional<std::string> requestId;
    std::optional<std::string> failureReason;

    static ProductClipboardPreviewUIState idle();
    // Throws invalidWindowsProductClipboard naming the first field that fails its check.
    static ProductClipboardPreviewUIState ready(const WindowsDashboardProductClipboard& product);

    ProductClipboardPreviewUIState previewReady(const ClipboardClientState& clipboard,
                                                std::string sourceDeviceName) const;
    ProductClipboardPreviewUIState accepted(const ClipboardRequest& request, std::string previewText) const;
    ProductClipboardPreviewUIState copied(const ClipboardRequest& request, std::string previewText) const;
    ProductClipboardPreviewUIState rejected() const;
    ProductClipboardPreviewUIState invalid(std::string reason) const;
    ProductClipboardPreviewUIState failed(std::string reason) const;

    bool hasPreview() const { return previewText && !previewText->empty(); }

    bool operator==(const ProductClipboardPreviewUIState&) const = default;
};

struct ProductClipboardAcceptResult {
    ClipboardRequest request;
    std::string payloadText;
    ProductClipboardPreviewUIState state;
    bool wroteOSClipboard = false;

    bool operator==(const ProductClipboardAcceptResult&) const = default;
};

} // namespace quandrel
