// Exists for: the identity resolve of a browsed host, as it reads the host's reply.
// Reach: DnsSdIdentityResolveOperation::received DnsSdIdentityResolveOperation::extractFirstPayload
// Reach: DnsSdIdentityResolveOperation::validate DnsSdIdentityResolveOperation::finish
// The identity reply of a browsed host, as one resolve attempt reads it from a
// real connection on 127.0.0.1. The harness is the host: it reads the request,
// then writes the reply in pieces and waits after each until the attempt has
// taken it in, so every input cuts the stream the same way.
//   byte 0: the piece size (0: 1-byte writes);
//   byte 1: odd: the rest is written as it is (lengths, framing and all);
//           even: the rest is the reply's text, then, after the first NUL byte,
//           bytes the host sends after the reply. "$PORT" in the text becomes the
//           port the attempt reached, then the harness frames the text.
// Whatever arrives: the attempt ends once, with an identity or one of the
// discovery, framing or JSON errors, and an identity hands every byte that
// followed its reply, unchanged and first, to whoever takes the connection.
#include "FuzzSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "PlatformTests/Network/NetworkTestSupport.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/Protocol/FrameTransport.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace quandrel {

struct DnsSdIdentityResolveOperationTestAccess {
    // The reply bytes the attempt holds, and whether it has ended; read on its queue.
    static std::pair<std::size_t, bool> progress(DnsSdIdentityResolveOperation& operation) {
        std::pair<std::size_t, bool> value;
        operation.queue_->sync([&] { value = {operation.receiveBuffer_.size(), operation.finished_}; });
        return value;
    }
};

} // namespace quandrel

namespace {

using namespace quandrel;
using Access = DnsSdIdentityResolveOperationTestAccess;
using Operation = DnsSdIdentityResolveOperation;

constexpr const char* instanceID = "AbCdEfGhIjKlMnOpQrStUv";

const network_testing::RawListener& host() {
    static const auto* value = new network_testing::RawListener(); // lives for the process
    return *value;
}

const DnsSdWorkspaceIdentityResolve& request() {
    static const auto value =
        DnsSdWorkspaceIdentityResolve::make("request-1", "phone-1", instanceID, "AbCdEfGhIjKlMnOpQrStUvWx");
    return value;
}

DnsSdDiscoveryEnvironment environment() {
    return {nullptr,
            // The attempt's deadline never fires: the harness ends every stream itself.
            [](const std::shared_ptr<platform::NetworkQueue>&, std::chrono::steady_clock::duration,
               std::function<void()>) { return DnsSdDiscoveryEnvironment::CancelDeadline([] {}); },
            [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); }};
}

struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::optional<Operation::Outcome> value;

    void set(Operation::Outcome outcome) {
        std::lock_guard lock(mutex);
        if (++count == 1) {
            value = std::move(outcome);
        }
        changed.notify_all();
    }
    Operation::Outcome wait() {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return count > 0; })) {
            std::abort(); // the attempt never ended
        }
        return std::move(*value);
    }
};

void replace(std::string& text, std::string_view token, const std::string& value) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
}

// The host's side of the stream, and where the reply ends in it (if framed).
Bytes hostStream(const std::uint8_t* data, std::size_t size, bool raw) {
    if (raw) {
        return Bytes(data, data + size);
    }
    const auto* nul = std::find(data, data + size, std::uint8_t{0});
    std::string text(data, nul);
    replace(text, "$PORT", std::to_string(host().port()));
    Bytes stream = fuzzing::framed(bytesOf(text));
    if (nul != data + size) {
        stream.insert(stream.end(), nul + 1, data + size);
    }
    return stream;
}

bool expectedError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DnsSdWorkspaceDiscoveryError&) {
    } catch (const FrameError&) {
    } catch (const platform::JsonReadError&) {
    } catch (...) {
        return false;
    }
    return true;
}

