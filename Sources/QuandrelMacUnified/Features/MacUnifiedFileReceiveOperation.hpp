#pragma once

#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Files.hpp"

namespace quandrel {

// One incoming file transfer, described by the peer's offer.
struct MacUnifiedFileReceiveOperation {
    MacUnifiedFileOfferFrame offer;

    // Invalidates the operation, closes its files and removes its staging folder.
    // Until receiving is built nothing is ever staged.
    void cleanup() {}
};

} // namespace quandrel
