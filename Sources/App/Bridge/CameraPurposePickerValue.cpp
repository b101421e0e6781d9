#include "App/Bridge/CameraPurposePickerValue.hpp"

#include <QVariantList>

namespace quandrel {

QVariantMap cameraPurposePickerValue(const CameraPurposePickerPresentation& p) {
    QVariantList options;
    for (const auto& option : p.options) {
        options.append(QVariantMap{{QStringLiteral("direct"), option.direct},
                                   {QStringLiteral("title"), QString::fromStdString(option.title)},
                                   {QStringLiteral("detail"), QString::fromStdString(option.detail)},
                                   {QStringLiteral("symbol"), QString::fromStdString(option.symbol)},
                                   {QStringLiteral("identifier"), QString::fromStdString(option.identifier)},
                                   {QStringLiteral("enabled"), option.enabled},
                                   {QStringLiteral("selected"), option.selected}});
    }
    QVariantMap value{{QStringLiteral("shown"), p.shown},
                      {QStringLiteral("header"), QString::fromStdString(p.header)},
                      {QStringLiteral("options"), options},
                      {QStringLiteral("nextStep"), QString::fromStdString(p.nextStep)}};
    if (p.unavailable) {
        value.insert(QStringLiteral("unavailable"), QString::fromStdString(*p.unavailable));
    }
    return value;
}

} // namespace quandrel
