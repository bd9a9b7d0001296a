#include "platform/thread_text_locale.hpp"

#include <locale.h>

#include <initializer_list>

namespace tavo {

ThreadUtf8Locale::ThreadUtf8Locale() {
    // C.UTF-8 is built into glibc from 2.35; the others cover older systems.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        locale_t made = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
        if (made == static_cast<locale_t>(nullptr)) continue;
        previous_ = uselocale(made);
        locale_ = made;
        return;
    }
}

ThreadUtf8Locale::~ThreadUtf8Locale() {
    if (locale_ == nullptr) return;
    uselocale(static_cast<locale_t>(previous_));
    freelocale(static_cast<locale_t>(locale_));
}

}  // namespace tavo
