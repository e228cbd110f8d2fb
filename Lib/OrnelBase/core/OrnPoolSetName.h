// The name of the pool set that serves the module the core is linked into: "OrnBase" in the base library, the
// program's own name in a program that links the core rather than the library. Each such module defines it
// once.
#pragma once

extern const char kOrnPoolSetName[];
