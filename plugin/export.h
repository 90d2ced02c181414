// How the library exports its C entry points (cdecl, undecorated).
#pragma once

#if defined(_WIN32)
#define QZ_EXPORT extern "C" __declspec(dllexport)
#else
#define QZ_EXPORT extern "C" __attribute__((visibility("default")))
#endif
