/*
 * Defines the categories the header declares, each enabled from QtInfoMsg up, so that information,
 * warnings and critical messages show without any rule being set.
 */
#include "errors/logCategories.h"

Q_LOGGING_CATEGORY(lcApp, "tessel.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConfiguration, "tessel.configuration", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDashboard, "tessel.dashboard", QtInfoMsg)
Q_LOGGING_CATEGORY(lcErrors, "tessel.errors", QtInfoMsg)
Q_LOGGING_CATEGORY(lcGraphs, "tessel.graphs", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLink, "tessel.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcManagement, "tessel.management", QtInfoMsg)
Q_LOGGING_CATEGORY(lcProcedures, "tessel.procedures", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecords, "tessel.records", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdates, "tessel.updates", QtInfoMsg)
