#include "data_places.h"
#include "error_box.h"
#include "message_box.h"
#include "messages.h"
#include "frm_conv.h"
#include "quit_after_start.h"
#include "settings.h"
#include "single_instance.h"
#include "strevolist_main.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QSessionManager>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTranslator>

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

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

namespace {

#ifdef _WIN32
#define STREVOLIST_COMMAND "StrevoList.exe"
#else
#define STREVOLIST_COMMAND "strevolist"
#endif

const char* const kHelp =
    "사용법: " STREVOLIST_COMMAND " [--help] [--version]\n"
    "Strevo 방송 서비스의 게임 이름을 한국어 이름과 함께 관리합니다.\n"
    "\n"
    "  -h, --help     이 도움말을 보여 줍니다.\n"
    "  -v, --version  버전을 보여 줍니다.\n"
    "\n"
    "데이터 폴더:\n"
    "  쓸 수 있는 자기 폴더에서 실행하면 데이터베이스는 프로그램 옆에,\n"
    "  즐겨찾기와 이전 목록 파일은 현재 폴더에 둡니다. 설치된 프로그램\n"
#ifdef _WIN32
    "  (설치 프로그램으로 설치했거나 쓸 수 없는 폴더에서 실행)은 모든 파일을\n"
    "  사용자 데이터 폴더(%APPDATA%\\StrevoList)에 둡니다.\n"
#else
    "  (설치 경로의 bin 폴더나 쓸 수 없는 폴더에서 실행)은 모든 파일을\n"
    "  사용자 데이터 폴더(~/.local/share/StrevoList)에 둡니다.\n"
#endif
    "  STREVOLIST_DATA_DIR 이 있으면 어느 경우든 그 폴더를 씁니다.\n"
    "\n"
    "설정 (환경 변수):\n"
    "  STREVOLIST_API_HOST, STREVOLIST_API_PORT   웹 API의 호스트와 포트\n"
    "  STREVOLIST_API_CLIENT_ID                   요청마다 보내는 클라이언트 ID\n"
    "  STREVOLIST_CA_FILE                         시스템 대신 믿을 루트 인증서(PEM)\n"
    "  STREVOLIST_SEARCH_HOST                     웹 검색 호스트\n"
    "  STREVOLIST_DB_USER, STREVOLIST_DB_PASSWORD 데이터베이스 사용자와 암호\n"
    "  STREVOLIST_FBCLIENT                        Firebird 클라이언트 라이브러리 경로\n"
    "  STREVOLIST_DATA_DIR                        모든 파일을 둘 폴더\n"
    "  STREVOLIST_DATABASE                        데이터베이스 파일, 또는 서버의 host/port:path\n"
    "  https_proxy, HTTPS_PROXY, all_proxy        웹 API에 연결할 때 거칠 프록시\n"
    "  no_proxy, NO_PROXY                         프록시를 거치지 않을 호스트\n";

// Standard output as text: on Windows a window program has no console of its
// own, so the text goes to the console it was started from, if any, in
// UTF-16; redirected output gets the UTF-8 bytes as they are.
void writeOut(const char* text)
{
#ifdef _WIN32
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN) &&
        AttachConsole(ATTACH_PARENT_PROCESS))
        out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    DWORD mode = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
        std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
        DWORD written = 0;
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size() - 1), &written, nullptr);
        return;
    }
    if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(out, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
        return;
    }
#endif
    std::fputs(text, stdout);
}

// --help and --version answer on standard output and end the program before
// any window (or display) is needed. Options of the toolkit (-platform ...)
// are left to it.
bool answeredCommandLine(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    parser.parse(arguments);
    if (parser.isSet(help)) {
        writeOut(kHelp);
        return true;
    }
    if (parser.isSet(version)) {
        writeOut("StrevoList " STREVOLIST_VERSION "\n");
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (answeredCommandLine(argc, argv)) return 0;
#ifndef _WIN32
    takeTerminationSignals();
#endif
    // The data folder of an installed copy is named after the program.
    QCoreApplication::setApplicationName(QStringLiteral("StrevoList"));
    QCoreApplication::setApplicationVersion(QStringLiteral(STREVOLIST_VERSION));
    StrevoApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.strevolist.StrevoList"));
#ifdef _WIN32
    // Windows' own Korean font, where it is there; the system's default font
    // draws Hangul from a fallback otherwise.
    if (QFontDatabase::hasFamily(QStringLiteral("Malgun Gothic"))) {
        QFont font = QApplication::font();
        font.setFamilies({QStringLiteral("Malgun Gothic")});
        QApplication::setFont(font);
    }
#endif
#ifndef _WIN32
    // The embedded engine keeps its lock files in /tmp/firebird unless told
    // otherwise: whoever runs it first owns that folder, and every other user
    // of the machine is then refused. Each user gets a folder of their own.
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty()) qputenv("FIREBIRD_LOCK", QFile::encodeName(runtime + QStringLiteral("/firebird")));
    }
#endif
    // The toolkit's own texts (dialog buttons, edit-box menus) in Korean, like the rest.
    QTranslator toolkitKorean;
    if (toolkitKorean.load(QLocale(QLocale::Korean), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&toolkitKorean);
    const Settings settings = Settings::load();

    // A second start for the same database brings the running window to the
    // front and ends, before it touches any file.
    SingleInstance instance(databaseLocation(
        settings.database, resolveDataPlaces(programFolder(settings.programDir), settings.dataDir)));
    switch (instance.claim()) {
    case SingleInstance::Claim::Ours: break;
    case SingleInstance::Claim::Shown: return 0;
    case SingleInstance::Claim::NoAnswer: {
        std::fprintf(stderr, "StrevoList: %s\n", msg::rsinstancenoanswer);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("StrevoList"),
                        QString::fromUtf8(msg::rsinstancenoanswer), QMessageBox::Ok);
        box.setObjectName(QStringLiteral("instanceBox"));
        messagebox::exec(box);
        return 1;
    }
    }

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

#ifdef _WIN32
    // The end of the Windows session ends the program as a termination
    // request does elsewhere: an open edit dropped, a download stopped, the
    // window closed, before the system ends the process.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, FormStrevoGameList,
                     [FormStrevoGameList](QSessionManager&) { FormStrevoGameList->terminate(); });
#endif

    instance.listen(FormStrevoGameList, [FormStrevoGameList] { return FormStrevoGameList->comeToFront(); });
    FormStrevoGameList->show();
    quitAfterStartIfAsked(*FormStrevoGameList);

    const int rc = app.exec();
    delete FormStrevoGameList;
    delete FormStrevoCOnv;
    return rc;
}
