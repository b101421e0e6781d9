#pragma once

#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Files.hpp"

namespace quandrel {

// One incoming file transfer, described by the peer's offer.
struct MacUnifiedFileReceiveOperation {
    MacUnifiedFileOfferFrame offer;
};

} // namespace quandrel
