#pragma once
// The client's object-oriented API, for the layer's own .cpp files only: no
// header outside src/firebird/ includes it.
#if defined(__GNUC__)
#pragma GCC system_header
#endif
#include <firebird/Interface.h>
