#include "App/Views/Kit/TessalyKeyboard.hpp"

#include "App/Presentation/Kit/KeyboardAnswers.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>

namespace quandrel {

namespace {

bool isButton(const QQuickItem* item) {
    return item != nullptr && item->inherits("QQuickAbstractButton");
}

bool isReturn(const QKeyEvent& event) {
    const Qt::KeyboardModifiers held =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && !held;
}

// The focused button a Return in `watched` goes to, if the rule gives it the key.
QQuickItem* buttonTakingReturn(QObject* watched) {
    QQuickItem* item = nullptr;
    if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
        item = window->activeFocusItem();
    } else if (auto* quickItem = qobject_cast<QQuickItem*>(watched);
               quickItem && quickItem->hasActiveFocus()) {
        item = quickItem;
    }
    if (!isButton(item) || !item->isEnabled() || !item->isVisible()) {
        return nullptr;
    }
    const auto answer = keyboardAnswer(KeyPress::returnKey, KeyFocus::button, false, false);
    return answer == KeyAnswer::focusedControl ? item : nullptr;
}

bool isTab(const QKeyEvent& event, bool& forward) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::AltModifier) ||
        modifiers.testFlag(Qt::MetaModifier)) {
        return false;
    }
    if (event.key() == Qt::Key_Backtab ||
        (event.key() == Qt::Key_Tab && modifiers.testFlag(Qt::ShiftModifier))) {
        forward = false;
        return true;
    }
    if (event.key() == Qt::Key_Tab) {
        forward = true;
        return true;
    }
    return false;
}

bool within(const QQuickItem* item, const QQuickItem* scope) {
    for (const QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
        if (up == scope) {
            return true;
        }
    }
    return false;
}

// Visible all the way up and taking input (a sheet fading in counts already).
bool showing(const QQuickItem* item) {
    return item->isVisible() && item->isEnabled();
}

} // namespace

void TessalyKeyboard::install() {
    static TessalyKeyboard* filter = nullptr;
    if (filter == nullptr && QCoreApplication::instance() != nullptr) {
        filter = new TessalyKeyboard;
        filter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

QString TessalyKeyboard::focusKind(const QQuickItem* focused, const QQuickItem* scope,
                                   const QQuickItem* defaultButton) {
    // A hidden or disabled holder (a button its sheet's new question took away) is no
    // control the person sees: the surface answers as if nothing had the focus.
    if (focused == nullptr || (scope != nullptr && !within(focused, scope)) || !focused->activeFocusOnTab() ||
        !showing(focused)) {
        return QStringLiteral("none");
    }
    if (defaultButton != nullptr && focused == defaultButton) {
        return QStringLiteral("default");
    }
    return isButton(focused) ? QStringLiteral("button") : QStringLiteral("control");
}

bool TessalyKeyboard::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) {
        return false;
    }
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (!isReturn(key)) {
        return false;
    }
    QQuickItem* button = buttonTakingReturn(watched);
    if (button == nullptr) {
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // The key is the button's: no window shortcut (a sheet's default) answers it.
        event->accept();
        return true;
    }
    if (!qobject_cast<QQuickWindow*>(watched)) {
        // Reached the button itself: the window's copy already pressed it.
        event->accept();
        return true;
    }
    if (type == QEvent::KeyPress && !key.isAutoRepeat()) {
        // A press and release of Space: the button's own click, its pressed look and its checks.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(button, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(button, &release);
    }
    event->accept();
    return true;
}

// ---- Focus trap ----

TessalyFocusTrap::TessalyFocusTrap(QQuickItem* parent) : QQuickItem(parent) {
    setVisible(false);
    setActiveFocusOnTab(false);
}

TessalyFocusTrap::~TessalyFocusTrap() {
    if (watched_) {
        watched_->removeEventFilter(this);
    }
}

void TessalyFocusTrap::setActive(bool active) {
    if (active_ == active) {
        return;
    }
    active_ = active;
    emit activeChanged();
}

