#pragma once

// The clipboard's model port (registered in AppFeatureList.hpp): sending what is
// on the local pasteboard (an image before text), cancelling a send, asking for the
// peer's clipboard, and copying or declining what the peer offered, over the
// workspace service of the feature context. It reads the context's pasteboard facts
// and feature snapshot; every refusal becomes one notice. On the model's executor.

#include "App/Model/Clipboard/AppClipboardOperations.hpp"
#include "App/Model/Features/AppFeatureContext.hpp"

namespace quandrel {

class AppClipboardPort final : public AppClipboardOperations {
public:
    explicit AppClipboardPort(AppFeatureContext context);

    // The image when one may be sent and the pasteboard has one, else the text;
    // nothing unless the facts say a send may start.
    void sendClipboardContent() override;
    // Each only while the clipboard can be observed.
    void sendClipboardImage();
    void sendClipboard();
    void cancelClipboardSend(const OperationOwner& owner) override;
    bool requestClipboardPull() override;
    void copyOfferedClipboard() override;
    void copyOfferedClipboardImage() override;
    void declineOfferedClipboard(bool image) override;

private:
    void checkExecutor() const;
    AppPasteboardFacts facts() const;
    void notice(std::string text) const;

    AppFeatureContext context_;
};

} // namespace quandrel
