#pragma once

// The home sheets' plain values as the maps QML reads: one map per focused sheet,
// and the support banner. Actions travel as their names.

#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include <QVariantList>
#include <QVariantMap>

namespace quandrel::MacHomeSheetMaps {

QVariantMap button(const MacSheetButton& button);
QVariantMap message(const MacFocusedMessage& message);
QVariantMap request(const MacWorkspaceRequestSheet& sheet);
// The thumbnail crosses as a PNG that we encoded from the checked pixels, never as the peer's bytes.
QVariantMap clipboard(const MacClipboardPreview& preview);
QVariantMap sheet(const MacFocusedSheet& sheet);
QVariantMap supportBanner(const MacSupportBanner& banner);

} // namespace quandrel::MacHomeSheetMaps
