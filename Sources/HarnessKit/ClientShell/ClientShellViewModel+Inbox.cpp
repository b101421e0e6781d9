#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

namespace quandrel {

FileInboxUIState ClientShellViewModel::commitProductInbox(FileInboxUIState inbox) {
    ClientShellSnapshot next = snapshot_;
    next.productInbox = std::move(inbox);
    commit(next);
    return next.productInbox;
}

FileReceiveDiagnostics ClientShellViewModel::commitFileReceive(FileReceiveDiagnostics diagnostics) {
    ClientShellSnapshot next = snapshot_;
    next.fileReceive = std::move(diagnostics);
    commit(next);
    return next.fileReceive;
}

FileInboxUIState
ClientShellViewModel::recordProductInboxState(const FileTransferReceiverState& receiver,
                                                 const std::string& sourceDeviceName,
                                                 const InboxSourceContext& sourceContext) {
    return commitProductInbox(FileInboxUIState::from(receiver, snapshot_.bridgeHub.sessionState,
                                                          sourceDeviceName, sourceContext));
}

FileReceiveDiagnostics ClientShellViewModel::recordFileTransferOffer(const FileTransferInit& offer) {
    // A fresh receiver each time: an earlier offer never blocks this one.
    FileTransferReceiver receiver;
    const FileTransferReceiverState state = receiver.offer(offer);
    const BridgeHubState& hub = snapshot_.bridgeHub;
    const std::string sourceDeviceName = hub.selectedEndpoint ? hub.selectedEndpoint->displayName : "Windows";
    ClientShellSnapshot next = snapshot_;
    next.fileReceive = FileReceiveDiagnostics::offered(offer, state);
    next.productInbox = FileInboxUIState::from(state, hub.sessionState, sourceDeviceName,
                                                    InboxSourceContext::sendFiles());
    commit(next);
    return next.fileReceive;
}

FileInboxUIState ClientShellViewModel::declineCurrentProductInboxTransfer(std::string_view reason) {
    return commitProductInbox(snapshot_.productInbox.decliningCurrentTransfer(reason));
}

FileInboxUIState ClientShellViewModel::retryCurrentProductInboxTransfer() {
    return commitProductInbox(snapshot_.productInbox.retryingCurrentTransfer());
}

FileReceiveDiagnostics
ClientShellViewModel::recordLoopbackResult(const FileTransferTcpLoopbackResult& result) {
    return commitFileReceive(FileReceiveDiagnostics::completed(result));
}

FileReceiveDiagnostics ClientShellViewModel::runLocalFileTransferDiagnostics() {
    return runLocalFileTransferDiagnostics([] { return FileTransferTcpLoopback{}.run(10); });
}

FileReceiveDiagnostics ClientShellViewModel::runLocalFileTransferDiagnostics(
    const std::function<FileTransferTcpLoopbackResult()>& selfTest) {
    // A failed self-test is reported, not recorded: the caller decides.
    return recordLoopbackResult(selfTest());
}

FileReceiveDiagnostics ClientShellViewModel::recordFileTransferFailure(const std::exception& error) {
    return commitFileReceive(FileReceiveDiagnostics::failed(error.what()));
}

} // namespace quandrel
