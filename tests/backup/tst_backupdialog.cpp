// The backup dialog, offscreen: texts and accessible names per mode, the 8-character rule, closing
// before the operation, the messages and the refresh after an import.

#include "backup/backupdialogmodel.h"
#include "backup/tarvenbackup.h"
#include "backupfakes.h"
#include "fakebackend.h"
#include "qmlharness.h"
#include "uitest.h"
#include "worklogs/tarvenrefresh.h"
#include "worklogs/worklogscontroller.h"

#include <QQmlComponent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString password = QStringLiteral("        "); // eight spaces are a valid password

} // namespace

class TestBackupDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    // Rebuilt by every openDialog call; the engine in it owns the window after it is reparented.
    std::unique_ptr<QmlHarness> m_harness;
    std::unique_ptr<WorkLogsController> m_store;
    std::shared_ptr<FakeFileDialogs> m_files;
    std::shared_ptr<FakeShare> m_share;
    QQuickWindow* m_window = nullptr;
    QObject* m_dialog = nullptr;
    // Borrowed from the dialog's backupModel property; it is never deleted here.
    BackupDialogModel* m_model = nullptr;
    QTemporaryDir m_dir;

    bool openDialog(bool exportMode) {
        // Each opening gets a new harness and a new store, so tokens and loaded logs do not carry
        // over from an earlier opening.
        m_harness = std::make_unique<QmlHarness>(m_backend->baseUrl());
        // Saved tokens make the session count as signed in, so the dialog's action really reaches
        // the fake backend.
        QCoro::waitFor(m_harness->api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        m_store = std::make_unique<WorkLogsController>(m_harness->api());
        QQmlComponent component(&m_harness->engine());
        component.setData(
            "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\nimport TarvenHours\n"
            "ApplicationWindow { width: 480; height: 700; visible: true; Material.theme: Material.Dark;"
            " color: Theme.background; BackupDialog { } }",
            QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/_backup_test.qml")));
        m_window = qobject_cast<QQuickWindow*>(component.create());
        if (!m_window) {
            qWarning() << component.errorString();
            return false;
        }
        // Reparenting to the engine makes the engine delete the window when it is destroyed, if
        // the window still exists then.
        static_cast<QObject*>(m_window)->setParent(&m_harness->engine());
        m_dialog = m_window->findChild<QObject*>(QStringLiteral("backupDialog"));
        // A missing dialog or model makes openDialog fail at once instead of crashing later.
        m_model = m_dialog ? m_dialog->property("backupModel").value<BackupDialogModel*>() : nullptr;
        if (!m_model)
            return false;
        // The store and the fake file dialogs and share are injected before opening, so the action
        // uses them rather than real platform functions.
        m_model->setWorkLogs(m_store.get());
        m_model->setPlatform(m_files, m_share);
        m_dialog->setProperty("exportMode", exportMode);
        QMetaObject::invokeMethod(m_dialog, "open");
        // Waits for both the window to be exposed and the dialog's opened property, so callers can
        // click at once.
        return QTest::qWaitForWindowExposed(m_window) && QTest::qWaitFor([&] { return isOpen(); });
    }
    bool isOpen() const { return m_dialog->property("opened").toBool(); }
    // What an export or import would have done (the session's own work-log load aside).
    int backupRequests() const {
        int count = 0;
        for (const FakeRequest& request : m_backend->requests())
            count += request.method != "GET" || request.path == QStringLiteral("/profiles/me");
        return count + m_files->openCalls + m_files->saveCalls;
    }
    QQuickItem* item(const char* name) { return ui::findItem(m_window, QString::fromLatin1(name)); }
    void typePassword(const QString& text) {
        QQuickItem* field = item("backupPasswordField");
        QVERIFY(field);
        field->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(m_window, static_cast<char>(c.unicode()));
        QCOMPARE(field->property("text").toString(), text);
    }

private slots:
    void initTestCase() { initQmlTesting(); }
    void init() {
        m_backend = std::make_unique<FakeBackend>();
        m_files = std::make_shared<FakeFileDialogs>();
        m_files->folder = m_dir.path();
        m_share = std::make_shared<FakeShare>();
        // Defaults answer the store's log load and any profile fetch without per-test scripting;
        // the profile answer is empty.
        m_backend->setDefault("GET", QStringLiteral("/work-logs"), FakeAnswer::json(Json::array()));
        m_backend->setDefault("GET", QStringLiteral("/profiles/me"), FakeAnswer::empty());
    }
    void cleanup() {
        // Tears down in reverse order of creation: window first, then store, harness and backend.
        delete m_window;
        m_window = nullptr;
        m_store.reset();
        m_harness.reset();
        m_backend.reset();
    }

    void textsAndAccessibleNames_data() {
        QTest::addColumn<bool>("exportMode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("action");
        QTest::newRow("export") << true << QStringLiteral("EXPORT ENCRYPTED DATA")
                                << QStringLiteral("EXPORT");
        QTest::newRow("import") << false << QStringLiteral("IMPORT ENCRYPTED DATA")
                                << QStringLiteral("IMPORT");
    }
    void textsAndAccessibleNames() {
        QFETCH(bool, exportMode);
        QFETCH(QString, title);
        QFETCH(QString, action);
        QVERIFY(openDialog(exportMode));
        QCOMPARE(item("backupDialogTitle")->property("text").toString(), title);
        QCOMPARE(item("backupActionButton")->property("text").toString(), action);
        QCOMPARE(ui::accessibleName(item("backupActionButton")), action);
        QCOMPARE(ui::accessibleName(item("backupCancelButton")), QStringLiteral("CANCEL"));
        QCOMPARE(ui::accessibleName(item("backupPasswordField")), QStringLiteral("Enter Password"));
        QCOMPARE(item("backupPasswordField")->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(item("backupPasswordField")->property("text").toString(), QString());
        // CANCEL closes without doing anything; a new opening starts with an empty field.
        typePassword(QStringLiteral("abc"));
        ui::click(item("backupCancelButton"));
        QTRY_VERIFY(!isOpen());
        QMetaObject::invokeMethod(m_dialog, "open");
        QTRY_VERIFY(isOpen());
        QCOMPARE(item("backupPasswordField")->property("text").toString(), QString());
        QCOMPARE(backupRequests(), 0);
    }

    void shortPasswordDoesNothing() {
        QVERIFY(openDialog(true));
        // Seven characters are one short of eight. The button must do nothing at all: the dialog
        // stays open, nothing is requested and no message appears.
        typePassword(QStringLiteral("1234567"));
        ui::click(item("backupActionButton"));
        QTest::qWait(200);
        QVERIFY(isOpen());
        QCOMPARE(backupRequests(), 0);
        QCOMPARE(m_harness->messageBar()->property("text").toString(), QString());
        // Four characters outside the Basic Multilingual Plane take two UTF-16 code units each, so
        // the eight-unit rule counts code units, not characters.
        QVERIFY(BackupDialogModel::acceptsPassword(
            QStringLiteral("\U0001F511\U0001F511\U0001F511\U0001F511"))); // 8 code units
    }

    void exportClosesThenReports() {
        QVERIFY(openDialog(true));
        // A cancelled save makes the export fall back to sharing, hence the "Backup shared!"
        // success message.
        m_files->save = FakeFileDialogs::Save::Cancel;
        QSignalSpy finished(m_model, &BackupDialogModel::finished);
        typePassword(password);
        QVERIFY(ui::accessiblePress(item("backupActionButton"))); // a screen reader's press
        // The dialog must close before finished fires, so closing is checked first.
        QTRY_VERIFY(!isOpen());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(m_share->shared.size(), 1);
        QCOMPARE(m_harness->messageBar()->property("text").toString(), QStringLiteral("Backup shared!"));
        QCOMPARE(m_harness->messageBar()->kind(), MessageBar::Kind::Success);
    }

    void importOutcomes_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("imported") << TarvenBackup::encrypt(R"({"work_logs":[]})", password)
                                  << QStringLiteral("Data imported!") << true;
        QTest::newRow("short file") << QByteArray("0123456789abcde")
                                    << QStringLiteral("Action failed: Invalid backup file") << false;
        QTest::newRow("service refuses") << TarvenBackup::encrypt(R"({"work_logs":[{"id":1}]})", password)
                                         << QStringLiteral("Action failed: bulk refused") << false;
    }
    void importOutcomes() {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(bool, refreshed);
        // The answer is chosen from the expected message. The refusing row gets a 400 whose
        // "message" becomes the shown error text, and the others get a 201. The short file never
        // reaches the service, so its queued answer goes unused.
        m_backend->enqueue("POST", QStringLiteral("/work-logs/bulk-import"),
                           message.contains(QStringLiteral("refused"))
                               ? FakeAnswer::json(Json{{"message", "bulk refused"}}, 400)
                               : FakeAnswer::json(Json{{"imported", 0}}, 201));
        QVERIFY(openDialog(false));
        m_files->openContent = file;
        QSignalSpy fired(m_model->workLogs()->refreshSignal(), &TarvenRefresh::fired);
        QSignalSpy finished(m_model, &BackupDialogModel::finished);
        typePassword(password);
        ui::click(item("backupActionButton"));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(m_harness->messageBar()->property("text").toString(), message);
        QCOMPARE(m_harness->messageBar()->kind(),
                 refreshed ? MessageBar::Kind::Success : MessageBar::Kind::Error);
        // A short wait lets a late refresh arrive before checking that none fired on failure.
        QTest::qWait(50);
        QCOMPARE(fired.size(), refreshed ? 1 : 0);
    }

    // The import still finishes and refreshes when the dialog is gone before it answers.
    void importOutlivesTheDialog() {
        FakeAnswer slow = FakeAnswer::json(Json{{"imported", 0}}, 201);
        // The 300 ms delay keeps the request in flight while the window is deleted below.
        slow.delayMs = 300;
        m_backend->enqueue("POST", QStringLiteral("/work-logs/bulk-import"), slow);
        QVERIFY(openDialog(false));
        m_files->openContent = TarvenBackup::encrypt(R"({"work_logs":[]})", password);
        QSignalSpy fired(m_model->workLogs()->refreshSignal(), &TarvenRefresh::fired);
        typePassword(password);
        ui::click(item("backupActionButton"));
        delete m_window; // the screen is discarded while the request is under way
        m_window = nullptr;
        QTRY_COMPARE(fired.size(), 1);
        // The import is sent exactly once despite the window's deletion.
        QCOMPARE(m_backend->count("POST", QStringLiteral("/work-logs/bulk-import")), 1);
    }
};

QTEST_MAIN(TestBackupDialog)
#include "tst_backupdialog.moc"
