#include "platform/thread_text_locale.hpp"

namespace tavo {

// Nothing to switch on Windows: libarchive hands names over in UTF-16 there
// and converts them to UTF-8 itself, whatever the thread's locale.
ThreadUtf8Locale::ThreadUtf8Locale() = default;
ThreadUtf8Locale::~ThreadUtf8Locale() = default;

}  // namespace tavo
