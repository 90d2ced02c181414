// The module's load and unload notifications.
//
// The statically linked C++ runtime sets aside an emergency pool for
// exceptions thrown when memory runs out (16 KiB and more in the 32-bit
// build, 64 KiB and more in the 64-bit one), allocated from the process heap
// when the module is loaded and never given back: a host that loads and
// unloads the filter around every run (as editors do) would lose that much
// on each cycle. __gnu_cxx::__freeres, the runtime's own hook for releasing
// it, does so when the module is unloaded. At process exit (lpReserved set)
// nothing is released: the process's memory goes as a whole.
#include <windows.h>

namespace __gnu_cxx {
void __freeres() noexcept;  // libstdc++ (eh_alloc.cc); declared in no header
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
  return TRUE;
}
