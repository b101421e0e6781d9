#pragma once

// The home sheets' plain values as the maps QML reads: one map per focused sheet,
// and the support banner. Actions travel as their names.

#include "App/ViewModels/Home/HomeView.hpp"

#include <QVariantList>
#include <QVariantMap>

namespace quandrel::HomeSheetMaps {

QVariantMap button(const SheetButton& button);
QVariantMap message(const FocusedMessage& message);
QVariantMap request(const WorkspaceRequestSheet& sheet);
// The thumbnail crosses as a PNG that we encoded from the checked pixels, never as the peer's bytes.
QVariantMap clipboard(const ClipboardPreview& preview);
QVariantMap sheet(const FocusedSheet& sheet);
QVariantMap supportBanner(const SupportBanner& banner);

} // namespace quandrel::HomeSheetMaps
