#pragma once

#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Files.hpp"

namespace quandrel {

// One outgoing file transfer, described by the offer that went to the peer.
struct MacUnifiedFileSendOperation {
    MacUnifiedFileOfferFrame offer;
};

} // namespace quandrel
