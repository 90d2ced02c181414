/* A loadable module that exports a function, but no PluginMain. */
#if defined(_WIN32)
#define QZ_TEST_EXPORT __declspec(dllexport)
#else
#define QZ_TEST_EXPORT __attribute__((visibility("default")))
#endif

QZ_TEST_EXPORT int NotAnEntryPoint(void) { return 1; }
