#pragma once

// The settings pages' presentation values as the QML reads them: plain maps
// and lists, made from the Qt-free presentation. The gallery draws the same
// values the bridge hands over.

#include "App/Presentation/Settings/SettingsApplicationPage.hpp"
#include "App/Presentation/Settings/SettingsCameraExtensionRow.hpp"
#include "App/Presentation/Settings/SettingsDevicesPage.hpp"
#include "App/Presentation/Settings/SettingsDisplayPage.hpp"
#include "App/Presentation/Settings/SettingsFilesPage.hpp"
#include "App/Presentation/Settings/SettingsSurfacePresentation.hpp"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace quandrel {

struct SettingsViewValues {
    bool inert = false;
    SettingsSection selection = SettingsSection::application;
    bool isActiveClient = false;
    bool analyticsOptIn = false; // the privacy page's switch
    SettingsApplicationPage application;
    SettingsCameraExtensionRow camera;
    SettingsDevicesPage devices;
    std::optional<SettingsRemovalDialog> removal;
    SettingsDisplayPage display;
    SettingsFilesPage files;

    bool operator==(const SettingsViewValues&) const = default;
};

// The fixed texts of the window and its pages, by Strings member name.
QVariantMap settingsTexts();
// Everything else: "inert", "analyticsOptIn", "selection", "sections", "sectionTitle", "sectionSummary",
// "application", "camera", "devices", "removal" (empty without a candidate),
// "display" and "files".
QVariantMap settingsValues(const SettingsViewValues& values);

} // namespace quandrel
