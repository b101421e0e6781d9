#pragma once

// The card layouts as items: they measure their children (ideal = implicit size;
// fitted at a width = the implicit width capped at it, or the whole width for a
// child whose `fillsWidth` is true, and its height there) and place them where the
// presentation's arithmetic says.

#include "App/Presentation/Kit/CardLayouts.hpp"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace quandrel {

class CardLayoutItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(qreal gap READ gap WRITE setGap NOTIFY gapChanged)

public:
    explicit CardLayoutItem(QQuickItem* parent = nullptr);

    qreal gap() const { return gap_; }
    void setGap(qreal gap);

    // A child as the layouts measure it; an invisible or absent child is empty.
    static LayoutChild measure(QQuickItem* child);

signals:
    void gapChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;
    void watch(QQuickItem* child);
    // The width offered by whoever sized the layout; none when it takes its own.
    std::optional<double> proposedWidth() const;

private:
    qreal gap_ = 0;
};

// A wrapping row of any number of children.
class CardActionRowLayoutItem : public CardLayoutItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(CardActionRowLayout)

public:
    using CardLayoutItem::CardLayoutItem;

protected:
    void updatePolish() override;
};

// The action bar: primary, secondary and details slots; an empty slot shows nothing.
class CardActionsLayoutItem : public CardLayoutItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(CardActionsLayout)
    Q_PROPERTY(QQuickItem* primary READ primary WRITE setPrimary NOTIFY slotsChanged)
    Q_PROPERTY(QQuickItem* secondary READ secondary WRITE setSecondary NOTIFY slotsChanged)
    Q_PROPERTY(QQuickItem* details READ details WRITE setDetails NOTIFY slotsChanged)
    // 1, 2 or 3 after the last layout.
    Q_PROPERTY(int rows READ rows NOTIFY rowsChanged)

public:
    using CardLayoutItem::CardLayoutItem;

    QQuickItem* primary() const { return slots_[0]; }
    QQuickItem* secondary() const { return slots_[1]; }
    QQuickItem* details() const { return slots_[2]; }
    void setPrimary(QQuickItem* item) { setSlot(0, item); }
    void setSecondary(QQuickItem* item) { setSlot(1, item); }
    void setDetails(QQuickItem* item) { setSlot(2, item); }
    int rows() const { return rows_; }

signals:
    void slotsChanged();
    void rowsChanged();

protected:
    void updatePolish() override;

private:
    void setSlot(int index, QQuickItem* item);

    QPointer<QQuickItem> slots_[3];
    int rows_ = 1;
};

} // namespace quandrel
