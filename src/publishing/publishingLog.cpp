/*
 * Defines the logging category for publishing messages, shown from info level up.
 */
#include "publishing/publishingLog.h"

Q_LOGGING_CATEGORY(lcPublishing, "tessel.publishing", QtInfoMsg)
