#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <string>

// The model's UTF-8 texts as QML reads them.
namespace quandrel::bridge_text {

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// No text reads as undefined in QML.
inline QVariant optionalText(const std::optional<std::string>& text) {
    return text ? QVariant(q(*text)) : QVariant();
}

} // namespace quandrel::bridge_text
