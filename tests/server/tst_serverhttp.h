// The HTTP-level test of tarven-server (declared apart from its bodies so that moc only reads this).
#pragma once

#include "serverharness.h"

#include <QObject>

#include <memory>

// QtTest runs the private slots in declaration order, with initTestCase first and cleanupTestCase
// last. Each *_data slot fills the row table for the slot of the same name without the suffix, and
// that slot then runs once per row.
class TestServerHttp : public QObject {
    Q_OBJECT

private:
    // A single owned TestServer for these slots. Being a unique_ptr, it can stay empty until a
    // slot creates it and can be released by resetting it.
    std::unique_ptr<tarventest::TestServer> m_server;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void workLogsKeepWhatTheClientSent();
    void bulkImportAndProjectChange();
    void profileMerges();
    void supportTicketIsMailed();
    void releaseDescriptor();
    void badInput_data();
    void badInput();
    void registrationAndVerification();
    void signInAnswersAlikeForUnknownAccounts();
    void unknownAccountTakesAsLongAsWrongPassword();
    void secretsAreNotStoredInTheClear();
    void renewalRotationAndReuse();
    void logoutEndsOnlyThatSession();
    void passwordReset();
    void rateLimits();
    void isolation_data();
    void isolation();
    void concurrentWritersNeverFail();
    void demoSeed();
    void commandLine();
};
