#include "Platform/Sockets/TcpConnectionInfo.hpp"

// The kernel's header: glibc's <netinet/tcp.h> lacks the newer tcp_info fields.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>

namespace quandrel::platform {

std::optional<TcpConnectionInfo> readTcpConnectionInfo(int socket) noexcept {
    tcp_info info;
    std::memset(&info, 0, sizeof info);
    socklen_t length = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return std::nullopt;
    }
    int outstanding = 0;
    if (::ioctl(socket, SIOCOUTQ, &outstanding) != 0) {
        return std::nullopt;
    }
    TcpConnectionInfo sample;
    sample.smoothedRoundTripTimeMilliseconds = info.tcpi_rtt / 1000; // the kernel keeps microseconds
    sample.sendBufferBytes = outstanding < 0 ? 0 : std::uint32_t(outstanding);
    sample.retransmitPacketCount = info.tcpi_total_retrans;
    sample.retransmitByteCount = info.tcpi_bytes_retrans;
    sample.lossRecovery = info.tcpi_ca_state == TCP_CA_Recovery || info.tcpi_ca_state == TCP_CA_Loss;
    sample.reorderingDetected = info.tcpi_reord_seen > 0;
    return sample;
}

} // namespace quandrel::platform
