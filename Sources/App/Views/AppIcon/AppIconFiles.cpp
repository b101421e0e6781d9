// Writes the application's icon into an icon theme folder at build time:
//   quandrel-app-icons <hicolor folder> <icon name>
// gives <folder>/<n>x<n>/apps/<name>.png for every installed size and
// <folder>/scalable/apps/<name>.svg.

#include "App/Presentation/Kit/AppIconArt.hpp"
#include "App/Views/AppIcon/AppIconPainter.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quandrel-app-icons <hicolor folder> <icon name>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string name = argv[2];
    std::error_code error;
    for (const int side : quandrel::AppIconArt::pngSides) {
        const auto apps = folder / (std::to_string(side) + "x" + std::to_string(side)) / "apps";
        std::filesystem::create_directories(apps, error);
        const auto file = apps / (name + ".png");
        if (!quandrel::appIconImage(side).save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "quandrel-app-icons: could not write %s\n", file.c_str());
            return 1;
        }
    }
    const auto scalable = folder / "scalable" / "apps";
    std::filesystem::create_directories(scalable, error);
    const auto svgFile = scalable / (name + ".svg");
    std::ofstream svg(svgFile, std::ios::binary | std::ios::trunc);
    svg << quandrel::appIconSvg();
    svg.close();
    if (!svg) {
        std::fprintf(stderr, "quandrel-app-icons: could not write %s\n", svgFile.c_str());
        return 1;
    }
    return 0;
}
