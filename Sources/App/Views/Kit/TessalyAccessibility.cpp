#include "App/Views/Kit/TessalyAccessibility.hpp"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QQuickItem>

#include <functional>

namespace quandrel {

namespace {

// Set while Qt Quick's own interface of an item is asked for, which is then wrapped.
thread_local bool askingQtQuick = false;

constexpr const char* expandedProperty = "accessibleExpanded";
// A control drawn as a text link: Qt Quick gives every button the push-button role once
// accessibility starts, whatever role its QML gave it.
constexpr const char* linkProperty = "accessibleLink";
// The role a control announces when its type's own would mislead (a button that opens
// a list of choices is a combo box): an Accessible.Role value.
constexpr const char* roleProperty = "accessibleRole";
// Set on a part of a window that a modal sheet or alert covers: what lies in it cannot be
// used until the sheet goes, and is announced so (not enabled, not focusable).
constexpr const char* blockedProperty = "accessibleBlocked";

bool underBlockedPart(const QQuickItem* item) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (at->property(blockedProperty).toBool()) {
            return true;
        }
    }
    return false;
}

bool isMenuRole(QAccessible::Role role) {
    return role == QAccessible::MenuItem || role == QAccessible::PopupMenu || role == QAccessible::MenuBar;
}

// A name as a person hears it: without the marks that isolate a peer's name for drawing,
// and, on a menu, without the ampersand that marks its key ("&&" is one ampersand).
QString spoken(const QString& text, bool mnemonics) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() >= 0x2066 && c.unicode() <= 0x2069) {
            continue;
        }
        if (mnemonics && c == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                out.append(c);
                ++i;
            }
            continue;
        }
        out.append(c);
    }
    return out;
}

// Roles a person reads and never types into or presses: focusable only as a Tab stop.
bool isReadOnlyRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::StaticText:
    case QAccessible::Heading:
    case QAccessible::Graphic:
    case QAccessible::Grouping:
    case QAccessible::Pane:
    case QAccessible::Separator:
    case QAccessible::Paragraph:
    case QAccessible::Note:
        return true;
    default:
        return false;
    }
}

// Sends a state change of `item` to assistive technologies (`mark` names the states).
template <typename Mark> void sendStateChange(QQuickItem* item, Mark mark) {
    if (item == nullptr || item->parentItem() == nullptr || !QAccessible::isActive()) {
        return;
    }
    QAccessible::State changed;
    mark(changed);
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
}

// Qt Quick's interface of an item, with the states it leaves out added.
class StatefulItem final : public QAccessibleInterface {
public:
    StatefulItem(QQuickItem* item, QAccessibleInterface* inner)
        : item_(item), inner_(inner), innerId_(QAccessible::uniqueId(inner)) {}
    ~StatefulItem() override {
        // The inner interface is in the cache under an id of its own: it goes with this one,
        // unless the cache (at its end) already let it go.
        if (innerAlive()) {
            QAccessible::deleteAccessibleInterface(innerId_);
        }
    }

    bool isValid() const override { return item_ != nullptr && innerAlive() && inner_->isValid(); }
    // Asked by the cache as it lets this interface go, maybe after the inner one: its own.
    QObject* object() const override { return item_.data(); }
    QWindow* window() const override { return inner_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        return inner_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return inner_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return inner_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return inner_->parent(); }
    QAccessibleInterface* child(int index) const override { return inner_->child(index); }
    int childCount() const override { return inner_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return inner_->indexOfChild(child); }
    QString text(QAccessible::Text t) const override {
        QString value = inner_->text(t);
        const QAccessible::Role innerRole = inner_->role();
        // A popup menu is named after its menu.
        if (t == QAccessible::Name && value.isEmpty() && innerRole == QAccessible::PopupMenu && item_ != nullptr &&
            item_->parent() != nullptr) {
            value = item_->parent()->property("title").toString();
        }
        if (t != QAccessible::Name && t != QAccessible::Description) {
            return value;
        }
        return spoken(value, t == QAccessible::Name && isMenuRole(innerRole));
    }
    void setText(QAccessible::Text t, const QString& text) override { inner_->setText(t, text); }
    QRect rect() const override { return inner_->rect(); }
    // An expander is a button that shows more, whatever checkable control draws it.
    QAccessible::Role role() const override {
        if (item_ != nullptr && item_->property(expandedProperty).typeId() == QMetaType::Bool) {
            return QAccessible::Button;
        }
        if (item_ != nullptr && item_->property(linkProperty).toBool()) {
            return QAccessible::Link;
        }
        if (item_ != nullptr) {
            const QVariant own = item_->property(roleProperty);
            if (own.isValid() && own.toInt() > 0) {
                return static_cast<QAccessible::Role>(own.toInt());
            }
        }
        return inner_->role();
    }
    QColor foregroundColor() const override { return inner_->foregroundColor(); }
    QColor backgroundColor() const override { return inner_->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return inner_->interface_cast(type); }

