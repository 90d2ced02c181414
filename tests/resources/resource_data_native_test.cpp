// The native module's PluginResourceData export: only the two resources of
// ID 16000 exist, and their bytes stay put while the module is loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "plugin/resources/resource_data.h"

namespace {

PluginResourceDataProc Proc() {
  void* module = dlopen(QZ_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!module) return nullptr;
  return reinterpret_cast<PluginResourceDataProc>(dlsym(module, kPluginResourceDataName));
}

TEST(PluginResourceData, only_the_property_list_and_terminology_of_id_16000_exist) {
  PluginResourceDataProc proc = Proc();
  ASSERT_NE(proc, nullptr) << dlerror();
  struct Case {
    const char* type;
    int32_t id;
  };
  const Case missing[] = {{"PIPL", 16001}, {"AETE", 0},       {"PIPLX", 16000}, {"PIP", 16000},
                          {"", 16000},     {"RCDATA", 16000}, {nullptr, 16000}};
  for (const Case& c : missing) {
    uint32_t size = 12345;
    EXPECT_EQ(proc(c.type, c.id, &size), nullptr) << (c.type ? c.type : "(null)") << " " << c.id;
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(proc("AETE", 16001, nullptr), nullptr);
}

TEST(PluginResourceData, types_match_without_regard_to_case_as_on_windows) {
  PluginResourceDataProc proc = Proc();
  ASSERT_NE(proc, nullptr) << dlerror();
  EXPECT_EQ(proc("PiPL", 16000, nullptr), proc("PIPL", 16000, nullptr));
  EXPECT_EQ(proc("aete", 16000, nullptr), proc("AETE", 16000, nullptr));
  EXPECT_NE(proc("aete", 16000, nullptr), nullptr);
}

TEST(PluginResourceData, repeated_calls_return_the_same_bytes_and_a_null_size_is_allowed) {
  PluginResourceDataProc proc = Proc();
  ASSERT_NE(proc, nullptr) << dlerror();
  uint32_t size = 0;
  const unsigned char* first = proc("PIPL", 16000, &size);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(size, 342u);
  EXPECT_EQ(proc("PIPL", 16000, nullptr), first);
  EXPECT_NE(proc("AETE", 16000, &size), nullptr);
  EXPECT_EQ(size, 313u);
}

}  // namespace
