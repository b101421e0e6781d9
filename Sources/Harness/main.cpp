// quandrel-harness <subcommand> [--timeout S] [options]: runs one loopback or
// panel self-check, or checks one Windows host document, and prints its report.
// Exit 0 on success, 1 with the error's description on standard error, 2 on a
// usage error. --help (or -h) prints the usage on standard output.

#include "HarnessKit/Clipboard/ClipboardOfferTcpClient.hpp"
#include "HarnessKit/DemoPackage/DemoPackageConsumer.hpp"
#include "HarnessKit/DemoPackage/DemoLaunchpadRealDisplayConsumer.hpp"
#include "HarnessKit/Discovery/PairingTcpClient.hpp"
#include "HarnessKit/FileTransfer/FileTransferTcpLoopback.hpp"
#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"
#include "HarnessKit/HarnessSupport/HarnessReport.hpp"
#include "HarnessKit/LiveEvidence/DemoLiveSessionHandoffConsumer.hpp"
#include "HarnessKit/LiveEvidence/DemoRealMachineEvidenceSmoke.hpp"
#include "HarnessKit/LiveEvidence/WindowsDashboardLiveRealDisplayConsumer.hpp"
#include "HarnessKit/LoopbackHarness/DisplayCanvasLiveSessionReceiveSmoke.hpp"
#include "HarnessKit/LoopbackHarness/DisplayCanvasRepeatedPreviewSmoke.hpp"
#include "HarnessKit/LoopbackHarness/FilesInboxLiveSessionReceiveSmoke.hpp"
#include "HarnessKit/LoopbackHarness/FilesReceiverDurableSaveSmoke.hpp"
#include "HarnessKit/LoopbackHarness/BridgeSessionClientLoopbackSmoke.hpp"
#include "HarnessKit/LoopbackHarness/BridgeHubSmoke.hpp"
#include "HarnessKit/LoopbackHarness/LiveClipboardUIPanelSmoke.hpp"
#include "HarnessKit/LoopbackHarness/ProductClipboardLiveSessionSmoke.hpp"
#include "Subcommand.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using quandrel::harness::Options;
using quandrel::HarnessReport;
using quandrel::harness::Subcommand;
using quandrel::harness::UsageError;

const std::map<std::string, Subcommand>& loopbackSubcommands() {
    static const std::map<std::string, Subcommand> table{
        {"bridge-hub",
         {{},
          {"--loopback"},
          [](const Options& options) {
              std::optional<quandrel::BridgeSessionClientResult> loopback;
              if (options.flags.contains("--loopback")) {
                  loopback = quandrel::BridgeSessionClientLoopbackSmoke::run(options.timeout);
              }
              return quandrel::BridgeHubSmokeReport::render(quandrel::BridgeHubSmoke::run(), loopback);
          }}},
        {"clipboard-live-session",
         {{},
          {},
          [](const Options& options) {
              return quandrel::ProductClipboardLiveSessionSmokeReport::render(
                  quandrel::ProductClipboardLiveSessionSmoke::run(options.timeout));
          }}},
        {"display-canvas-live-session",
         {{},
          {},
          [](const Options& options) {
              return quandrel::DisplayCanvasLiveSessionReceiveSmokeReport::render(
                  quandrel::DisplayCanvasLiveSessionReceiveSmoke::run(options.timeout));
          }}},
        {"display-canvas-repeated-preview",
         {{},
          {},
          [](const Options& options) {
              return quandrel::DisplayCanvasRepeatedPreviewSmokeReport::render(
                  quandrel::DisplayCanvasRepeatedPreviewSmoke::run(options.timeout));
          }}},
        {"durable-save",
         {{"--root"},
          {},
          [](const Options& options) {
              return quandrel::FilesReceiverDurableSaveSmokeReport::render(
                  quandrel::FilesReceiverDurableSaveSmoke::run(options.path("--root")));
          },
          false}},
        {"live-clipboard-panel",
         {{"--dashboard", "--offer"},
          {},
          [](const Options& options) {
              // Both files through the bounded reader: a FIFO, a device or a huge
              // file is refused at once.
              const auto dashboardPath = options.path("--dashboard");
              const quandrel::Bytes dashboard =
                  dashboardPath ? quandrel::readHarnessDocumentFile(*dashboardPath)
                                : quandrel::WindowsDashboardLiveRealDisplayConsumer::fixtureData();
              std::optional<quandrel::Bytes> offer;
              if (const auto path = options.path("--offer")) {
                  offer = quandrel::readHarnessDocumentFile(*path);
              }
              return quandrel::LiveClipboardUIPanelSmokeReport::render(
                  quandrel::LiveClipboardUIPanelSmoke::run(dashboard, offer),
                  dashboardPath ? std::optional<std::string>(dashboardPath->string()) : std::nullopt);
          },
          false}},
        {"files-inbox-live-session",
         {{"--root"},
          {},
          [](const Options& options) {
              return quandrel::FilesInboxLiveSessionReceiveSmokeReport::render(
                  quandrel::FilesInboxLiveSessionReceiveSmoke::run(options.path("--root"),
                                                                        options.timeout));
          }}},
    };
    return table;
}