// What the taker of the kept connection reads first.
Bytes firstRead(const std::shared_ptr<platform::TcpConnection>& connection) {
    auto received = std::make_shared<std::promise<Bytes>>();
    connection->receive(1, platform::TcpConnection::maximumReceiveLength,
                        [received](Bytes content, bool, std::optional<platform::NetworkError>) {
                            received->set_value(std::move(content));
                        });
    auto future = received->get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::abort();
    }
    return future.get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietSystemLog();
    if (size < 2) {
        return 0;
    }
    const std::size_t step = data[0] == 0 ? 1 : data[0];
    const Bytes stream = hostStream(data + 2, size - 2, (data[1] & 1) != 0);

    DnsSdWorkspaceService service{
        {platform::NetworkEndpoint::hostPort("127.0.0.1", host().port()), instanceID}, "Studio", {}};
    auto outcome = std::make_shared<Outcome>();
    auto operation = std::make_shared<Operation>(
        service, request(), 2.5, [outcome](Operation::Outcome value) { outcome->set(std::move(value)); },
        environment());
    operation->start();
    auto peer = host().accept(10'000);
    if (peer.get() < 0) {
        std::abort();
    }
    // The request, exactly, framed.
    std::string header = network_testing::readRaw(peer.get(), 4);
    // A connection that ends before its request (a busy machine, or one left in
    // the listener's queue by an earlier input) proves nothing about this input:
    // this attempt's own connection may still be waiting behind it.
    for (int tries = 0; header.size() != 4 && tries < 3; ++tries) {
        auto next = host().accept(2'000);
        if (next.get() < 0) {
            ::shutdown(peer.get(), SHUT_RDWR); // the attempt's own: it ends as with a vanished host
            (void)outcome->wait();
            return 0;
        }
        peer = std::move(next);
        header = network_testing::readRaw(peer.get(), 4);
    }
    if (header.size() != 4) {
        ::shutdown(peer.get(), SHUT_RDWR);
        (void)outcome->wait();
        return 0;
    }
    const auto length = static_cast<std::size_t>(FrameCodec{}.payloadLength(bytesOf(header)));
    if (length == 0 || DnsSdWorkspaceIdentityResolve::decodeStrict(
                           bytesOf(network_testing::readRaw(peer.get(), length))) != request()) {
        std::abort();
    }

    std::size_t written = 0;
    bool finished = false;
    while (written < stream.size() && !finished) {
        const std::size_t piece = std::min(step, stream.size() - written);
        network_testing::writeAllRaw(peer.get(),
                                     std::string(stream.begin() + std::ptrdiff_t(written),
                                                 stream.begin() + std::ptrdiff_t(written + piece)));
        written += piece;
        // Until the attempt has the piece (or has ended): the next one is a read of its own.
        if (!fuzzing::waitFor([&] {
                const auto [held, ended] = Access::progress(*operation);
                finished = ended;
                return ended || held == written;
            })) {
            std::abort();
        }
    }
    if (!finished) {
        ::shutdown(peer.get(), SHUT_WR); // the end of the host's stream
    }
    auto result = outcome->wait();
    if (result.error) {
        if (!expectedError(result.error)) {
            std::abort();
        }
        return 0;
    }
    // The reply was framed: what followed it is handed on, whole and first.
    const std::size_t replyEnd =
        4 + static_cast<std::size_t>(FrameCodec{}.payloadLength(ByteView(stream.data(), 4)));
    auto connection = result.value->connection->take();
    if (!connection || written < replyEnd) {
        std::abort();
    }
    if (written > replyEnd) {
        const Bytes after(stream.begin() + std::ptrdiff_t(replyEnd),
                          stream.begin() + std::ptrdiff_t(written));
        if (firstRead(connection) != after) {
            std::abort();
        }
    }
    connection->cancel();
    if (outcome->count != 1) {
        std::abort();
    }
    return 0;
}
