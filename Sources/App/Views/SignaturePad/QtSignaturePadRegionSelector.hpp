#pragma once

// The signing-region selector on X11: one frameless panel over each RandR
// monitor, kept above everything, showing a still picture of the monitor taken
// once our own windows stepped aside (without a compositor a translucent window
// reads back opaque), dimmed outside the selection.

#include "App/Presentation/Kit/SignaturePadRegionSelector.hpp"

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

class SignaturePadRegionPanel final : public QRasterWindow {
    Q_OBJECT
public:
    SignaturePadRegionPanel(QScreen* screen, const SignaturePadSelectorScreen& target,
                                 std::shared_ptr<SignaturePadRegionSelectorView> view);

    void setStill(QImage still);
    const SignaturePadSelectorScreen& target() const { return target_; }
    SignaturePadRegionSelectorView& view() const { return *view_; }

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
    SignaturePadSelectorScreen target_;
    std::shared_ptr<SignaturePadRegionSelectorView> view_;
    QImage still_;
};

class QtSignaturePadRegionSelectorPort final : public QObject, public SignaturePadRegionSelectorPort {
    Q_OBJECT
public:
    QtSignaturePadRegionSelectorPort();
    ~QtSignaturePadRegionSelectorPort() override;

    std::vector<OwnWindow> visibleApplicationWindows() override;
    void hideWindow(WindowID window) override;
    void showWindow(WindowID window) override;
    void activateWindow(WindowID window) override;
    bool makePanel(const SignaturePadSelectorScreen& screen,
                   std::shared_ptr<SignaturePadRegionSelectorView> view) override;
    void showPanels() override;
    void removePanels() override;
    std::optional<std::vector<platform::WindowListEntry>> onScreenWindows() override;
    std::int32_t ownProcessIdentifier() override;

    const std::vector<QPointer<SignaturePadRegionPanel>>& panels() const { return panels_; }

    // Every monitor, with its name atom as the display id.
    static std::vector<SignaturePadSelectorScreen> targetScreens();

private:
    void grabAndShow();

    std::vector<QPointer<SignaturePadRegionPanel>> panels_;
    std::vector<QPointer<QWindow>> known_; // the windows handed out by id
    QTimer settle_;
};

} // namespace quandrel
