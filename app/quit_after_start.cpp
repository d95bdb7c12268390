#include "quit_after_start.h"

#include "strevolist_main.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void quitAfterStartIfAsked(TFormStrevoGameList& window)
{
    const char* quit = std::getenv("STREVOLIST_QUIT_AFTER_START");
    if (!quit || std::strcmp(quit, "1") != 0) return;
    // Queued, so it runs once the start-up sequence has put its lines in the log.
    QTimer::singleShot(0, &window, [&window] {
        for (const QString& line : window.logLines()) std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
        window.close();
    });
}
