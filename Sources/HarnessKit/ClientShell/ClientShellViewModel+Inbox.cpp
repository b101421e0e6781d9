#include "QuandrelHarnessKit/ClientShell/MacClientShellViewModel.hpp"

namespace quandrel {

AppleFileInboxUIState MacClientShellViewModel::commitProductInbox(AppleFileInboxUIState inbox) {
    MacClientShellSnapshot next = snapshot_;
    next.productInbox = std::move(inbox);
    commit(next);
    return next.productInbox;
}

FileReceiveDiagnostics MacClientShellViewModel::commitFileReceive(FileReceiveDiagnostics diagnostics) {
    MacClientShellSnapshot next = snapshot_;
    next.fileReceive = std::move(diagnostics);
    commit(next);
    return next.fileReceive;
}

AppleFileInboxUIState
MacClientShellViewModel::recordProductInboxState(const FileTransferReceiverState& receiver,
                                                 const std::string& sourceDeviceName,
                                                 const AppleInboxSourceContext& sourceContext) {
    return commitProductInbox(AppleFileInboxUIState::from(receiver, snapshot_.bridgeHub.sessionState,
                                                          sourceDeviceName, sourceContext));
}

FileReceiveDiagnostics MacClientShellViewModel::recordFileTransferOffer(const FileTransferInit& offer) {
    // A fresh receiver each time: an earlier offer never blocks this one.
    FileTransferReceiver receiver;
    const FileTransferReceiverState state = receiver.offer(offer);
    const MacBridgeHubState& hub = snapshot_.bridgeHub;
    const std::string sourceDeviceName = hub.selectedEndpoint ? hub.selectedEndpoint->displayName : "Windows";
    MacClientShellSnapshot next = snapshot_;
    next.fileReceive = FileReceiveDiagnostics::offered(offer, state);
    next.productInbox = AppleFileInboxUIState::from(state, hub.sessionState, sourceDeviceName,
                                                    AppleInboxSourceContext::sendFiles());
    commit(next);
    return next.fileReceive;
}

AppleFileInboxUIState MacClientShellViewModel::declineCurrentProductInboxTransfer(std::string_view reason) {
    return commitProductInbox(snapshot_.productInbox.decliningCurrentTransfer(reason));
}

AppleFileInboxUIState MacClientShellViewModel::retryCurrentProductInboxTransfer() {
    return commitProductInbox(snapshot_.productInbox.retryingCurrentTransfer());
}

FileReceiveDiagnostics
MacClientShellViewModel::recordLoopbackResult(const FileTransferTcpLoopbackResult& result) {
    return commitFileReceive(FileReceiveDiagnostics::completed(result));
}

FileReceiveDiagnostics MacClientShellViewModel::runLocalFileTransferDiagnostics() {
    return runLocalFileTransferDiagnostics([] { return FileTransferTcpLoopback{}.run(10); });
}

FileReceiveDiagnostics MacClientShellViewModel::runLocalFileTransferDiagnostics(
    const std::function<FileTransferTcpLoopbackResult()>& selfTest) {
    // A failed self-test is reported, not recorded: the caller decides.
    return recordLoopbackResult(selfTest());
}

FileReceiveDiagnostics MacClientShellViewModel::recordFileTransferFailure(const std::exception& error) {
    return commitFileReceive(FileReceiveDiagnostics::failed(error.what()));
}

} // namespace quandrel