// ---- Document consumers: a Windows host's document, the embedded one unless
// --file names another (read whole, never waiting on a FIFO); the report labels
// it with the path as given.

template <class Result>
Subcommand documentConsumer(Result (*runFixture)(), Result (*runData)(quandrel::ByteView),
                            std::string (*render)(const Result&, const std::optional<std::string>&)) {
    return {{"--file"}, {}, [=](const Options& options) {
                const auto path = options.values.find("--file");
                if (path == options.values.end()) {
                    return render(runFixture(), std::nullopt);
                }
                const quandrel::Bytes bytes = quandrel::readHarnessDocumentFile(path->second);
                return render(runData(bytes), path->second);
            },
            false};
}

void addDocumentConsumers(std::map<std::string, Subcommand>& table) {
    table.emplace("demo-package",
                  documentConsumer<quandrel::DemoPackageConsumerSmokeResult>(
                      quandrel::DemoPackageConsumer::run, quandrel::DemoPackageConsumer::run,
                      quandrel::DemoPackageConsumerSmokeReport::render));
    table.emplace("launchpad-real-display",
                  documentConsumer<quandrel::DemoLaunchpadRealDisplayConsumerSmokeResult>(
                      quandrel::DemoLaunchpadRealDisplayConsumer::run,
                      quandrel::DemoLaunchpadRealDisplayConsumer::run,
                      quandrel::DemoLaunchpadRealDisplayConsumerSmokeReport::render));
    table.emplace("live-session-handoff", documentConsumer<quandrel::DemoLiveSessionHandoffSmokeResult>(
                                              quandrel::DemoLiveSessionHandoffConsumer::run,
                                              quandrel::DemoLiveSessionHandoffConsumer::run,
                                              quandrel::DemoLiveSessionHandoffSmokeReport::render));
}

// ---- end of document consumers

// ---- Live evidence: the Dashboard status check, a document consumer like those
// above, and the real-machine evidence run.

void addLiveEvidence(std::map<std::string, Subcommand>& table) {
    table.emplace("dashboard-live-real-display",
                  documentConsumer<quandrel::WindowsDashboardLiveRealDisplayConsumerSmokeResult>(
                      quandrel::WindowsDashboardLiveRealDisplayConsumer::run,
                      quandrel::WindowsDashboardLiveRealDisplayConsumer::run,
                      quandrel::WindowsDashboardLiveRealDisplayConsumerSmokeReport::render));
    // The packet file, when named, is the packet source; the run resolves the
    // default packet and the clipboard artifact against the working folder.
    table.emplace("real-machine-evidence",
                  Subcommand{{"--packet"}, {}, [](const Options& options) {
                                 std::optional<quandrel::Bytes> packet;
                                 std::optional<std::string> source;
                                 if (const auto path = options.path("--packet")) {
                                     packet = quandrel::readHarnessDocumentFile(*path);
                                     source = path->string();
                                 }
                                 return quandrel::DemoRealMachineEvidenceSmokeReport::render(
                                     quandrel::DemoRealMachineEvidenceSmoke::run(
                                         packet, source, options.timeoutGiven ? options.timeout : 10));
                             }});
}

// ---- end of live evidence

// ---- The framing module's own loopback checks: the clipboard-offer client, the
// pairing client (the core's sample start, then the real client) and the framed
// file transfer, each against its fixture over 127.0.0.1.