QQuickItem* TessalyFocusTrap::scope() const {
    return scope_ ? scope_.data() : parentItem();
}

void TessalyFocusTrap::setScope(QQuickItem* scope) {
    if (scope_ == scope) {
        return;
    }
    scope_ = scope;
    emit scopeChanged();
}

void TessalyFocusTrap::setWraps(bool wraps) {
    if (wraps_ == wraps) {
        return;
    }
    wraps_ = wraps;
    emit wrapsChanged();
}

void TessalyFocusTrap::setBacktabWraps(bool wraps) {
    if (backtabWraps_ == wraps) {
        return;
    }
    backtabWraps_ = wraps;
    emit backtabWrapsChanged();
}

void TessalyFocusTrap::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) {
        watchWindow(value.window);
    }
    QQuickItem::itemChange(change, value);
}

void TessalyFocusTrap::watchWindow(QQuickWindow* window) {
    if (watched_ == window) {
        return;
    }
    if (watched_) {
        watched_->removeEventFilter(this);
    }
    watched_ = window;
    if (window != nullptr) {
        window->installEventFilter(this);
    }
}

bool TessalyFocusTrap::scopeHolds(const QQuickItem* item) const {
    return within(item, scope());
}

QList<QQuickItem*> TessalyFocusTrap::controls() const {
    QList<QQuickItem*> found;
    QQuickItem* root = scope();
    if (root == nullptr || !root->isVisible()) {
        return found;
    }
    // The window's Tab chain, from the scope on, once round; only what lies inside counts.
    QQuickItem* item = root;
    QQuickItem* firstSeen = nullptr;
    for (int step = 0; step < 10000; ++step) {
        item = item->nextItemInFocusChain(true);
        if (item == nullptr || item == firstSeen) {
            break;
        }
        if (firstSeen == nullptr) {
            firstSeen = item;
        }
        if (scopeHolds(item) && item->activeFocusOnTab() && showing(item) && !found.contains(item)) {
            found << item;
        }
    }
    return found;
}

bool TessalyFocusTrap::enter(QQuickItem* preferred) {
    const auto list = controls();
    QQuickItem* target = preferred != nullptr && list.contains(preferred) ? preferred
                         : list.isEmpty()                                 ? nullptr
                                                                          : list.first();
    if (target == nullptr) {
        return false;
    }
    // A Tab reason: the focus ring shows, as after Tab.
    target->forceActiveFocus(Qt::TabFocusReason);
    return true;
}

bool TessalyFocusTrap::holdsFocus() const {
    const QQuickWindow* window = this->window();
    const QQuickItem* focused = window != nullptr ? window->activeFocusItem() : nullptr;
    return focused != nullptr && scopeHolds(focused) && showing(focused);
}

QString TessalyFocusTrap::focusKind(QQuickItem* defaultButton) const {
    const QQuickWindow* window = this->window();
    return TessalyKeyboard::focusKind(window ? window->activeFocusItem() : nullptr, scope(), defaultButton);
}

bool TessalyFocusTrap::eventFilter(QObject* watched, QEvent* event) {
    if (watched != watched_ || !active_ || event->type() != QEvent::KeyPress) {
        return false;
    }
    bool forward = true;
    if (!isTab(static_cast<const QKeyEvent&>(*event), forward)) {
        return false;
    }
    const auto list = controls();
    if (list.isEmpty()) {
        return false;
    }
    QQuickItem* current = watched_->activeFocusItem();
    const auto index = current != nullptr ? list.indexOf(current) : -1;
    QQuickItem* target = nullptr;
    if (index < 0) {
        // Coming from outside, Backtab lands on the last control only where it may go round.
        target = forward || !backtabWraps_ ? list.first() : list.last();
    } else {
        auto next = index + (forward ? 1 : -1);
        if (next < 0) {
            next = backtabWraps_ ? list.size() - 1 : index;
        } else if (next >= list.size()) {
            next = wraps_ ? 0 : index;
        }
        target = list.at(next);
    }
    target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    event->accept();
    return true;
}

} // namespace quandrel
