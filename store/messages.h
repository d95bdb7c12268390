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
inline constexpr const char* rsnotfound = "> %s 를 찾을 수 없습니다.";
inline constexpr const char* rsgetresultlistn = "> %d 게임 이름을 읽어왔습니다.";
inline constexpr const char* rsnewgametitle = "* 새 게임: ";
inline constexpr const char* rsnoresult = "찾을 수 있는 결과가 없습니다.";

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
