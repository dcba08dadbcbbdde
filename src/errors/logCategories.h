#pragma once

#include <QLoggingCategory>

// One category per subsystem folder for diagnostics on standard error, apart from the console
// lines and the error log the program writes as part of its work. Debug messages are off unless
// QT_LOGGING_RULES turns them on (e.g. "tessel.link.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcConfiguration)
Q_DECLARE_LOGGING_CATEGORY(lcDashboard)
Q_DECLARE_LOGGING_CATEGORY(lcErrors)
Q_DECLARE_LOGGING_CATEGORY(lcGraphs)
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcManagement)
Q_DECLARE_LOGGING_CATEGORY(lcProcedures)
Q_DECLARE_LOGGING_CATEGORY(lcRecords)
Q_DECLARE_LOGGING_CATEGORY(lcUpdates)
