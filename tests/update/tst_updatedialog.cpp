// The update dialog on the real QML (offscreen): texts per state, buttons and their accessible names,
// closing rules, the release page, and a download with progress, failure and "TRY AGAIN".
#include "../tracking/uitest.h"
#include "fakebackend.h"
#include "platform/launch.h"
#include "qmlharness.h"
#include "update/updatecheck.h"
#include "update/updatedialogmodel.h"
#include "update/updatesignature.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Each test gets a fresh backend, harness and temporary folder. opened, exits and started record
// what the model's injected hooks were asked to do, so no browser, process start or exit really
// happens.
class TestUpdateDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<QmlHarness> harness;
    std::unique_ptr<QTemporaryDir> temp;
    QQuickItem* screen = nullptr;
    // Addresses passed to the injected URL opener, in order.
    QList<QUrl> opened;
    // Codes passed to the injected exit.
    QList<int> exits;
    // Each detached start as one list: the program followed by its arguments.
    QList<QStringList> started;

    // The tests that reach the download pass the fake backend's address instead of the default.
    UpdateDescriptor release(bool mandatory, const QString& downloadUrl = u"https://x.test/a.zip"_s) {
        UpdateDescriptor d;
        d.latestVersion = u"1.5.0"_s;
        d.updateUrl = u"https://example.test/releases"_s;
        d.releaseNotes = u"Faster reports\nNew calendar"_s;
        d.isMandatory = mandatory;
        d.downloadUrl = downloadUrl;
        return d;
    }
    // Replaces URL opening and the platform hooks before the test presses any button. The 10 ms
    // exitDelay makes the injected exit follow soon after the installer starts.
    QObject* open(const UpdateDescriptor& d) {
        QObject* dialog = UpdateCheck::openDialog(screen, d);
        auto* model = dialog->property("model").value<UpdateDialogModel*>();
        model->setOpenUrl([this](const QUrl& url) {
            opened << url;
            return true;
        });
        UpdatePlatform platform = UpdatePlatform::system();
        platform.temporaryDirectory = [this] { return temp->path(); };
        // The installed program's path points into the temporary folder.
        platform.executablePath = [this] { return temp->filePath(u"install/tarven-hours"_s); };
        platform.startDetached = [this](const QString& program, const QStringList& args) {
            started << (QStringList{program} + args);
        };
        platform.exit = [this](int code) { exits << code; };
        platform.exitDelay = std::chrono::milliseconds(10);
        model->setPlatform(platform);
        return dialog;
    }
    static UpdateDialogModel* modelOf(QObject* dialog) {
        return dialog->property("model").value<UpdateDialogModel*>();
    }
    // Searches the visual tree, so it also finds items without a QObject parent. textOf and shown
    // give an empty text or false when the item is absent.
    QQuickItem* item(const char* name) { return ui::findItem(harness->window(), QString::fromLatin1(name)); }
    bool shown(const char* name) {
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }
    QString textOf(const char* name) {
        return item(name) ? item(name)->property("text").toString() : QString();
    }

