// quandrel-harness <subcommand> [--timeout S] [options]: runs one loopback or
// panel self-check and prints its report. Exit 0 on success, 1 with the error's
// description on standard error, 2 on a usage error.

#include "QuandrelApple/HarnessSupport/HarnessDocument.hpp"
#include "QuandrelApple/LiveEvidence/WindowsDashboardLiveRealDisplayConsumer.hpp"
#include "QuandrelApple/LoopbackHarness/AppleDisplayCanvasLiveSessionReceiveSmoke.hpp"
#include "QuandrelApple/LoopbackHarness/AppleDisplayCanvasRepeatedPreviewSmoke.hpp"
#include "QuandrelApple/LoopbackHarness/AppleFilesInboxLiveSessionReceiveSmoke.hpp"
#include "QuandrelApple/LoopbackHarness/AppleFilesReceiverDurableSaveSmoke.hpp"
#include "QuandrelApple/LoopbackHarness/BridgeSessionClientLoopbackSmoke.hpp"
#include "QuandrelApple/LoopbackHarness/MacBridgeHubSmoke.hpp"
#include "QuandrelApple/LoopbackHarness/MacLiveClipboardUIPanelSmoke.hpp"
#include "QuandrelApple/LoopbackHarness/MacProductClipboardLiveSessionSmoke.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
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

struct UsageError {
    std::string message;
};

struct Options {
    double timeout = 30;
    std::map<std::string, std::string> values; // "--root" and the like
    std::set<std::string> flags;               // "--loopback"

    std::optional<std::filesystem::path> path(const std::string& name) const {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<std::filesystem::path>(found->second);
    }
};

struct Subcommand {
    std::vector<std::string> options; // value options besides --timeout
    std::vector<std::string> flags;   // options without a value
    std::function<std::string(const Options&)> run;
};

const std::map<std::string, Subcommand>& subcommands() {
    static const std::map<std::string, Subcommand> table{
        {"bridge-hub",
         {{},
          {"--loopback"},
          [](const Options& options) {
              std::optional<quandrel::BridgeSessionClientResult> loopback;
              if (options.flags.contains("--loopback")) {
                  loopback = quandrel::BridgeSessionClientLoopbackSmoke::run(options.timeout);
              }
              return quandrel::MacBridgeHubSmokeReport::render(quandrel::MacBridgeHubSmoke::run(), loopback);
          }}},
        {"clipboard-live-session",
         {{},
          {},
          [](const Options& options) {
              return quandrel::MacProductClipboardLiveSessionSmokeReport::render(
                  quandrel::MacProductClipboardLiveSessionSmoke::run(options.timeout));
          }}},
        // ---- Live evidence: the Dashboard status check (the embedded status unless
        // --file names one, read through the bounded reader).
        {"dashboard-live-real-display",
         {{"--file"},
          {},
          [](const Options& options) {
              namespace Consumer = quandrel::WindowsDashboardLiveRealDisplayConsumer;
              const auto path = options.path("--file");
              const auto result =
                  path ? Consumer::run(quandrel::readHarnessDocumentFile(*path)) : Consumer::run();
              return quandrel::WindowsDashboardLiveRealDisplayConsumerSmokeReport::render(
                  result, path ? std::optional<std::string>(path->string()) : std::nullopt);
          }}},
        // ---- end of live evidence
        {"display-canvas-live-session",
         {{},
          {},
          [](const Options& options) {
              return quandrel::AppleDisplayCanvasLiveSessionReceiveSmokeReport::render(
                  quandrel::AppleDisplayCanvasLiveSessionReceiveSmoke::run(options.timeout));
          }}},
        {"display-canvas-repeated-preview",
         {{},
          {},
          [](const Options& options) {
              return quandrel::AppleDisplayCanvasRepeatedPreviewSmokeReport::render(
                  quandrel::AppleDisplayCanvasRepeatedPreviewSmoke::run(options.timeout));
          }}},
        {"durable-save",
         {{"--root"},
          {},
          [](const Options& options) {
              return quandrel::AppleFilesReceiverDurableSaveSmokeReport::render(
                  quandrel::AppleFilesReceiverDurableSaveSmoke::run(options.path("--root")));
          }}},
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
              return quandrel::MacLiveClipboardUIPanelSmokeReport::render(
                  quandrel::MacLiveClipboardUIPanelSmoke::run(dashboard, offer),
                  dashboardPath ? std::optional<std::string>(dashboardPath->string()) : std::nullopt);
          }}},
        {"files-inbox-live-session",
         {{"--root"},
          {},
          [](const Options& options) {
              return quandrel::AppleFilesInboxLiveSessionReceiveSmokeReport::render(
                  quandrel::AppleFilesInboxLiveSessionReceiveSmoke::run(options.path("--root"),
                                                                        options.timeout));
          }}},
    };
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
            name == "--timeout" ||
            std::find(subcommand.options.begin(), subcommand.options.end(), name) != subcommand.options.end();
        if (!known) {
            throw UsageError{"unknown option \"" + name + "\""};
        }
        if (i + 1 >= args.size()) {
            throw UsageError{name + " needs a value"};
        }
        const std::string& value = args[++i];
        if (name == "--timeout") {
            options.timeout = parseTimeout(value);
        } else {
            options.values[name] = value;
        }
    }
    return options;
}

void printUsage(std::ostream& out) {
    out << "usage: quandrel-harness <subcommand> [--timeout S] [options]\nsubcommands:";
    for (const auto& [name, subcommand] : subcommands()) {
        out << "\n  " << name;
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
    if (argc < 2) {
        printUsage(std::cerr);
        return 2;
    }
    const std::string name = argv[1];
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
    try {
        std::cout << found->second.run(options) << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
