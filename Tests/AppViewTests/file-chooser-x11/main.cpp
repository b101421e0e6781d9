// The model's file chooser on an X server: opens Qt's dialog at the folder given,
// prints what it answered ("CHOSEN <count>" and one path a line, or "DISMISSED")
// and how many times, then quits.
//   QuandrelAppFileChooserHarness <start folder>

#include "App/Views/QtFileChooser.hpp"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <start folder>\n", argv[0]);
        return 2;
    }
    int answers = 0;
    quandrel::QtFileChooser chooser(argv[1]);
    chooser.chooseFiles("Choose files to send",
                        [&answers](std::optional<std::vector<std::filesystem::path>> files) {
                            ++answers;
                            if (files) {
                                std::printf("CHOSEN %zu\n", files->size());
                                for (const auto& file : *files) {
                                    std::printf("%s\n", file.c_str());
                                }
                            } else {
                                std::printf("DISMISSED\n");
                            }
                            std::fflush(stdout);
                            // Later events may still arrive: count them before leaving.
                            QTimer::singleShot(300, [] { QCoreApplication::quit(); });
                        });
    const int code = app.exec();
    std::printf("ANSWERS %d\n", answers);
    std::fflush(stdout);
    return code;
}