    QAccessible::State state() const override {
        QAccessible::State state = inner_->state();
        if (item_ == nullptr) {
            return state;
        }
        // A scroll bar is dragged with the pointer; Tab never stops on it.
        if (inner_->role() == QAccessible::ScrollBar && !item_->activeFocusOnTab()) {
            state.focusable = false;
        }
        if (!item_->isEnabled() || underBlockedPart(item_)) {
            state.disabled = true;
            state.focusable = false;
        }
        if (isReadOnlyRole(inner_->role()) && !item_->activeFocusOnTab()) {
            state.focusable = false;
        }
        const QVariant expanded = item_->property(expandedProperty);
        if (expanded.typeId() == QMetaType::Bool) {
            state.expandable = true;
            state.expanded = expanded.toBool();
            state.collapsed = !expanded.toBool();
            state.checkable = false;
            state.checked = false;
        }
        return state;
    }

private:
    bool innerAlive() const { return QAccessible::accessibleInterface(innerId_) == inner_; }

    QPointer<QQuickItem> item_;
    QAccessibleInterface* inner_;
    QAccessible::Id innerId_;
};

void watchStates(QQuickItem* item) {
    // Queued: an item leaving its parent as it is destroyed changes its enabled state too,
    // and nothing may ask a dying item for its accessible data (it would be kept forever).
    auto* notifier = new TessalyAccessibleStateNotifier(item);
    QObject::connect(item, &QQuickItem::enabledChanged, notifier, &TessalyAccessibleStateNotifier::enabledChanged,
                     Qt::QueuedConnection);
    const QMetaObject* meta = item->metaObject();
    const int index = meta->indexOfProperty(expandedProperty);
    if (index >= 0 && meta->property(index).hasNotifySignal()) {
        const QMetaObject* own = notifier->metaObject();
        QObject::connect(item, meta->property(index).notifySignal(), notifier,
                         own->method(own->indexOfSlot("expandedChanged()")), Qt::QueuedConnection);
    }
}

QAccessibleInterface* statefulFactory(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr || askingQtQuick) {
        return nullptr;
    }
    askingQtQuick = true;
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
    askingQtQuick = false;
    if (inner == nullptr) {
        return nullptr;
    }
    watchStates(item);
    return new StatefulItem(item, inner);
}

} // namespace

void TessalyAccessibleStateNotifier::enabledChanged() {
    sendStateChange(item_, [](QAccessible::State& s) { s.disabled = true; });
}

void TessalyAccessibleStateNotifier::expandedChanged() {
    sendStateChange(item_, [](QAccessible::State& s) {
        s.expanded = true;
        s.collapsed = true;
    });
}

void TessalyAccessibility::install() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(statefulFactory);
    }
}

QStringList drawnPlainTexts(const QQuickItem* root) {
    QStringList texts;
    const std::function<void(const QQuickItem*)> walk = [&](const QQuickItem* item) {
        if (!item->isVisible() || item->opacity() <= 0.0) {
            return;
        }
        if (item->inherits("QQuickText") && item->width() > 0 && item->height() > 0) {
            const QString text = item->property("text").toString().simplified();
            const bool plain = item->property("textFormat").toInt() == 0 || !text.contains(QLatin1Char('<'));
            if (plain && !text.isEmpty()) {
                texts.append(text);
            }
        }
        for (const QQuickItem* child : item->childItems()) {
            walk(child);
        }
    };
    if (root != nullptr) {
        walk(root);
    }
    return texts;
}

} // namespace quandrel
