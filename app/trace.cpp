#include "trace.h"

// Quiet unless asked for: the status log is what the user reads.
Q_LOGGING_CATEGORY(lcStrevo, "strevolist", QtCriticalMsg)
