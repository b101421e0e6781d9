#include "App/Views/Kit/CardLayoutItems.hpp"

#include <QMetaObject>
#include <QVariant>

#include <algorithm>

namespace quandrel {

CardLayoutItem::CardLayoutItem(QQuickItem* parent) : QQuickItem(parent) {}

void CardLayoutItem::setGap(qreal gap) {
    if (gap == gap_) {
        return;
    }
    gap_ = gap;
    emit gapChanged();
    polish();
}

LayoutChild CardLayoutItem::measure(QQuickItem* child) {
    if (child == nullptr || !child->isVisible()) {
        return {{0, 0}, [](double) { return LayoutSize{}; }};
    }
    const LayoutSize ideal{child->implicitWidth(), child->implicitHeight()};
    const bool fills = child->property("fillsWidth").toBool();
    // A child whose height depends on its width (wrapping text) says so.
    const bool answersHeight = child->metaObject()->indexOfMethod("heightForWidth(QVariant)") >= 0;
    QPointer<QQuickItem> guarded(child);
    return {ideal, [ideal, fills, answersHeight, guarded](double width) {
                LayoutSize size{fills ? width : std::min(ideal.width, width), ideal.height};
                if (answersHeight && guarded != nullptr) {
                    QVariant answer;
                    QMetaObject::invokeMethod(guarded.data(), "heightForWidth",
                                              Q_RETURN_ARG(QVariant, answer),
                                              Q_ARG(QVariant, QVariant(size.width)));
                    bool ok = false;
                    const double height = answer.toDouble(&ok);
                    if (ok) {
                        size.height = height;
                    }
                }
                return size;
            }};
}

void CardLayoutItem::watch(QQuickItem* child) {
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
}

void CardLayoutItem::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void CardLayoutItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        polish();
    }
}

void CardLayoutItem::componentComplete() {
    QQuickItem::componentComplete();
    polish();
}

std::optional<double> CardLayoutItem::proposedWidth() const {
    if (widthValid()) {
        return width();
    }
    return std::nullopt;
}

void CardActionRowLayoutItem::updatePolish() {
    // A repeater that makes the buttons and a hidden button are no places in the row
    // (they would each leave a gap).
    std::vector<LayoutChild> children;
    QList<QQuickItem*> items;
    for (auto* child : childItems()) {
        if (child->isVisible() && !child->inherits("QQuickRepeater")) {
            items.append(child);
            children.push_back(measure(child));
        }
    }
    const CardActionRowLayout layout{gap()};
    const auto size = layout.sizeThatFits(proposedWidth(), children);
    setImplicitSize(size.width, size.height);
    const auto placed = layout.place(width() > 0 ? width() : size.width, children);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        items[qsizetype(i)]->setPosition({placed[i].point.x, placed[i].point.y});
        items[qsizetype(i)]->setSize({placed[i].size.width, placed[i].size.height});
    }
}

void CardActionsLayoutItem::setSlot(int index, QQuickItem* item) {
    if (slots_[index] == item) {
        return;
    }
    if (slots_[index] != nullptr) {
        slots_[index]->setParentItem(nullptr);
    }
    slots_[index] = item;
    if (item != nullptr) {
        item->setParentItem(this);
    }
    emit slotsChanged();
    polish();
}

void CardActionsLayoutItem::updatePolish() {
    std::vector<LayoutChild> children;
    for (const auto& slot : slots_) {
        children.push_back(measure(slot));
    }
    const CardActionsLayout layout{gap()};
    const auto size = layout.sizeThatFits(proposedWidth(), children);
    setImplicitSize(size.width, size.height);
    const double boundsWidth = width() > 0 ? width() : size.width;
    const auto placed = layout.place(boundsWidth, children);
    for (int i = 0; i < 3; ++i) {
        if (slots_[i] == nullptr) {
            continue;
        }
        if (placed[std::size_t(i)]) {
            const auto& at = *placed[std::size_t(i)];
            slots_[i]->setPosition({at.point.x, at.point.y});
            slots_[i]->setSize({at.size.width, at.size.height});
        }
    }
    const int rows = layout.arrangement(boundsWidth, children).rows;
    if (rows != rows_) {
        rows_ = rows;
        emit rowsChanged();
    }
}

} // namespace quandrel
