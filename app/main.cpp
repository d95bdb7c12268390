#include "error_box.h"
#include "frm_conv.h"
#include "quit_after_start.h"
#include "settings.h"
#include "strevolist_main.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>

#ifndef _WIN32
#include <atomic>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
// Set by the signal thread; a running download asks it while it waits.
std::atomic<bool> terminationRequested{false};

// SIGTERM, SIGINT and SIGHUP are blocked in every thread and taken by one
// waiting thread: the database engine's client library would otherwise catch
// them and shut the engine down from a thread of its own while the program
// still uses it. The program ends in order instead.
void takeTerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // inherited by every later thread
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) == 0) {
            terminationRequested = true;
            const char c = 1;
            (void)!::write(signalPipe[0], &c, 1);
        }
    }).detach();
}

}  // namespace
#endif

int main(int argc, char* argv[])
{
#ifndef _WIN32
    takeTerminationSignals();
#endif
    StrevoApplication app(argc, argv);
    // The toolkit's own texts (dialog buttons, edit-box menus) in Korean, like the rest.
    QTranslator toolkitKorean;
    if (toolkitKorean.load(QLocale(QLocale::Korean), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&toolkitKorean);
    const Settings settings = Settings::fromEnvironment();

    auto* FormStrevoGameList = new TFormStrevoGameList(settings);
    auto* FormStrevoCOnv = new TFormStrevoCOnv();
    FormStrevoGameList->setConversionWindow(FormStrevoCOnv);

#ifndef _WIN32
    // A termination request from the system ends the program in order: the
    // favourites saved, the database detached.
    if (signalPipe[1] >= 0) {
        FormStrevoGameList->setStopCheck([] { return terminationRequested.load(); });
        auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, FormStrevoGameList);
        QObject::connect(notifier, &QSocketNotifier::activated, FormStrevoGameList, [FormStrevoGameList] {
            char c;
            (void)!::read(signalPipe[1], &c, 1);
            FormStrevoGameList->terminate();
        });
    }
#endif

    FormStrevoGameList->show();
    quitAfterStartIfAsked(*FormStrevoGameList);

    const int rc = app.exec();
    delete FormStrevoGameList;
    delete FormStrevoCOnv;
    return rc;
}
