// The Windows side of a real-machine evidence run, from a process of its own: a
// pairing listener that reads the start and answers the sample pairing.challenge,
// and a display server that sends the sample frame, both on 127.0.0.1 with ports
// the system picks. It writes the evidence packet naming both to <packet file>,
// then prints one line
//   ready <pairing port> <display port> <challenge PIN>
// and exits 0 once both connections were served, 1 on a failure or when no run
// came within 90 seconds.
//   quandrel-evidence-peer <packet file>

#include "Platform/Json/Json.hpp"
#include "Core/Discovery/PairingClientCore.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/Discovery/PairingClientCoreSmoke.hpp"
#include "HarnessKit/Display/DisplayFrameTcpClient.hpp"
#include "HarnessKit/LiveEvidence/DemoRealMachineEvidenceSmoke.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

using namespace quandrel;

namespace {

// Ends the sending side, then reads until the run closes, so closing never resets
// a connection whose last bytes the run has not read yet.
void finish(int fd) {
    ::shutdown(fd, SHUT_WR);
    std::uint8_t sink[4096];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
}

void servePairing(LoopbackServingSide& side) {
    auto connection = side.accept();
    (void)readFramedPayload(FrameCodec{}, connection.fd());
    writeAll(FrameCodec{}.encodeJSON(PairingClientCoreSmoke::sampleChallenge().toJson()),
             connection.fd());
    finish(connection.fd());
}

void serveDisplay(LoopbackServingSide& side) {
    auto connection = side.accept();
    writeAll(encodedSampleDisplayFrame(FrameCodec{}), connection.fd());
    finish(connection.fd());
}

// Written beside its final name and renamed, so a reader never sees half a packet.
void writePacket(const std::filesystem::path& path, std::uint16_t pairingPort, std::uint16_t displayPort) {
    platform::Json packet = platform::parseJsonObject(DemoRealMachineEvidenceSmoke::fixturePacketJSON);
    packet["pairingTarget"] = "127.0.0.1:" + std::to_string(pairingPort);
    packet["displayTarget"] = "127.0.0.1:" + std::to_string(displayPort);
    const auto partial = std::filesystem::path(path.string() + ".partial");
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << packet.dump(2) << '\n';
        if (!file.flush()) {
            throw std::runtime_error("cannot write " + partial.string());
        }
    }
    std::filesystem::rename(partial, path);
}

} // namespace

int main(int argc, char** argv) {
    // A file name that looks like an option (a test runner's --gtest_list_tests, a typo)
    // is refused: the packet would otherwise land in a file of that name.
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        if (argc >= 2 && argv[1][0] == '-') {
            std::fprintf(stderr, "quandrel-evidence-peer: unknown option %s\n", argv[1]);
        }
        std::fprintf(stderr, "usage: quandrel-evidence-peer <packet file>\n");
        return 2;
    }
    try {
        const auto pairing = LoopbackServingSide::make();
        const auto display = LoopbackServingSide::make();
        writePacket(argv[1], pairing->port(), display->port());
        std::printf("ready %u %u %s\n", unsigned{pairing->port()}, unsigned{display->port()},
                    PairingClientCoreSmoke::sampleChallenge().pinDisplay.c_str());
        std::fflush(stdout);

        // Cancelling wakes every blocked accept, send and recv, so a run that never
        // comes (or never closes) cannot keep this process alive.
        std::promise<void> served;
        std::thread watchdog([&, done = served.get_future()] {
            if (done.wait_for(std::chrono::seconds(90)) == std::future_status::timeout) {
                pairing->cancel();
                display->cancel();
            }
        });
        auto displayLane = std::async(std::launch::async, [&] { serveDisplay(*display); });
        std::exception_ptr failure;
        try {
            servePairing(*pairing);
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            displayLane.get();
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
        served.set_value();
        watchdog.join();
        if (failure) {
            std::rethrow_exception(failure);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quandrel-evidence-peer: %s\n", error.what());
        return 1;
    }
}
