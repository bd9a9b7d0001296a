#include "update/archive_tool.hpp"
// Being written.
