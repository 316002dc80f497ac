#pragma once
// Where a test finds the source tree and the build's own programs. The build
// names each path relative to its tree (VELKOR_LIBRARY and the like expand to
// these calls), so a test's compiled code is the same in every checkout and a
// fresh clone is served from the compiler cache; the two roots are resolved
// here, in one unit.

namespace velkor::testing {

// <source tree>/<Relative>; the tree itself for "." or "". The text lives
// as long as the process.
const char* SourcePath(const char* Relative);

// <build tree>/<Relative>.
const char* BuildPath(const char* Relative);

}  // namespace velkor::testing
