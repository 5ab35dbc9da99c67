/*
 * Defines the log's areas; the last argument is the lowest severity printed by default, so debug
 * lines stay off, and for startup information lines too.
 */
#include "log.h"

Q_LOGGING_CATEGORY(lcNet, "residencial.net", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSignIn, "residencial.signin", QtInfoMsg)
Q_LOGGING_CATEGORY(lcExit, "residencial.exit", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConfig, "residencial.config", QtInfoMsg)
Q_LOGGING_CATEGORY(lcVideo, "residencial.video", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAction, "residencial.action", QtInfoMsg)
Q_LOGGING_CATEGORY(lcService, "residencial.service", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStartup, "residencial.startup", QtWarningMsg)
