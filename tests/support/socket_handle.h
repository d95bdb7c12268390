#pragma once

#include <cstdint>

namespace testsupport {

// A socket as the system hands it out; Winsock's SOCKET is a UINT_PTR.
// Apart from sockets.h so that the headers holding one do not bring the
// system's socket headers (on Windows, <windows.h>) into every test.
#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif
inline constexpr Socket kNoSocket = static_cast<Socket>(-1);

}  // namespace testsupport
