#include "profile/profilecontroller.h"

ProfileController::ProfileController(ApiClient& api, QObject* parent) : QObject(parent), m_api(api) {}

void ProfileController::loadProfile() {}
