#pragma once
// Character conversions of C libraries (libarchive's names, for one) follow the
// locale's character set. A service started without LANG runs in the "C"
// locale, where every accented name fails to convert. This switches only the
// calling thread to a UTF-8 character set for as long as the object lives; the
// process-wide locale is never touched.
namespace tavo {

class ThreadUtf8Locale {
public:
    ThreadUtf8Locale();
    ~ThreadUtf8Locale();
    ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
    ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

    // False when the system has no UTF-8 locale; the thread then keeps its own.
    bool active() const { return locale_ != nullptr; }

private:
    void* locale_ = nullptr;    // the UTF-8 locale this object made and frees
    void* previous_ = nullptr;  // the thread's locale before, put back on exit
};

}  // namespace tavo
