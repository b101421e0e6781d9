#pragma once

// What Qt 6.4's accessible Qt Quick items leave unsaid: a disabled control is announced
// disabled (not enabled and sensitive while it takes no input), and an item with a
// boolean property `accessibleExpanded` is announced as an expander, expanded or
// collapsed (not as a checked box); a scroll bar Tab never stops on is no focus stop; an
// item with `accessibleLink` set is a link; names carry no bidi isolate marks, and a
// menu's no mnemonic ampersand; a popup menu is named after its menu; a text, a heading
// or a picture is focusable only as a Tab stop.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>

namespace quandrel {

class TessalyAccessibility {
public:
    // Once per process, before the first window is created.
    static void install();
};

// Tells assistive technologies when a state the kit adds to an item changes.
class TessalyAccessibleStateNotifier final : public QObject {
    Q_OBJECT
public:
    explicit TessalyAccessibleStateNotifier(QQuickItem* item) : QObject(item), item_(item) {}

public slots:
    void enabledChanged();
    void expandedChanged();

private:
    QPointer<QQuickItem> item_;
};

// The plain texts drawn under `root`, in item order, one an entry (a text's own line
// breaks as spaces): what a screen reader must find in the window's accessibility tree.
// Rich texts (their tags) are left to the pages that draw them.
QStringList drawnPlainTexts(const QQuickItem* root);

} // namespace quandrel
