#include "App/Bridge/HomeSheetMaps.hpp"

#include "Platform/ImageCodec/ImageCodec.hpp"

#include <QByteArray>
#include <QString>

namespace quandrel::HomeSheetMaps {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariantList buttons(const std::vector<SheetButton>& list) {
    QVariantList out;
    for (const auto& item : list) {
        out.push_back(button(item));
    }
    return out;
}

// The action Escape answers; empty for none.
QString escapeAction(const std::vector<SheetButton>& list) {
    const auto action = sheetEscapeAction(list);
    return action ? q(toString(*action)) : QString();
}

} // namespace

QVariantMap button(const SheetButton& button) {
    return {{"action", q(toString(button.action))},
            {"title", q(button.title)},
            {"style", q(toString(button.style))},
            {"identifier", q(button.identifier)},
            {"shortcut", q(toString(button.shortcut))}};
}

QVariantMap message(const FocusedMessage& message) {
    return {{"width", message.width},
            {"eyebrow", q(message.eyebrow)},
            {"title", q(message.title)},
            {"detail", q(message.detail)},
            {"buttons", buttons(message.buttons)},
            {"escapeAction", escapeAction(message.buttons)}};
}

QVariantMap request(const WorkspaceRequestSheet& sheet) {
    QVariantList facts;
    for (const auto& fact : sheet.facts) {
        facts.push_back(QVariantMap{{"label", q(fact.label)}, {"value", q(fact.value)}});
    }
    return {{"eyebrow", q(sheet.eyebrow)},
            {"title", q(sheet.title)},
            {"detail", q(sheet.detail)},
            {"symbol", q(sheet.symbol)},
            {"showsDeviceSummary", sheet.showsDeviceSummary},
            {"peerName", q(sheet.peerName)},
            {"peerDetail", q(sheet.peerDetail)},
            {"peerIcon", QVariantMap{{"symbol", q(sheet.peerIcon.symbol)},
                                     {"tile", sheet.peerIcon.tile},
                                     {"symbolSize", sheet.peerIcon.symbolSize},
                                     {"cornerRadius", sheet.peerIcon.cornerRadius}}},
            {"facts", facts},
            {"challenge", sheet.challenge ? QVariant(q(*sheet.challenge)) : QVariant()},
            {"primary", sheet.primary ? QVariant(button(*sheet.primary)) : QVariant()},
            {"secondary", button(sheet.secondary)},
            {"escapeAction", escapeAction(sheet.primary ? std::vector<SheetButton>{*sheet.primary, sheet.secondary}
                                                        : std::vector<SheetButton>{sheet.secondary})}};
}

QVariantMap clipboard(const ClipboardPreview& preview) {
    QString thumbnail;
    if (preview.thumbnail) {
        try {
            const Bytes png = platform::encodePng(*preview.thumbnail);
            thumbnail =
                QStringLiteral("data:image/png;base64,") +
                QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())).toBase64());
        } catch (const std::exception&) {
            thumbnail.clear();
        }
    }
    return {{"isImage", preview.isImage},
            {"text", q(preview.text)},
            {"thumbnail", thumbnail},
            {"dimensions", q(preview.dimensions)},
            {"byteCount", q(preview.byteCount)},
            {"imageLabel", q(preview.imageLabel)}};
}

QVariantMap sheet(const FocusedSheet& sheet) {
    QVariantMap map = message(sheet.message);
    map.insert("kind", q(toString(sheet.kind)));
    map.insert("request", sheet.request ? QVariant(request(*sheet.request)) : QVariant());
    map.insert("clipboard", sheet.clipboard ? QVariant(clipboard(*sheet.clipboard)) : QVariant());
    map.insert("cameraPurposePicker", sheet.cameraPurposePicker);
    map.insert("noteTitle", q(sheet.noteTitle));
    map.insert("noteDetail", q(sheet.noteDetail));
    return map;
}

QVariantMap supportBanner(const SupportBanner& banner) {
    return {{"headline", q(banner.headline)},
            {"detail", q(banner.detail)},
            {"later", button(banner.later)},
            {"report", button(banner.report)}};
}

} // namespace quandrel::HomeSheetMaps
