/*
 * Keeps a reference to the API client, which must outlive the store.
 */
#include "tracking/worklogscontroller.h"

WorkLogsController::WorkLogsController(ApiClient& api, QObject* parent) : QObject(parent), m_api(api) {}

void WorkLogsController::attach() {}
void WorkLogsController::dispose() {}
