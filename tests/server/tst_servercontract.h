// Contract tests: the client's own ApiClient against a real tarven-server (declared apart from the
// bodies so that moc only reads this).
#pragma once

#include "serverharness.h"

#include <QObject>

#include <memory>

class TestServerContract : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<tarventest::TestServer> m_server;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInAndOut();
    void accountMails();
    void renewalAfterAccessExpiry();
    void rotationReuseEndsTheSession();
    void concurrentRenewalsKeepTheSession();
    void everyDataRoute();
    void updateCheck();
    void isolation_data();
    void isolation();
};
