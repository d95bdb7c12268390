#include "error_box.h"
#include "frm_conv.h"
#include "settings.h"
#include "strevolist_main.h"

#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};
void onTerminate(int)
{
    const char c = 1;
    (void)!::write(signalPipe[0], &c, 1);
}
}  // namespace
#endif

int main(int argc, char* argv[])
{
    StrevoApplication app(argc, argv);
    const Settings settings = Settings::fromEnvironment();

    auto* FormStrevoGameList = new TFormStrevoGameList(settings);
    auto* FormStrevoCOnv = new TFormStrevoCOnv();
    FormStrevoGameList->setConversionWindow(FormStrevoCOnv);

#ifndef _WIN32
    // A termination request from the system is a request to close the window,
    // so that the favourites are saved and the database closed properly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, FormStrevoGameList);
        QObject::connect(notifier, &QSocketNotifier::activated, FormStrevoGameList, [FormStrevoGameList] {
            char c;
            (void)!::read(signalPipe[1], &c, 1);
            FormStrevoGameList->close();
        });
        std::signal(SIGTERM, onTerminate);
        std::signal(SIGINT, onTerminate);
    }
#endif

    FormStrevoGameList->show();

    // For benchmarks and end-to-end checks: print the status log once the
    // start-up is done and close the window.
    const char* quit = std::getenv("STREVOLIST_QUIT_AFTER_START");
    if (quit && *quit == '1') {
        QTimer::singleShot(0, FormStrevoGameList, [FormStrevoGameList] {
            for (const QString& line : FormStrevoGameList->logLines()) std::printf("%s\n", line.toUtf8().constData());
            std::fflush(stdout);
            FormStrevoGameList->close();
        });
    }

    const int rc = app.exec();
    delete FormStrevoGameList;
    delete FormStrevoCOnv;
    return rc;
}
