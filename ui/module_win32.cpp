#include "ui/module_win32.h"

namespace ui::win32 {
namespace {

// Any address inside this module names it.
int gAddressInThisModule;

}  // namespace

HINSTANCE ThisModule() {
  HMODULE m = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&gAddressInThisModule), &m);
  return m;
}

}  // namespace ui::win32