void addProtocolLoopbacks(std::map<std::string, Subcommand>& table) {
    table.emplace("clipboard-offer-loopback", Subcommand{{}, {}, [](const Options& options) {
        const auto result = quandrel::ClipboardOfferTcpConnectSmoke::run(options.timeout);
        const auto& client = result.client;
        return HarnessReport("CLIPBOARD_OFFER_TCP_LOOPBACK_OK")
            .value("loopback_target", client.host + ":" + std::to_string(client.port))
            .value("clipboard_offer_type", client.offer.type)
            .value("clipboard_offer_session_id", client.offer.sessionId)
            .value("clipboard_offer_clipboard_id", client.offer.clipboardId)
            .value("clipboard_offer_format", client.offer.format)
            .number("clipboard_offer_byte_length", client.offer.byteLength)
            .value("payload_text", client.payloadText)
            .number("received_frame_bytes", client.receivedFrameBytes)
            .number("encoded_frame_bytes", result.encodedFrameBytes)
            .value("client_state", quandrel::toString(client.state))
            .text();
    }});
    table.emplace("pairing-loopback", Subcommand{{}, {}, [](const Options& options) {
        const auto loopback = quandrel::PairingTcpLoopback{}.run(options.timeout);
        const auto live = quandrel::OSLivePairingSmoke::run(options.timeout);
        const auto& client = live.client;
        return HarnessReport("PAIRING_TCP_LOOPBACK_OK")
            .value("loopback_start_type", loopback.startType)
            .value("loopback_challenge_type", loopback.challengeType)
            .value("loopback_pairing_id", loopback.pairingId)
            .value("loopback_pin_display", loopback.pinDisplay)
            .number("loopback_expires_in_seconds", loopback.expiresInSeconds)
            .number("loopback_encoded_start_bytes", loopback.encodedStartBytes)
            .value("live_target", client.host + ":" + std::to_string(client.port))
            .value("live_start_type", client.start.type)
            .value("live_host_received_start_type", live.serverReceivedStart.type)
            .value("live_client_device_id", client.start.clientDeviceId)
            .value("live_challenge_type", client.challenge.type)
            .value("live_pairing_id", client.challenge.pairingId)
            .value("live_pin_display", client.challenge.pinDisplay)
            .number("live_encoded_start_bytes", client.encodedStartBytes)
            .number("live_encoded_challenge_bytes", client.encodedChallengeBytes)
            .text();
    }});
    table.emplace("file-transfer-loopback", Subcommand{{}, {}, [](const Options& options) {
        const auto result = quandrel::FileTransferTcpLoopback{}.run(options.timeout);
        return HarnessReport("FILE_TRANSFER_TCP_LOOPBACK_OK")
            .number("received_bytes", result.receivedBytes)
            .number("received_chunks", result.receivedChunks)
            .value("payload_text", result.payloadText)
            .value("receiver_state", quandrel::toString(result.state))
            .text();
    }});
}

// ---- end of the framing module's loopback checks

const std::map<std::string, Subcommand>& subcommands() {
    static const std::map<std::string, Subcommand> table = [] {
        std::map<std::string, Subcommand> all = loopbackSubcommands();
        addDocumentConsumers(all);
        addLiveEvidence(all);
        addProtocolLoopbacks(all);
        quandrel::harness::addDisplayChecks(all);
        return all;
    }();
    return table;
}

double parseTimeout(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0) {
        throw UsageError{"--timeout needs a positive number of seconds, got \"" + text + "\""};
    }
    return value;
}

Options parseOptions(const Subcommand& subcommand, const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (std::find(subcommand.flags.begin(), subcommand.flags.end(), name) != subcommand.flags.end()) {
            options.flags.insert(name);
            continue;
        }
        const bool known =
            (name == "--timeout" && subcommand.usesTimeout) ||
            std::find(subcommand.options.begin(), subcommand.options.end(), name) != subcommand.options.end();
        if (name == "--timeout" && !subcommand.usesTimeout) {
            throw UsageError{"this subcommand waits on nothing and takes no --timeout"};
        }
        if (!known) {
            throw UsageError{"unknown option \"" + name + "\""};
        }
        if (i + 1 >= args.size()) {
            throw UsageError{name + " needs a value"};
        }
        const std::string& value = args[++i];
        if (name == "--timeout") {
            options.timeout = parseTimeout(value);
            options.timeoutGiven = true;
        } else {
            options.values[name] = value;
        }
    }
    return options;
}

void printUsage(std::ostream& out) {
    out << "usage: quandrel-harness <subcommand> [options]\n       quandrel-harness --help\nsubcommands:";
    for (const auto& [name, subcommand] : subcommands()) {
        out << "\n  " << name;
        if (subcommand.usesTimeout) {
            out << " [--timeout S]";
        }
        for (const auto& option : subcommand.options) {
            out << " [" << option << " VALUE]";
        }
        for (const auto& flag : subcommand.flags) {
            out << " [" << flag << "]";
        }
    }
    out << "\n";
}

} // namespace

int main(int argc, char** argv) {
    // A closed standard output is a failed write (exit 1), not a killed process.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        printUsage(std::cerr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        printUsage(std::cout);
        std::cout << std::flush;
        return std::cout ? 0 : 1;
    }
    const auto found = subcommands().find(name);
    if (found == subcommands().end()) {
        std::cerr << "quandrel-harness: unknown subcommand \"" << name << "\"\n";
        printUsage(std::cerr);
        return 2;
    }
    Options options;
    try {
        options = parseOptions(found->second, std::vector<std::string>(argv + 2, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "quandrel-harness: " << error.message << "\n";
        printUsage(std::cerr);
        return 2;
    }
    std::string report;
    try {
        report = found->second.run(options);
    } catch (const UsageError& error) {
        std::cerr << "quandrel-harness: " << error.message << "\n";
        printUsage(std::cerr);
        return 2;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    std::cout << report << "\n" << std::flush;
    if (!std::cout) {
        std::cerr << "quandrel-harness: the report could not be written to standard output\n";
        return 1;
    }
    return 0;
}
