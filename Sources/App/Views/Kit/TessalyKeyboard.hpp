#pragma once

// The keyboard the Linux way for every window of the application: a focused
// button takes Return like Space (before any window shortcut or surface default
// sees it), and a focus trap keeps Tab inside a sheet or a panel.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace quandrel {

class TessalyKeyboard final : public QObject {
    Q_OBJECT
public:
    // Once per process, after the application object exists.
    static void install();

    // "none", "default", "button" or "control": what of `scope` holds `focused`
    // (a KeyFocus name); `defaultButton` is the surface's default, if any.
    static QString focusKind(const QQuickItem* focused, const QQuickItem* scope,
                             const QQuickItem* defaultButton);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Keeps Tab and Backtab among the controls inside `scope` (its parent unless told)
// while `active`; `enter` puts the focus inside with the ring shown.
class TessalyFocusTrap : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QQuickItem* scope READ scope WRITE setScope NOTIFY scopeChanged)
    // At the last control Tab goes back to the first; without, the end holds.
    Q_PROPERTY(bool wraps READ wraps WRITE setWraps NOTIFY wrapsChanged)
    // At the first control Backtab goes round to the last; without, the first holds
    // (the popover: its last control, Quit, is never one Backtab from its first answer).
    Q_PROPERTY(bool backtabWraps READ backtabWraps WRITE setBacktabWraps NOTIFY backtabWrapsChanged)

public:
    explicit TessalyFocusTrap(QQuickItem* parent = nullptr);
    ~TessalyFocusTrap() override;

    bool active() const { return active_; }
    void setActive(bool active);
    QQuickItem* scope() const;
    void setScope(QQuickItem* scope);
    bool wraps() const { return wraps_; }
    void setWraps(bool wraps);
    bool backtabWraps() const { return backtabWraps_; }
    void setBacktabWraps(bool wraps);

    // Focuses `preferred` when it can take the focus, else the first control inside;
    // false when nothing inside can.
    Q_INVOKABLE bool enter(QQuickItem* preferred = nullptr);
    // Whether a showing control inside the scope holds the window's focus.
    Q_INVOKABLE bool holdsFocus() const;
    // The controls inside in Tab order.
    QList<QQuickItem*> controls() const;
    // What of the scope holds the focus now, as TessalyKeyboard::focusKind says.
    Q_INVOKABLE QString focusKind(QQuickItem* defaultButton = nullptr) const;

signals:
    void activeChanged();
    void scopeChanged();
    void wrapsChanged();
    void backtabWrapsChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow(QQuickWindow* window);
    bool scopeHolds(const QQuickItem* item) const;

    bool active_ = false;
    bool wraps_ = true;
    bool backtabWraps_ = true;
    QPointer<QQuickItem> scope_;
    QPointer<QQuickWindow> watched_;
};

} // namespace quandrel
