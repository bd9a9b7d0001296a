#include "update/update_archive.hpp"
// Being written.
