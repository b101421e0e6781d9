#pragma once

// What the quit-time teardown of the workspace service could not release. Thrown
// only with at least one flag set; the interface words its notice from the flags.

#include "Platform/Core/Error.hpp"

#include <string>

namespace quandrel {

class TerminationCleanupFailure : public Error {
public:
    TerminationCleanupFailure(bool screenFailed, bool signatureFailed)
        : Error(describe(screenFailed, signatureFailed)), screenFailed(screenFailed),
          signatureFailed(signatureFailed) {}

    bool screenFailed = false;    // the hosted screen stream was not released
    bool signatureFailed = false; // the signature-pad stream was not released

    bool operator==(const TerminationCleanupFailure& other) const {
        return screenFailed == other.screenFailed && signatureFailed == other.signatureFailed;
    }

private:
    static std::string describe(bool screen, bool signature) {
        std::string text = "Termination cleanup failed:";
        text += screen ? " screen" : "";
        text += signature ? " signature" : "";
        return text;
    }
};

} // namespace quandrel
