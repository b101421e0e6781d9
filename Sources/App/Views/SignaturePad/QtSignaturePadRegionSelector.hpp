#pragma once

// The signing-region selector on X11: one frameless panel over each RandR
// monitor, kept above everything, showing a still picture of the monitor taken
// once our own windows stepped aside (without a compositor a translucent window
// reads back opaque), dimmed outside the selection.

#include "QuandrelMacApp/Presentation/Kit/MacSignaturePadRegionSelector.hpp"

#include <QImage>
#include <QPointer>
#include <QRasterWindow>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QScreen;

namespace quandrel {

class MacQtSignaturePadRegionPanel final : public QRasterWindow {
    Q_OBJECT
public:
    MacQtSignaturePadRegionPanel(QScreen* screen, const MacSignaturePadSelectorScreen& target,
                                 std::shared_ptr<MacSignaturePadRegionSelectorView> view);

    void setStill(QImage still);
    const MacSignaturePadSelectorScreen& target() const { return target_; }
    MacSignaturePadRegionSelectorView& view() const { return *view_; }

    // The panel's drawing: the still, dimmed outside the selection, and the
    // instruction or the selection's outline and label.
    static void paint(QPainter& painter, QSize size, const QImage& still,
                      const std::optional<platform::Rect>& selection);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MacSignaturePadSelectorScreen target_;
    std::shared_ptr<MacSignaturePadRegionSelectorView> view_;
    QImage still_;
};

class MacQtSignaturePadRegionSelectorPort final : public QObject, public MacSignaturePadRegionSelectorPort {
    Q_OBJECT
public:
    MacQtSignaturePadRegionSelectorPort();
    ~MacQtSignaturePadRegionSelectorPort() override;

    std::vector<OwnWindow> visibleApplicationWindows() override;
    void hideWindow(WindowID window) override;
    void showWindow(WindowID window) override;
    void activateWindow(WindowID window) override;
    bool makePanel(const MacSignaturePadSelectorScreen& screen,
                   std::shared_ptr<MacSignaturePadRegionSelectorView> view) override;
    void showPanels() override;
    void removePanels() override;
    std::optional<std::vector<platform::WindowListEntry>> onScreenWindows() override;
    std::int32_t ownProcessIdentifier() override;

    const std::vector<QPointer<MacQtSignaturePadRegionPanel>>& panels() const { return panels_; }

    // Every monitor, with its name atom as the display id.
    static std::vector<MacSignaturePadSelectorScreen> targetScreens();

private:
    void grabAndShow();

    std::vector<QPointer<MacQtSignaturePadRegionPanel>> panels_;
    std::vector<QPointer<QWindow>> known_; // the windows handed out by id
    QTimer settle_;
};

} // namespace quandrel
