#pragma once

// The application model's pointer-control operations as the client's viewer
// reaches them: the model implements them, and the home's control section holds the
// model through this port and calls it directly. Each looks for the service at
// the moment it runs and does nothing without one. On the model's executor.

#include <string_view>

namespace quandrel {

class AppControlOperations {
public:
    virtual ~AppControlOperations() = default;

    // Asks the host for control of its pointer; a refusal becomes the notice.
    virtual void requestControl() = 0;
    // Ends control (or its pending request) as "user_stop", only while this
    // computer's control activity is the current one.
    virtual void stopControl() = 0;
    // One pointer event in the host picture's normalised coordinates; `phase` is
    // the wire's ("began", "moved", "ended"). False when it was not sent.
    virtual bool sendControlPointer(std::string_view phase, double x, double y) = 0;
};

} // namespace quandrel
