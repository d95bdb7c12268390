#pragma once

// Every message text of the program, byte for byte. "%d" and "%s" are filled
// by formatMessage; rserror and rsnewgametitle take their argument directly.

#include <string>

namespace msg {

inline constexpr const char* rsgetlist = "> Strevo 게임 리스트를 가져오는 중...";
inline constexpr const char* rshttp = "> HTTP 연결 실패";
inline constexpr const char* rshttpoffset = "> 오프셋 %d.";
inline constexpr const char* rserror = "> 오류 : ";
inline constexpr const char* rslistresult = "> %d(신규 %d) 게임 명칭을 찾았습니다.";
inline constexpr const char* rsdeletequery = "%s 항목을 지우시겠습니까?";
inline constexpr const char* rshidequery = "%s 항목을 숨기시겠습니까? 게임 명칭 가져오기로 다시 추가되지 않습니다.";
inline constexpr const char* rshidden = "> 숨긴 게임: %s";
inline constexpr const char* rsshownagain = "> 다시 보이는 게임: %s";
// The list as a spreadsheet file.
inline constexpr const char* rsexported = "> %d개 항목을 내보냈습니다: %s";
inline constexpr const char* rsimportdiffers = "> 이름이 다릅니다: %s (목록: %s / 파일: %s)";
inline constexpr const char* rsimportresult = "> 불러오기 결과: 새 게임 %d, 채운 이름 %d, 다른 이름 %d, 건너뜀 %d";
inline constexpr const char* rsimportstopped = "> 불러오기가 중간에 멈췄습니다. 파일의 앞 %d개 항목은 들어갔으니, 같은 파일을 다시 불러오면 나머지가 들어갑니다.";
inline constexpr const char* rsnamesfileunreadable = "> 목록 파일을 읽을 수 없습니다 (%d번째 줄): %s";
// A file that is not UTF-8, read as Korean Excel saves it.
inline constexpr const char* rsreadcp949 = "> CP949로 읽었습니다: %s";
inline constexpr const char* rsnamesfilenotwritten = "> 목록 파일을 쓰지 못했습니다: %s";
inline constexpr const char* rsnotfound = "> %s 를 찾을 수 없습니다.";
inline constexpr const char* rsgetresultlistn = "> %d 게임 이름을 읽어왔습니다.";
inline constexpr const char* rsnewgametitle = "* 새 게임: ";
inline constexpr const char* rsnoresult = "찾을 수 있는 결과가 없습니다.";

// Lines for what the list could not take whole, and for files set aside.
inline constexpr const char* rslongtitleskipped = "> 너무 긴 게임 명칭은 건너뜁니다: %s";
inline constexpr const char* rsimportskipped = "> 가져오지 못한 항목: %s";
inline constexpr const char* rsimportcut = "> 이름을 줄였습니다: %s";
inline constexpr const char* rsoldlistunreadable = "> 이전 목록 파일을 읽지 못했습니다: %s";
inline constexpr const char* rsviewerrecords = "> 시청자 기록: 게임 %d개";
inline constexpr const char* rsdownloadstopped = "> 가져오기를 중지했습니다.";
inline constexpr const char* rscannotconnect = "> 서버에 연결할 수 없습니다.";
inline constexpr const char* rsnoresponse = "> 서버가 응답하지 않습니다 (%d초).";
inline constexpr const char* rscertificate = "> 서버 인증서를 확인할 수 없습니다.";
inline constexpr const char* rsproxyfailed = "> 프록시 서버에 연결할 수 없습니다.";
inline constexpr const char* rshttpstatus = "> 서버 응답: HTTP %d";
inline constexpr const char* rsfavouritesmoved = "> 즐겨찾기 파일을 읽지 못해 %s(으)로 옮겼습니다.";
inline constexpr const char* rsnolocalname = "> 한국어 이름이 없습니다: %s";
inline constexpr const char* rsnofavouritetitle = "> 게임 명칭이 없어 즐찾에 추가하지 않았습니다.";
// The broadcast file: what was written and where, or why it could not be.
inline constexpr const char* rsbroadcast = "> 방송 화면에 표시: %s";
inline constexpr const char* rsbroadcastfailed = "> 방송 화면 파일을 쓰지 못했습니다: %s";
// Why a close was refused.
inline constexpr const char* rsclosewhileediting = "> 편집 중인 항목을 저장하거나 취소한 뒤 닫으세요.";
inline constexpr const char* rsclosewhiledownloading = "> 가져오기를 중지한 뒤 닫으세요.";
// The first start of an installed copy, in the user's data folder.
inline constexpr const char* rsdatafolder = "> 데이터 폴더: %s";

// The first line of a failure the user meets; the technical text follows on
// a line of its own.
inline constexpr const char* rsenginemissing = "데이터베이스 엔진 라이브러리를 불러올 수 없습니다.";
inline constexpr const char* rsdatabaseunreadable =
    "데이터베이스 파일을 열 수 없습니다. 파일이 손상되었거나 다른 버전에서 만든 파일일 수 있습니다.";
// Held by a program that is not ours to ask (another user, another PC).
inline constexpr const char* rsdatabaseinuse =
    "데이터베이스 파일을 다른 프로그램이 쓰고 있습니다. 그 프로그램을 닫은 뒤 다시 시작하세요.";
// A later start for the same database whose running program never answered.
inline constexpr const char* rsinstancenoanswer =
    "이미 실행 중인 StrevoList가 응답하지 않습니다. 잠시 뒤 다시 시작하거나, 그 프로그램을 끝낸 뒤 다시 시작하세요.";
inline constexpr const char* rsdatabasenotcreated = "프로그램 폴더에 데이터베이스를 만들 수 없습니다.";
inline constexpr const char* rstextoverlong = "200바이트보다 긴 글자는 저장할 수 없습니다.";
inline constexpr const char* rsanswerunreadable = "서버의 응답을 읽을 수 없습니다.";
// A database on a server, shared with others.
inline constexpr const char* rschangedelsewhere = "다른 곳에서 먼저 바뀐 항목입니다. 목록을 다시 불러온 뒤 저장하세요.";
inline constexpr const char* rsdeletedelsewhere = "다른 곳에서 먼저 바뀐 항목입니다. 목록을 다시 불러온 뒤 지우세요.";
inline constexpr const char* rslistbusy = "다른 PC가 목록을 바꾸는 중입니다. 잠시 뒤 다시 하세요.";
inline constexpr const char* rsserverlost = "데이터베이스 서버에 연결할 수 없습니다.";
inline constexpr const char* rsloginrefused = "데이터베이스 사용자 이름이나 암호가 맞지 않습니다.";
// Another program's database: neither changed nor dropped.
inline constexpr const char* rsnotalist = "이 데이터베이스는 게임 목록이 아닙니다. 설정의 데이터베이스 경로를 확인하세요.";

// The settings window and its file.
inline constexpr const char* rssettingsunreadable = "> 설정 파일을 읽지 못했습니다: %s";
inline constexpr const char* rssettingsnotsaved = "설정 파일을 저장하지 못했습니다: %s";
// Shown as it is: its %s is the one the user types.
inline constexpr const char* rsbadsearchaddress =
    "주소에 %s가 있어야 하고 http:// 또는 https://로 시작해야 합니다.";
inline constexpr const char* rsconnected = "연결했습니다: 게임 %d개";
inline constexpr const char* rsnextstart = "다음에 시작할 때 적용됩니다.";
inline constexpr const char* rsdbpathneeded = "서버를 쓰려면 데이터베이스 경로도 입력하세요.";
inline constexpr const char* rsdbpathnotlocal =
    "이 PC에 없는 데이터베이스 경로입니다. 서버의 데이터베이스라면 서버 칸에 서버를 입력하세요.";
inline constexpr const char* rsopensettings = "설정 열기";
inline constexpr const char* rsconnecting = "연결하는 중입니다. Esc를 누르면 그만둡니다.";
inline constexpr const char* rsconnectiontestended = "연결 시험을 그만두었습니다.";
inline constexpr const char* rsfromenvironment = "환경 변수 %s로 정해져 있습니다.";

inline std::string toText(const std::string& s) { return s; }
inline std::string toText(const char* s) { return s; }
inline std::string toText(long long v) { return std::to_string(v); }
inline std::string toText(int v) { return std::to_string(v); }
inline std::string toText(long v) { return std::to_string(v); }

// Replaces each "%d" or "%s" in turn by the next argument.
template <class... Args>
std::string formatMessage(const char* text, const Args&... args)
{
    std::string out;
    std::string values[] = {toText(args)..., std::string()};
    size_t next = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && (p[1] == 'd' || p[1] == 's') && next < sizeof...(Args)) {
            out += values[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace msg
