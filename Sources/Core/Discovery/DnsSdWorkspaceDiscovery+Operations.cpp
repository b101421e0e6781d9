#include "Core/Discovery/DnsSdWorkspaceDiscovery+Operations.hpp"

namespace quandrel {

DnsSdDiscoveryEnvironment DnsSdDiscoveryEnvironment::system() {
    platform::useSystemDnsSdForServiceEndpoints();
    DnsSdDiscoveryEnvironment environment;
    environment.dnsSd = platform::systemDnsSdBackend();
    environment.scheduleDeadline = [](const std::shared_ptr<platform::NetworkQueue>& queue,
                                      std::chrono::steady_clock::duration delay, std::function<void()> handler) {
        const auto timer = platform::Timer::schedule(queue, delay, std::move(handler));
        return CancelDeadline([timer] { timer.cancel(); });
    };
    environment.now = [] { return std::chrono::system_clock::now(); };
    return environment;
}

} // namespace quandrel