private slots:
    void initTestCase() { initQmlTesting(); }
    void init() {
        backend = std::make_unique<FakeBackend>();
        harness = std::make_unique<QmlHarness>(backend->baseUrl());
        temp = std::make_unique<QTemporaryDir>();
        QQuickWindow* window = harness->loadScreen(u"LoadingScreen.qml"_s);
        QVERIFY(window);
        screen = harness->find<QQuickItem>(u"screenLoader"_s);
        opened.clear();
        exits.clear();
        started.clear();
    }
    // Destroys the QML side before the backend and the temporary folder it may use.
    void cleanup() {
        screen = nullptr;
        harness.reset();
        backend.reset();
        temp.reset();
    }

    // Bytes divided by 1048576 with one decimal. For example, 47395635 / 1048576 ≈ 45.2, and
    // 104857 gives about 0.09999, shown as 0.1. One byte still shows "0.0 MB", but zero and
    // negative sizes give an empty label.
    void sizeLabel_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        QTest::newRow("1 MiB") << qint64(1048576) << u"1.0 MB"_s;
        QTest::newRow("0.1 MB") << qint64(104857) << u"0.1 MB"_s;
        QTest::newRow("zero") << qint64(0) << QString();
        QTest::newRow("negative") << qint64(-5) << QString();
        QTest::newRow("45.2 MB") << qint64(47395635) << u"45.2 MB"_s;
        QTest::newRow("one byte") << qint64(1) << u"0.0 MB"_s;
    }
    void sizeLabel() {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(UpdateDialogModel::_sizeLabel(bytes), label);
    }

    // The offer: texts, both buttons with accessible names equal to their labels; Escape closes it.
    void offer() {
        QPointer<QObject> dialog = open(release(false));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), u"UPDATE AVAILABLE"_s);
        QCOMPARE(textOf("updateVersionText"), u"Version 1.5.0 is now available."_s);
        QVERIFY(shown("updateWhatsNew"));
        QCOMPARE(textOf("updateWhatsNew"), u"What's new:"_s);
        QCOMPARE(textOf("updateReleaseNotes"), u"Faster reports\nNew calendar"_s);
        QVERIFY(!shown("updateMandatoryText"));
        QVERIFY(!shown("updateProgressBar"));
        QVERIFY(!shown("updateErrorText"));
        QVERIFY(shown("updateLaterButton"));
        QCOMPARE(textOf("updateLaterButton"), u"LATER"_s);
        QCOMPARE(ui::accessibleName(item("updateLaterButton")), u"LATER"_s);
        QCOMPARE(textOf("updateNowButton"), u"UPDATE NOW"_s);
        QCOMPARE(ui::accessibleName(item("updateNowButton")), u"UPDATE NOW"_s);
        QTest::keyClick(harness->window(), Qt::Key_Escape);
        // A null QPointer means the dialog was deleted, not only closed.
        QTRY_VERIFY(!dialog);
    }

    void outsideClickAndLaterClose() {
        QPointer<QObject> first = open(release(false));
        QTRY_VERIFY(first->property("opened").toBool());
        // A click at (2, 2) lands in the window corner, outside the dialog.
        QTest::mouseClick(harness->window(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_VERIFY(!first);

        QPointer<QObject> dialog = open(release(false));
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The accessible press also shows that LATER offers a press action to screen readers.
        QVERIFY(ui::accessiblePress(item("updateLaterButton")));
        QTRY_VERIFY(!dialog);
        // LATER closes the dialog without opening the release page.
        QVERIFY(opened.isEmpty());
    }

    // Mandatory: the red line, no "LATER", and neither Escape nor a click outside closes it.
    void mandatoryNeverCloses() {
        QPointer<QObject> dialog = open(release(true));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(shown("updateMandatoryText"));
        QCOMPARE(textOf("updateMandatoryText"), u"This update is required to continue using the app."_s);
        QVERIFY(!shown("updateLaterButton"));
        QVERIFY(shown("updateNowButton"));
        QTest::keyClick(harness->window(), Qt::Key_Escape);
        QTest::mouseClick(harness->window(), Qt::LeftButton, {}, QPoint(2, 2));
        // The 100 ms wait gives a close time to happen before the dialog is checked.
        QTest::qWait(100);
        QVERIFY(dialog);
        QVERIFY(dialog->property("opened").toBool());
    }

    void emptyNotesAreHidden() {
        UpdateDescriptor d = release(false);
        d.releaseNotes = QString();
        QObject* dialog = open(d);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(!shown("updateWhatsNew"));
        QVERIFY(!shown("updateReleaseNotes"));
    }

    // Without a download address (missing or empty) the release page goes to the browser and nothing
    // else changes.
    void releasePageWithoutDownload() {
        QObject* dialog = open(release(true, QString()));
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Accepts either the harness press or the accessible press action.
        QVERIFY(harness->press(u"updateNowButton"_s) || ui::accessiblePress(item("updateNowButton")));
        // The release page was opened exactly once, through the injected opener.
        QCOMPARE(opened, QList<QUrl>{QUrl(u"https://example.test/releases"_s)});
        QVERIFY(!modelOf(dialog)->downloading());
        QVERIFY(shown("updateNowButton"));
        QCOMPARE(textOf("updateNowButton"), u"UPDATE NOW"_s);
        // No request reached the backend, so no download started.
        QVERIFY(backend->requests().isEmpty());
    }

    // Only web addresses are handed to the system.
    void onlyWebAddressesAreOpened_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << u"https://example.test/r"_s << true;
        QTest::newRow("http") << u"http://example.test/r"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("custom scheme") << u"tarvenhours://reset-password?token=x"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("relative") << u"/releases"_s << false;
        QTest::newRow("no host") << u"https:///x"_s << false;
    }
    void onlyWebAddressesAreOpened() {
        QFETCH(QString, address);
        QFETCH(bool, web);
        // launchUrl is checked only for non-web addresses: it must return false for them.
        QCOMPARE(launchIsWebAddress(QUrl(address)), web);
        if (!web)
            QVERIFY(!launchUrl(QUrl(address))); // refused before the desktop is asked
    }

    // Downloading: the bar and the status, no buttons, no closing; then the failure with "TRY AGAIN",
    // which starts again from "Starting download…".
    void downloadFailsThenTryAgain() {
        // The 404 answer is delayed 400 ms, so the downloading state can be inspected right after
        // the click.
        backend->enqueue("GET", u"/files/a.zip"_s, [] {
            FakeAnswer a = FakeAnswer::json({{"message", "gone"}}, 404);
            a.delayMs = 400;
            return a;
        }());
        QPointer<QObject> dialog = open(release(false, backend->baseUrl().toString() + u"/files/a.zip"_s));
        UpdateDialogModel* model = modelOf(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(harness->click(u"updateNowButton"_s));
        QVERIFY(model->downloading());
        // This is the state right after the click, before any answer has arrived.
        QCOMPARE(model->statusText(), u"Starting download…"_s);
        QVERIFY(shown("updateProgressBar"));
        // The bar is indeterminate before any progress is known.
        QVERIFY(item("updateProgressBar")->property("indeterminate").toBool());
        QVERIFY(shown("updateStatusText"));
        QVERIFY(!shown("updateNowButton"));
        QVERIFY(!shown("updateLaterButton"));
        // Escape during a download must leave the dialog open.
        QTest::keyClick(harness->window(), Qt::Key_Escape);
        QTest::qWait(50);
        QVERIFY(dialog && dialog->property("opened").toBool());

        QTRY_VERIFY(!model->downloading());
        QCOMPARE(model->errorText(), u"The update file could not be downloaded (error 404)."_s);
        QVERIFY(shown("updateErrorText"));
        QCOMPARE(textOf("updateErrorText"), model->errorText());
        QVERIFY(!shown("updateProgressBar"));
        QCOMPARE(textOf("updateNowButton"), u"TRY AGAIN"_s);
        QCOMPARE(ui::accessibleName(item("updateNowButton")), u"TRY AGAIN"_s);
        QVERIFY(shown("updateLaterButton"));

        // The second answer uses a different code, 410, so the new error text shows that a fresh
        // attempt was made.
        backend->enqueue("GET", u"/files/a.zip"_s, [] {
            FakeAnswer a = FakeAnswer::json({{"message", "still gone"}}, 410);
            a.delayMs = 300;
            return a;
        }());
        QVERIFY(harness->click(u"updateNowButton"_s));
        QVERIFY(model->downloading());
        // Trying again clears the previous error at once.
        QVERIFY(!model->hasError());
        QCOMPARE(model->statusText(), u"Starting download…"_s);
        QTRY_VERIFY(!model->downloading());
        QCOMPARE(model->errorText(), u"The update file could not be downloaded (error 410)."_s);
        // A failed download never reaches the exit hook.
        QVERIFY(exits.isEmpty());
    }

    // A complete, signed download: progress in the status line, then the installer is started and
    // the (injected) exit follows; the dialog says the installer is opening.
    void signedDownloadStartsInstaller() {
        // A fresh key pair for this test. The signature covers the SHA-256 of the archive, and
        // only the key placed in publicKeys below is given to the model.
        const auto pair = UpdateSignature::generateKeyPair();
        // 1572864 bytes, which the size label shows as 1.5 MB.
        const QByteArray archive(3 * 1048576 / 2, 'z');
        backend->setDefault("GET", u"/files/app-1.5.0.zip"_s, FakeAnswer::raw(archive, "application/zip"));
        UpdateDescriptor d = release(false, backend->baseUrl().toString() + u"/files/app-1.5.0.zip"_s);
        d.downloadSignature = UpdateSignature::sign(
            pair.privateKeyPem, QCryptographicHash::hash(archive, QCryptographicHash::Sha256));
        QObject* dialog = open(d);
        UpdateDialogModel* model = modelOf(dialog);
        // The platform is set again to add publicKeys. It replaces the one from open, and
        // exitDelay keeps the value from UpdatePlatform::system().
        UpdatePlatform platform = UpdatePlatform::system();
        platform.temporaryDirectory = [this] { return temp->path(); };
        platform.executablePath = [this] { return temp->filePath(u"install/tarven-hours"_s); };
        platform.startDetached = [this](const QString& program, const QStringList& args) {
            started << (QStringList{program} + args);
        };
        platform.exit = [this](int code) { exits << code; };
        platform.publicKeys = {pair.publicKey};
        model->setPlatform(platform);
        QStringList statuses;
        // Collects the status text at each state change, because the intermediate progress texts
        // may be gone before a poll would see them.
        connect(model, &UpdateDialogModel::stateChanged, this, [&] { statuses << model->statusText(); });

        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(harness->click(u"updateNowButton"_s));
        // The exit hook is called with code 0 after the installer starts.
        QTRY_COMPARE(exits, QList<int>{0});
        QCOMPARE(started.size(), 1);
        // The installer is started through /bin/sh.
        QCOMPARE(started[0].value(0), u"/bin/sh"_s);
        QVERIFY(statuses.contains(u"Downloading… 1.5 MB of 1.5 MB"_s));
        QTRY_COMPARE(model->statusText(), u"Opening the installer…"_s);
        // After completion the model still reports downloading, with progress at 1.0, while it
        // waits for the exit.
        QVERIFY(model->downloading());
        QCOMPARE(model->progress(), 1.0);
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
