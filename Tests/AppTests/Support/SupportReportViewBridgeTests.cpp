// The support report sheet's bridge: the values QML draws, one coalesced change
// per burst, and the actions handed back to the view state.
#include "App/Bridge/SupportReportViewBridge.hpp"
#include "App/Text/Strings.hpp"
#include "SupportReportViewModelTestSupport.hpp"

#include <QCoreApplication>
#include <QStringList>

namespace quandrel::testing {
namespace support_report_view_bridge_tests {
namespace {

using Step = SupportReportViewModel::Step;

// Queued calls need an application object; one per process.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "QuandrelMacAppTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application =
        QCoreApplication::instance() != nullptr ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
}

class SupportReportBridge : public SupportReportViewModelFixture {
protected:
    void SetUp() override { ensureApplication(); }

    std::unique_ptr<SupportReportViewBridge> bridge(std::shared_ptr<SupportReportViewModel> model,
                                                       std::optional<QSizeF> frame = std::nullopt) {
        view = std::make_shared<SupportReportView>(
            std::move(model), [this](bool submitted) { closes.push_back(submitted); });
        auto result =
            std::make_unique<SupportReportViewBridge>(view, frame, [this](const std::string& link) {
                links.push_back(link);
                return true;
            });
        QObject::connect(result.get(), &SupportReportViewBridge::changed, [this] { ++emitted; });
        return result;
    }
    static QVariantMap part(const SupportReportViewBridge& b, const char* name) {
        return b.report().value(QString::fromLatin1(name)).toMap();
    }

