#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Hands a web address to the user's default browser. Only http and https addresses are opened: an
// address that came from the network must not start whatever other handler the desktop has
// registered (file:, custom schemes). Returns false when the address was refused or could not be
// opened.
bool launchUrl(const QUrl& url);
// True for a valid absolute http or https address with a host.
bool launchIsWebAddress(const QUrl& url);

// Starts `program` with `arguments` as a detached process: not waited for, no stream connected (all
// three go to the null device), and not ended when this process ends. Raises std::runtime_error with
// the reason when it cannot be started.
void launchDetached(const QString& program, const QStringList& arguments);
