#pragma once

// The update checker. Its least form has no release catalogue configured: it
// remembers that it was started and a check finds nothing to do.

#include <memory>
#include <mutex>

namespace quandrel {

class MacSoftwareUpdateController {
public:
    static std::shared_ptr<MacSoftwareUpdateController> shared();

    void start();
    void check();
    bool hasStarted() const;

private:
    mutable std::mutex mutex_;
    bool started_ = false;
};

} // namespace quandrel
