#pragma once

// The settings window: 760 x 480, attached to the main window. It opens centred
// on its owner (kept inside the owner's screen), moves with it, leaves with it
// when it is minimised, returns when it becomes active again and closes with it.
// Main queue only.

#include "App/Shell/ShellPorts.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quandrel {

class SettingsWindowController : public ShellWindowDelegate,
                                    public std::enable_shared_from_this<SettingsWindowController> {
public:
    static constexpr double width = 760;
    static constexpr double height = 480;
    static constexpr int maximumAttempts = 40;
    static constexpr double retryInterval = 0.05;

    using OwnerProvider = std::function<std::shared_ptr<ShellWindow>()>;
    // Gets the presentation and the close action (close with the owner's focus given back).
    using ContentBuilder =
        std::function<ShellContent(std::shared_ptr<SettingsWindowPresentation>, std::function<void()>)>;

    static std::shared_ptr<SettingsWindowController> make(std::shared_ptr<ShellApplication> application,
                                                             std::string title);

    void present(OwnerProvider owner, ContentBuilder content);
    void close(bool restoreOwnerFocus);

    bool isPresented() const { return isPresented_; }
    // Called after `isPresented` changed.
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
    const std::shared_ptr<ShellWindow>& window() const { return window_; }
    std::shared_ptr<ShellWindow> ownerWindow() const { return ownerWindow_.lock(); }
    const std::shared_ptr<SettingsWindowPresentation>& presentation() const { return presentation_; }
    std::int64_t generation() const { return generation_; }

    bool windowShouldClose(ShellWindow& window) override;
    void windowEvent(ShellWindow&, WindowEvent) override {}

    // The frame for an owner: centred on it, then inside the owner screen's
    // visible frame where it fits, else against its left and bottom edges.
    static ShellRect placement(const ShellRect& owner, const std::optional<ShellRect>& visibleFrame);

private:
    SettingsWindowController(std::shared_ptr<ShellApplication> application, std::string title)
        : application_(std::move(application)), title_(std::move(title)) {}
    void materialize(OwnerProvider owner, ContentBuilder content, std::int64_t generation, int attempt);
    void showIfOwnerVisible();
    void setPresented(bool presented);

    std::shared_ptr<ShellApplication> application_;
    std::string title_;
    bool isPresented_ = false;
    std::shared_ptr<ShellWindow> window_;
    std::weak_ptr<ShellWindow> ownerWindow_;
    std::shared_ptr<SettingsWindowPresentation> presentation_ =
        std::make_shared<SettingsWindowPresentation>();
    std::int64_t generation_ = 0;
    std::vector<std::uint64_t> observers_;
    std::function<void()> changed_;
};

} // namespace quandrel
