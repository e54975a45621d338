// The quick calculator: reading its numbers (decimal comma accepted, anything unreadable is 0), the
// gross and net, and the sheet on the real QML keeping its texts between openings.
#include "fakebackend.h"
#include "qmlharness.h"
#include "reports/quickcalculator.h"
#include "reports/statsscreenmodel.h"
#include "uitest.h"

#include <QGuiApplication>
#include <QtTest>

// Each row of compute builds a fresh StatsScreenModel. The sheet test needs a GUI application and
// the initialisation in initTestCase.
class TestCalculator : public QObject {
    Q_OBJECT

private slots:
    // Prepares QML testing once, before the sheet test loads real QML.
    void initTestCase() { initQmlTesting(); }

    // Worked rows: 8.5 × 20 = 170.00 gross, and at 21 % the net is 170 × 0.79 = 134.30. " 7.5 " is
    // trimmed and gives 75.00. An unreadable tax counts as 0, so net equals gross. "1.234,5" reads
    // as 0. 1.5 × 2.5 = 3.75, and at 10 % 3.375 is shown as 3.38. Negative hours are kept: −20
    // gross gives −18 net.
    void compute_data() {
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("gross");
        QTest::addColumn<QString>("net");
        QTest::newRow("decimal comma") << "8,5"
                                       << "20"
                                       << "21"
                                       << "170.00"
                                       << "134.30";
        QTest::newRow("decimal point") << "8.5"
                                       << "20"
                                       << "21"
                                       << "170.00"
                                       << "134.30";
        QTest::newRow("blanks around") << " 7.5 "
                                       << "10"
                                       << "0"
                                       << "75.00"
                                       << "75.00";
        QTest::newRow("empty hours") << ""
                                     << "20"
                                     << "21"
                                     << "0.00"
                                     << "0.00";
        QTest::newRow("tax not a number") << "2"
                                          << "15"
                                          << "abc"
                                          << "30.00"
                                          << "30.00";
        QTest::newRow("grouped thousands are no number") << "1.234,5"
                                                         << "10"
                                                         << "0"
                                                         << "0.00"
                                                         << "0.00";
        QTest::newRow("comma as the only separator") << "1,5"
                                                     << "2,5"
                                                     << "10"
                                                     << "3.75"
                                                     << "3.38";
        QTest::newRow("negative hours") << "-2"
                                        << "10"
                                        << "10"
                                        << "-20.00"
                                        << "-18.00";
    }
    // Sets the three texts on a fresh model and compares the results, which are formatted with "€"
    // and two decimals.
    void compute() {
        QFETCH(QString, hours);
        QFETCH(QString, rate);
        QFETCH(QString, tax);
        QFETCH(QString, gross);
        QFETCH(QString, net);
        StatsScreenModel model;
        model.setCalcHoursText(hours);
        model.setCalcRateText(rate);
        model.setCalcTaxText(tax);
        QCOMPARE(model.calcGrossText(), QStringLiteral("€") + gross);
        QCOMPARE(model.calcNetText(), QStringLiteral("€") + net);
    }

