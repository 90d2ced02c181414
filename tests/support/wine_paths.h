// The build writes the paths of the programs and modules it made as the
// build machine's absolute paths ("/..."), which a Windows program under
// Wine reaches through drive Z:.
#pragma once

#include <string>

namespace qztest {

// `path` as a Windows program under Wine names it ("/a/b" -> "Z:\a\b");
// natively, and for a path that is not absolute, `path` itself.
inline std::string WindowsPath(std::string path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') {
    for (char& c : path)
      if (c == '/') c = '\\';
    path = "Z:" + path;
  }
#endif
  return path;
}

}  // namespace qztest
