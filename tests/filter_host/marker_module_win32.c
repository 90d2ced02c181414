/* A DLL whose loading leaves a trace: on attaching, DllMain creates the
   file that the environment variable QZ_TEST_MARKER_FILE names. It exports
   PluginMain but declares no resources. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t name[1024];
    const DWORD n = GetEnvironmentVariableW(L"QZ_TEST_MARKER_FILE", name, 1024);
    if (n > 0 && n < 1024) {
      HANDLE f = CreateFileW(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
      if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
  }
  return TRUE;
}

__declspec(dllexport) void PluginMain(short selector, void* record, void* data, short* result) {
  (void)selector;
  (void)record;
  (void)data;
  if (result) *result = 0;
}
