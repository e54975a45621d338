// Faults and abuse of tarven-server: slow and greedy clients, oversized bodies, racing renewals and
// sign-ins, full disks, and what error answers reveal (declared apart from the bodies for moc).
#pragma once

#include "serverharness.h"

#include <QObject>

class TestServerLimits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void slowClientsDoNotStopTheServer();
    void connectionCaps();
    void fullQueueAnswers503();
    void oversizedBodyRefusedBeforeItIsSent_data();
    void oversizedBodyRefusedBeforeItIsSent();
    void hugeBodyDoesNotRaiseMemory();
    void errorsDoNotEchoTheRequest_data();
    void errorsDoNotEchoTheRequest();
    void replaysWithinTheGraceShareOneSuccessor();
    void parallelWrongPasswordsStayWithinTheLimit();
    void mailLimitsRevealNothing();
    void supportTicketsPerHour();
    void longListsArriveWhole();
    void fullDiskLeavesNothingHalfDone_data();
    void fullDiskLeavesNothingHalfDone();
};
