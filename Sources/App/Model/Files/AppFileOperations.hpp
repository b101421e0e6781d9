#pragma once

// The application model's file operations as the windows reach them: the model
// implements them, and the home's file section holds the model through this port and
// calls it directly. Each looks for the service at the moment it runs and does
// nothing without one. On the model's executor.

#include "Workspace/Features/FeatureWireContracts+Files.hpp"
#include "Workspace/Features/FileSnapshot.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class AppFileOperations {
public:
    virtual ~AppFileOperations() = default;

    // Asks for files and sends them as one offer; every refusal is silent or a warning.
    virtual void chooseAndSendFiles() = 0;
    // Answers the waiting incoming file offer; true when the service took the decision.
    virtual bool decideFileOffer(bool accepted,
                                 const std::optional<FileOfferFrame>& expectedOffer) = 0;
    // The service's decline of that offer; nothing is written, so any folder serves as the root.
    virtual void declineFileOffer(const std::filesystem::path& receiveRoot,
                                  const std::optional<FileOfferFrame>& expectedOffer) = 0;
    // The running preparation's cancel; its result still arrives.
    virtual void cancelFilePreparation() = 0;
    // The service's cancel of the transfer under way, with the reason the peer is told.
    virtual void cancelFileTransfer(std::string_view reason) = 0;
    virtual void revealReceivedFiles(const std::string& expectedOperationID,
                                     const std::vector<ReceivedFile>& expectedFiles) = 0;
    // True when the receive folder exists and the file manager was asked to show it.
    virtual bool showFileReceiveFolder() = 0;
    // The one-line notice (an accept that came too late).
    virtual void setNotice(std::optional<std::string> notice) = 0;
};

} // namespace quandrel
