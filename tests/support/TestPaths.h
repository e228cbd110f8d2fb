// The folders and programs a test reads are compiled in as paths relative to the build folder, so that no
// checkout's own location enters the compiled objects; they are resolved against this program's folder.
#pragma once

namespace orn_test {

// The build folder's entry `relative` as an absolute path; the string lives as long as the program.
const char* BuildPath(const char* relative);

} // namespace orn_test
