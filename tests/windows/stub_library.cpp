// A stand-in for a client library loaded at run time.
extern "C" __declspec(dllexport) int tavo_stub_answer() { return 42; }
