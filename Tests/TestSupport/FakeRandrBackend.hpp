#pragma once

// An X server's RandR in memory, for the virtual display's tests: monitors, the
// framebuffer and its size range, and knobs for the failures a real server shows.

#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/RandrMonitors.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quandrel::testing {

class FakeRandrBackend : public platform::RandrBackend {
    template <class F> auto locked(F f) -> decltype(f()) {
        std::lock_guard lock(mutex);
        return f();
    }

public:
    // A 1920x1080 framebuffer holding one primary monitor "Main", growable to 8192x8192.
    FakeRandrBackend() {
        platform::RandrMonitor main;
        main.nameAtom = internAtom("Main");
        main.name = "Main";
        main.primary = true;
        main.width = 1920;
        main.height = 1080;
        main.widthMillimeters = 508;
        main.heightMillimeters = 286;
        main.outputs = {63};
        monitorList.push_back(main);
    }

    platform::RandrVersion version() override {
        return locked([&] { return versionValue; });
    }
    std::vector<platform::RandrMonitor> monitors() override {
        return locked([&] {
            std::vector<platform::RandrMonitor> shown;
            for (const auto& monitor : monitorList) {
                if (!hidden.count(monitor.nameAtom)) {
                    shown.push_back(monitor);
                }
            }
            return shown;
        });
    }
    std::optional<double> refreshRate(const platform::RandrMonitor& monitor) override {
        return monitor.outputs.empty() ? std::nullopt : std::optional<double>(60.0);
    }
    platform::RandrScreenSize screenSize() override {
        return locked([&] { return size; });
    }
    platform::RandrScreenSizeRange screenSizeRange() override {
        return locked([&] { return range; });
    }
    void setScreenSize(const platform::RandrScreenSize& newSize) override {
        locked([&] {
            calls.push_back("setScreenSize " + std::to_string(newSize.width) + "x" +
                            std::to_string(newSize.height));
            size = newSize;
            return 0;
        });
    }
    std::uint32_t internAtom(std::string_view name) override {
        std::lock_guard lock(mutex);
        auto [it, inserted] = atoms.emplace(std::string(name), nextAtom);
        if (inserted) {
            ++nextAtom;
        }
        return it->second;
    }
    void setMonitor(const platform::RandrMonitor& monitor) override {
        std::lock_guard lock(mutex);
        calls.push_back("setMonitor " + std::to_string(monitor.nameAtom));
        if (failSetMonitor) {
            throw platform::CaptureError::requestFailed("RRSetMonitor", "X error 8 (request 140.43)");
        }
        platform::RandrMonitor stored = monitor;
        for (const auto& [name, atom] : atoms) {
            if (atom == monitor.nameAtom) {
                stored.name = name;
            }
        }
        std::erase_if(monitorList, [&](const auto& m) { return m.nameAtom == monitor.nameAtom; });
        if (!swallowSetMonitor) {
            monitorList.push_back(stored);
        }
    }
    void deleteMonitor(std::uint32_t nameAtom) override {
        std::lock_guard lock(mutex);
        calls.push_back("deleteMonitor " + std::to_string(nameAtom));
        if (!stuck.count(nameAtom)) {
            std::erase_if(monitorList, [&](const auto& m) { return m.nameAtom == nameAtom; });
        }
    }

    std::size_t callCount(const std::string& call) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

    std::mutex mutex;
    platform::RandrVersion versionValue{1, 6};
    std::vector<platform::RandrMonitor> monitorList;
    platform::RandrScreenSize size{1920, 1080, 508, 286};
    platform::RandrScreenSizeRange range{8, 8, 8192, 8192};
    std::map<std::string, std::uint32_t> atoms;
    std::uint32_t nextAtom = 300;
    std::set<std::uint32_t> stuck;  // deleteMonitor leaves these in place
    std::set<std::uint32_t> hidden; // monitors() leaves these out
    bool swallowSetMonitor = false; // accepted, never listed
    bool failSetMonitor = false;
    std::vector<std::string> calls;
};

} // namespace quandrel::testing
