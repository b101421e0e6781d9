#include "App/Views/Kit/TessalyFonts.hpp"
#include "App/Views/Kit/TessalyAccessibility.hpp"
#include "App/Views/Kit/TessalyKeyboard.hpp"

#include "Core/Generated/TessalyTokens.hpp"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

// Generated with the module; referenced here so the linker keeps the registration
// of the kit's C++ types inside the static library.
void qml_register_types_Quandrel_Kit();

namespace quandrel {
namespace {

// The resources hold the files the build copied; a build without them (the
// packages missing when it was configured) falls back to the system's copies.
bool load(const QString& resourceFolder, const QString& systemFolder, const QStringList& files) {
    bool any = false;
    for (const auto& file : files) {
        QString path = resourceFolder + "/" + file;
        if (!QFile::exists(path)) {
            path = systemFolder + "/" + file;
        }
        any = QFontDatabase::addApplicationFont(path) >= 0 || any;
    }
    return any;
}

} // namespace

bool TessalyFonts::registerAll() {
    static const bool loaded = [] {
        const bool inter =
            load(QStringLiteral(":/fonts/inter"), QStringLiteral("/usr/share/fonts/opentype/inter"),
                 {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-Bold.otf"});
        const bool mono = load(QStringLiteral(":/fonts/jetbrains-mono"),
                               QStringLiteral("/usr/share/fonts/truetype/jetbrains-mono"),
                               {"JetBrainsMono-Regular.ttf", "JetBrainsMono-Medium.ttf",
                                "JetBrainsMono-SemiBold.ttf", "JetBrainsMono-Bold.ttf"});
        if (!inter || !mono) {
            qWarning("TessalyFonts: %s%s could not be loaded; drawing with the system's fonts",
                     inter ? "" : "Inter ", mono ? "" : "JetBrains Mono");
        }
        return inter && mono;
    }();
    if (QGuiApplication::instance() != nullptr) {
        QFont font(family());
        font.setPixelSize(static_cast<int>(TessalyTokens::FontSize::label));
        QGuiApplication::setFont(font);
    }
    return loaded;
}

void TessalyFonts::initializeKit() {
    // The module registers itself when first imported; this only keeps it linked.
    void (*volatile keep)() = &qml_register_types_Quandrel_Kit;
    (void)keep;
    registerAll();
    TessalyKeyboard::install();
    TessalyAccessibility::install();
}

QString TessalyFonts::family() {
    return QStringLiteral("Inter");
}

QString TessalyFonts::monoFamily() {
    return QStringLiteral("JetBrains Mono");
}

} // namespace quandrel
