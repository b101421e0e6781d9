#pragma once

// The clipboard's model port (registered in MacAppFeatureList.hpp): sending what is
// on the local pasteboard (an image before text), cancelling a send, asking for the
// peer's clipboard, and copying or declining what the peer offered, over the
// workspace service of the feature context. It reads the context's pasteboard facts
// and feature snapshot; every refusal becomes one notice. On the model's executor.

#include "QuandrelMacApp/Model/Clipboard/MacAppClipboardOperations.hpp"
#include "QuandrelMacApp/Model/Features/MacAppFeatureContext.hpp"

namespace quandrel {

class MacAppClipboardPort final : public MacAppClipboardOperations {
public:
    explicit MacAppClipboardPort(MacAppFeatureContext context);

    // The image when one may be sent and the pasteboard has one, else the text;
    // nothing unless the facts say a send may start.
    void sendClipboardContent() override;
    // Each only while the clipboard can be observed.
    void sendClipboardImage();
    void sendClipboard();
    void cancelClipboardSend(const MacUnifiedOperationOwner& owner) override;
    bool requestClipboardPull() override;
    void copyOfferedClipboard() override;
    void copyOfferedClipboardImage() override;
    void declineOfferedClipboard(bool image) override;

private:
    void checkExecutor() const;
    MacAppPasteboardFacts facts() const;
    void notice(std::string text) const;

    MacAppFeatureContext context_;
};

} // namespace quandrel
