/*
 * Tells Wine from Windows by an export of Wine's own ntdll.dll; other builds answer false.
 */
#include "wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace testsupport {

bool underWine()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

}  // namespace testsupport
