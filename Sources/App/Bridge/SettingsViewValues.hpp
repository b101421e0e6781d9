#pragma once

// The settings pages' presentation values as the QML reads them: plain maps
// and lists, made from the Qt-free presentation. The gallery draws the same
// values the bridge hands over.

#include "QuandrelMacApp/Presentation/Settings/MacSettingsApplicationPage.hpp"
#include "QuandrelMacApp/Presentation/Settings/MacSettingsCameraExtensionRow.hpp"
#include "QuandrelMacApp/Presentation/Settings/MacSettingsDevicesPage.hpp"
#include "QuandrelMacApp/Presentation/Settings/MacSettingsDisplayPage.hpp"
#include "QuandrelMacApp/Presentation/Settings/MacSettingsFilesPage.hpp"
#include "QuandrelMacApp/Presentation/Settings/MacSettingsSurfacePresentation.hpp"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace quandrel {

struct MacSettingsViewValues {
    bool inert = false;
    MacUnifiedSettingsSection selection = MacUnifiedSettingsSection::application;
    bool isActiveClient = false;
    bool analyticsOptIn = false; // the privacy page's switch
    MacSettingsApplicationPage application;
    MacSettingsCameraExtensionRow camera;
    MacSettingsDevicesPage devices;
    std::optional<MacSettingsRemovalDialog> removal;
    MacSettingsDisplayPage display;
    MacSettingsFilesPage files;

    bool operator==(const MacSettingsViewValues&) const = default;
};

// The fixed texts of the window and its pages, by MacStrings member name.
QVariantMap macSettingsTexts();
// Everything else: "inert", "analyticsOptIn", "selection", "sections", "sectionTitle", "sectionSummary",
// "application", "camera", "devices", "removal" (empty without a candidate),
// "display" and "files".
QVariantMap macSettingsValues(const MacSettingsViewValues& values);

} // namespace quandrel
