// Exists for: the harness documents' decoders and their consumers.
// Reach: WindowsDemoPackage::decode WindowsDemoLaunchpad::decode WindowsDemoLiveSessionHandoff::decode
// Reach: WindowsDashboardStatus::decode DemoPackageConsumer::run DemoLaunchpadRealDisplayConsumer::run
// Reach: DemoLiveSessionHandoffConsumer::run
// The harness documents a Windows host's tooling leaves behind: any bytes end in
// a record or a JsonReadError. A record equals itself and a second decode of the
// same bytes, and its look-ups by name find what they were asked for. A record
// also goes through its consumer: an error of the consumer, or a result whose
// report has its fixed number of lines, whatever the document's values hold.
//
// Input: the first byte picks the document (demo package, launchpad, live-session
// hand-off, Dashboard status); the rest is the document's text.
#include "HarnessKit/DemoPackage/DemoPackageConsumer.hpp"
#include "HarnessKit/DemoPackage/DemoLaunchpadRealDisplayConsumer.hpp"
#include "HarnessKit/HarnessSupport/WindowsDemoPackage.hpp"
#include "HarnessKit/LiveEvidence/DemoLiveSessionHandoffConsumer.hpp"
#include "HarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"
#include "HarnessKit/HarnessSupport/WindowsDemoLiveSessionHandoff.hpp"

#include "Platform/Json/Json.hpp"
#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using namespace quandrel;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <class T> T decodedTwice(ByteView bytes) {
    T first = T::decode(bytes);
    const T second = T::decode(bytes);
    require(first == second && first == first);
    return first;
}

void checkDashboard(const WindowsDashboardStatus& status) {
    for (const auto& lane : status.mvpVisibleLanes.lanes) {
        const auto found = status.mvpVisibleLanes.lane(lane.name);
        require(found.has_value() && sameHarnessText(found->name, lane.name));
    }
    if (status.mvpGate) {
        for (const auto& artifact : status.mvpGate->artifacts) {
            const auto found = status.mvpGate->artifact(artifact.name);
            require(found.has_value() && sameHarnessText(found->name, artifact.name));
        }
    }
}

void checkHandoff(const WindowsDemoLiveSessionHandoff& handoff) {
    for (const auto& lane : handoff.lanes) {
        if (lane.expectedFrame) {
            const auto& frame = *lane.expectedFrame;
            require(frame.hasConcreteDimensions() == (frame.width > 0 && frame.height > 0));
            require(frame.hasConcreteByteLength() == (frame.byteLength > 0));
        }
    }
}

// A run ends in the consumer's error or in a result; the result renders, and its
// report has exactly `lines` lines.
template <class ConsumerError>
void checkConsumer(const std::function<std::string()>& runAndRender, long lines) {
    std::string report;
    try {
        report = runAndRender();
    } catch (const ConsumerError&) {
        return;
    }
    require(std::count(report.begin(), report.end(), '\n') == lines - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const ByteView document(data + 1, size - 1);
    try {
        switch (data[0] % 4) {
        case 0:
            (void)decodedTwice<WindowsDemoPackage>(document);
            checkConsumer<DemoPackageConsumerError>(
                [&] {
                    return DemoPackageConsumerSmokeReport::render(DemoPackageConsumer::run(document),
                                                                     std::nullopt);
                },
                34);
            break;
        case 1:
            require(decodedTwice<WindowsDemoLaunchpad>(document)
                        .realDisplayCapture.artifacts.requiredPaths()
                        .size() == 3);
            checkConsumer<DemoLaunchpadRealDisplayConsumerError>(
                [&] {
                    return DemoLaunchpadRealDisplayConsumerSmokeReport::render(
                        DemoLaunchpadRealDisplayConsumer::run(document), std::nullopt);
                },
                20);
            break;
        case 2:
            checkHandoff(decodedTwice<WindowsDemoLiveSessionHandoff>(document));
            checkConsumer<DemoLiveSessionHandoffConsumerError>(
                [&] {
                    return DemoLiveSessionHandoffSmokeReport::render(
                        DemoLiveSessionHandoffConsumer::run(document), std::nullopt);
                },
                38);
            break;
        default:
            checkDashboard(decodedTwice<WindowsDashboardStatus>(document));
            break;
        }
    } catch (const platform::JsonReadError&) {
        // A refused document: the one failure these readers have.
    }
    return 0;
}
