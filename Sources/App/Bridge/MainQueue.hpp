#pragma once

// The main queue: jobs run on the Qt event loop of the GUI thread, in the order
// they were submitted. The shell and the application model both live on it.

#include "Platform/Dispatch/SerialExecutor.hpp"

#include <QObject>

namespace quandrel {

class MainQueue final : public QObject, public platform::SerialExecutor {
    Q_OBJECT
public:
    // Create on the GUI thread, once the application object exists.
    MainQueue();

    void async(platform::DispatchWork work) override;
    void asyncAfter(double seconds, platform::DispatchWork work) override;
    bool isCurrent() const override;
};

} // namespace quandrel
