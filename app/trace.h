#pragma once

#include <QLoggingCategory>

// Failures the program drops on purpose (the guarded start-up steps, a lost
// page, a copy that did not reach the clipboard) are written here, so that
// QT_LOGGING_RULES="strevolist.warning=true" shows them on standard error.
Q_DECLARE_LOGGING_CATEGORY(lcStrevo)
