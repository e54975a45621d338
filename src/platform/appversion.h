#pragma once

#include <QString>

// The installed version of the application (a build setting), e.g. "1.0.0".
QString appVersion();
// The short label shown on the sign-in screen: "V " and the major.minor of `version` ("V 1.0").
QString versionLabel(const QString& version);