    std::shared_ptr<SupportReportView> view;
    std::vector<bool> closes;
    std::vector<std::string> links;
    int emitted = 0;
};

TEST_F(SupportReportBridge, SizeFollowsTheScreenRule) {
    EXPECT_EQ(bridge(make(), QSizeF(800, 600))->size(), QSizeF(760, 540));
    EXPECT_EQ(bridge(make(), QSizeF(1440, 875))->size(), QSizeF(820, 720));
    EXPECT_EQ(bridge(make())->size(), QSizeF(820, 720));
}

TEST_F(SupportReportBridge, TypingStoresTheLimitAndTheFieldSeesItAtOnce) {
    auto model = make();
    auto b = bridge(model);
    b->editSummary(QString(200, QLatin1Char('a')));
    EXPECT_EQ(model->summary(), std::string(180, 'a'));
    EXPECT_EQ(part(*b, "describe").value("summary").toString(), QString(180, QLatin1Char('a')));
    EXPECT_EQ(emitted, 1);
    b->editWhatHappened(QString(5000, QLatin1Char('w')));
    EXPECT_EQ(part(*b, "describe").value("whatHappened").toString().size(), 4000);
    // Nothing left queued: the read already happened.
    QCoreApplication::processEvents();
    EXPECT_EQ(emitted, 2);
}

TEST_F(SupportReportBridge, ChangesMadeElsewhereComeAsOneSignal) {
    auto model = make();
    auto b = bridge(model);
    model->setCategory("Screen");
    model->setWhatHappened("It froze.");
    model->setIncludeLogs(!model->includeLogs());
    EXPECT_EQ(emitted, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(part(*b, "describe").value("whatHappened").toString(), QStringLiteral("It froze."));
}

TEST_F(SupportReportBridge, ReviewValuesAndEscape) {
    auto model = make();
    auto b = bridge(model);
    b->editWhatHappened(QStringLiteral("The shared screen stopped."));
    b->activatePrimary();
    executor->runUntilIdle();
    if (pendingCompletion) {
        answer(std::nullopt);
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(model->step(), Step::review);
    EXPECT_EQ(b->report().value("step").toString(), QStringLiteral("review"));
    const auto review = part(*b, "review");
    EXPECT_FALSE(review.value("fileLines").toStringList().isEmpty());
    EXPECT_EQ(review.value("desktopOnlyNotice").toString().toStdString(),
              Strings::supportDesktopOnlyNotice());
    const auto footer = part(*b, "footer");
    EXPECT_EQ(footer.value("primary").toMap().value("title").toString().toStdString(),
              Strings::supportSubmitDesktopOnly());
    EXPECT_TRUE(footer.contains("back"));
    EXPECT_FALSE(b->report().contains("banner"));

    b->close();
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_TRUE(model->isClosed());
    EXPECT_TRUE(filesIn(output).empty());
}

TEST_F(SupportReportBridge, SuccessHasNoStepLineAndDoneCloses) {
    auto model = make();
    clientDouble.behaviour = answering("SUP-<b>1</b>", true);
    auto b = bridge(model);
    model->setWhatHappened("The shared screen stopped.");
    review(*model);
    b->activatePrimary();
    settle();
    QCoreApplication::processEvents();
    ASSERT_EQ(model->step(), Step::success);
    EXPECT_FALSE(part(*b, "header").contains("stepLine"));
    EXPECT_TRUE(
        part(*b, "success").value("referenceLine").toString().contains(QStringLiteral("SUP-<b>1</b>")));
    b->openPortalLink();
    EXPECT_EQ(links.size(), part(*b, "success").contains("portalLink") ? 1U : 0U);
    b->activatePrimary();
    EXPECT_EQ(closes, std::vector<bool>{true});
}

TEST_F(SupportReportBridge, TheChooserOpensOnceAndItsAnswerAddsCellsUnlessTheSheetIsGone) {
    auto model = make();
    auto b = bridge(model);
    std::vector<SupportReportViewBridge::ImageAnswer> pending;
    b->setImageChooser([&](SupportReportViewBridge::ImageAnswer answer) { pending.push_back(std::move(answer)); });
    b->chooseScreenshots();
    b->chooseScreenshots(); // already open
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(part(*b, "describe").value("importsScreenshot").toBool());

    pending[0](std::vector<std::filesystem::path>{writeFile("A.png", 10), writeFile("B.JPG", 10)});
    const auto describe = part(*b, "describe");
    EXPECT_FALSE(describe.value("importsScreenshot").toBool());
    const auto cells = describe.value("screenshots").toList();
    ASSERT_EQ(cells.size(), 2);
    const QString path = cells[0].toMap().value("path").toString();
    EXPECT_EQ(cells[0].toMap().value("source").toString().left(20), QStringLiteral("image://supportshot/"));
    EXPECT_EQ(describe.value("screenshotCountLine").toString(),
              QStringLiteral("Screenshots: 2 / 4 (captured + selected)"));

    b->openPreview(path);
    EXPECT_EQ(part(*b, "describe").value("preview").toString(), cells[0].toMap().value("source").toString());
    b->closePreview();
    EXPECT_FALSE(part(*b, "describe").contains("preview"));

    // An answer after the sheet went away touches nothing.
    b->chooseScreenshots();
    ASSERT_EQ(pending.size(), 2u);
    b.reset();
    pending[1](std::vector<std::filesystem::path>{writeFile("C.png", 10)});
    EXPECT_EQ(model->screenshotURLs().size(), 2u);
}

TEST_F(SupportReportBridge, PickersShowTheStoredValueAndTogglesHoldWhileLocked) {
    auto model = make();
    auto b = bridge(model);
    b->chooseFrequency(2);
    EXPECT_EQ(model->frequency(), SupportReportView::frequencyOptions()[2]);
    EXPECT_EQ(part(*b, "describe").value("frequency").toMap().value("chosen").toInt(), 2);
    const std::string impact = model->impact();
    b->chooseImpact(99); // no such option
    EXPECT_EQ(model->impact(), impact);
    b->setIncludeLogs(false);
    EXPECT_EQ(model->includeLogs(), view->diagnosticTogglesLocked());
}

} // namespace
} // namespace support_report_view_bridge_tests
} // namespace quandrel::testing