    // One comma or one point is a decimal separator, and an exponent is accepted (1e2 = 100). Two
    // separators, letters or empty text give 0.
    void readNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("comma") << "8,5" << 8.5;
        QTest::newRow("two separators") << "1.234,5" << 0.0;
        QTest::newRow("letters") << "12h" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("exponent") << "1e2" << 100.0;
    }
    void readNumber() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(QuickCalculator::readNumber(text), value);
    }

    // The sheet on the real QML: typing redraws the results at once; closing and opening again shows
    // the texts typed before; the tab's next visit starts with empty, empty and "21".
    void sheetKeepsTextsWhileTheTabLives() {
        FakeBackend backend;
        backend.setDefault("GET", QStringLiteral("/work-logs"), FakeAnswer::json(Json::array()));
        QmlHarness harness(backend.baseUrl());
        QCoro::waitFor(harness.api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        QQuickWindow* window = harness.loadScreen(QStringLiteral("StatsScreen.qml"));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* sheet = harness.find<QObject>(QStringLiteral("calculatorSheet"));
        QVERIFY(sheet);
        // A missing item yields "<missing>", so the compare fails with a readable value instead of
        // dereferencing null.
        const auto text = [window](const char* name) {
            QQuickItem* item = ui::findItem(window, QString::fromLatin1(name));
            return item ? item->property("text").toString() : QStringLiteral("<missing>");
        };

        QCOMPARE(ui::accessibleName(ui::findItem(window, QStringLiteral("calculatorButton"))),
                 QStringLiteral("Quick calculator"));
        QVERIFY(harness.click(QStringLiteral("calculatorButton")));
        QTRY_VERIFY(sheet->property("opened").toBool());
        // A new sheet opens with tax "21" and empty hours, so the gross is €0.00.
        QCOMPARE(text("calcTaxField"), QStringLiteral("21"));
        QCOMPARE(text("calcGrossText"), QStringLiteral("€0.00"));
        QCOMPARE(ui::accessibleName(ui::findItem(window, QStringLiteral("calcHoursField"))),
                 QStringLiteral("Hours (e.g. 8.5)"));
        QCOMPARE(ui::accessibleName(ui::findItem(window, QStringLiteral("calcRateField"))),
                 QStringLiteral("Rate €/h"));
        QCOMPARE(ui::accessibleName(ui::findItem(window, QStringLiteral("calcTaxField"))),
                 QStringLiteral("Tax %"));

        // harness.type appends, so the rate becomes "2" and then "20". The gross is checked after
        // each key (8.5 × 2 = 17, then 8.5 × 20 = 170) to show that the results update per
        // keystroke.
        QVERIFY(harness.type(QStringLiteral("calcHoursField"), QStringLiteral("8,5")));
        QVERIFY(harness.type(QStringLiteral("calcRateField"), QStringLiteral("2")));
        QCOMPARE(text("calcGrossText"), QStringLiteral("€17.00"));
        QVERIFY(harness.type(QStringLiteral("calcRateField"), QStringLiteral("0")));
        QCOMPARE(text("calcGrossText"), QStringLiteral("€170.00"));
        QCOMPARE(text("calcNetText"), QStringLiteral("€134.30"));

        // Closed the usual way (Escape here; a click outside works the same), then opened again.
        QTest::keyClick(window, Qt::Key_Escape);
        // Waits until the sheet is no longer visible, not merely until it stops being "opened", so
        // the second click opens a closed sheet.
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(harness.click(QStringLiteral("calculatorButton")));
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The texts typed before come back: they are held by the screen's model, whose
        // calcHoursText and similar accessors are read below.
        QCOMPARE(text("calcHoursField"), QStringLiteral("8,5"));
        QCOMPARE(text("calcRateField"), QStringLiteral("20"));
        QCOMPARE(text("calcNetText"), QStringLiteral("€134.30"));

        // A new visit of the tab: a new model, the initial texts.
        auto* loader = harness.find<QObject>(QStringLiteral("screenLoader"));
        // Clearing the loader's source destroys the screen with its model and sheet. Restoring it
        // creates new ones, and the wait for a new statsModel ensures the fresh model is the one
        // read.
        const QVariant source = loader->property("source");
        loader->setProperty("source", QString());
        QTRY_VERIFY(!harness.find<QObject>(QStringLiteral("calculatorSheet")));
        loader->setProperty("source", source);
        QTRY_VERIFY(harness.find<QObject>(QStringLiteral("statsModel")));
        auto* model = harness.find<StatsScreenModel>(QStringLiteral("statsModel"));
        // A fresh model starts with empty hours, empty rate and tax "21".
        QCOMPARE(model->calcHoursText(), QString());
        QCOMPARE(model->calcRateText(), QString());
        QCOMPARE(model->calcTaxText(), QStringLiteral("21"));
        // Left open (opened by a screen reader's press): the window goes with the sheet on show, as
        // when the application is closed.
        QVERIFY(harness.press(QStringLiteral("calculatorButton")));
        // The sheet is looked up again because the earlier pointer belonged to the screen that was
        // destroyed.
        QTRY_VERIFY(harness.find<QObject>(QStringLiteral("calculatorSheet"))->property("opened").toBool());
        QCOMPARE(text("calcTaxField"), QStringLiteral("21"));
        // Any QML warning printed during the test fails it.
        QVERIFY2(harness.warnings().isEmpty(), qPrintable(harness.warnings().join(u'\n')));
    }
};

QTEST_MAIN(TestCalculator)
#include "tst_calculator.moc"
