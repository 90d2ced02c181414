/* A loadable module that exports a function, but no PluginMain. */
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
    int NotAnEntryPoint(void) {
  return 1;
}
