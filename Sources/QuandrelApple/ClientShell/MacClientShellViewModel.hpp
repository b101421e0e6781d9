#pragma once

// The state of the Mac-as-client shell and the operations that update it. For
// now: the identity the client presents to a Windows host, the clipboard offer
// it was shown and the display preview of the last still frame it took.

#include "QuandrelApple/ClientShell/AppleClientIdentity.hpp"
#include "QuandrelApple/ClientShell/ClipboardClientState.hpp"
#include "QuandrelApple/Display/DisplayFramePreviewCore.hpp"
#include "QuandrelApple/Protocol/AppleClientPlatform.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct MacClientShellSnapshot {
    AppleClientIdentity identity;
    ClipboardClientState clipboard;
    DisplayPreviewState displayPreview;

    bool operator==(const MacClientShellSnapshot&) const = default;
};

// A value: each record operation replaces one part of the snapshot and returns it.
class MacClientShellViewModel {
public:
    // Every sub-state starts idle.
    explicit MacClientShellViewModel(AppleClientIdentity identity);

    const MacClientShellSnapshot& snapshot() const { return snapshot_; }

    // Checks the offer and decodes its text (ClipboardClientError on failure, and the
    // model stays as it was); the clipboard becomes "offer_received" with the offer
    // and, as preview, its preview text or else the decoded text.
    ClipboardClientState recordClipboardOffer(const ClipboardOffer& offer);

    // Checks the frame and makes it the display preview; a refused frame throws
    // its DisplayFramePreviewError and leaves the model as it was.
    DisplayPreviewState recordDisplayFrame(const DisplayFrame& frame);

private:
    MacClientShellSnapshot snapshot_;
};

} // namespace quandrel
