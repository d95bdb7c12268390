#pragma once

namespace testsupport {

// Whether this is the Windows build running under Wine, which is not Windows
// everywhere: a case that meets such a place says so and leaves it out there.
bool underWine();

}  // namespace testsupport
