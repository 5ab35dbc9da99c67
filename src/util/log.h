#pragma once

#include <QLoggingCategory>

// The log's areas, so that an installer can turn one up (QT_LOGGING_RULES) and read what
// failed where. Information and above are on by default; no line ever holds a secret.
Q_DECLARE_LOGGING_CATEGORY(lcNet)    // residencial.net: the site server and the camera's HTTP
Q_DECLARE_LOGGING_CATEGORY(lcSignIn) // residencial.signin: sign-in attempts
Q_DECLARE_LOGGING_CATEGORY(lcExit)   // residencial.exit: one audit line per exit
Q_DECLARE_LOGGING_CATEGORY(lcConfig) // residencial.config: config.json, deployment.json, keys
Q_DECLARE_LOGGING_CATEGORY(lcVideo)  // residencial.video: engines, players, recovery
Q_DECLARE_LOGGING_CATEGORY(lcAction) // residencial.action: an action of a control that broke off
Q_DECLARE_LOGGING_CATEGORY(lcService) // residencial.service: the service manager (systemd): ready, watchdog, status
// residencial.startup: the pages as they first show, for tools that time the start; warnings
// only unless turned up.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
