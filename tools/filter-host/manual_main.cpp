// filter-host-docs: writes the manual page or a shell's completion of
// filter-host to standard output (a build step; see manual.h).
#include <cstdio>
#include <string>

#include "manual.h"

int main(int argc, char** argv) {
  const std::string what = argc == 2 ? argv[1] : "";
  const std::string text = what == "man"    ? ManPage()
                           : what == "bash" ? BashCompletion()
                           : what == "zsh"  ? ZshCompletion()
                           : what == "fish" ? FishCompletion()
                                            : "";
  if (text.empty()) {
    std::fputs("usage: filter-host-docs man|bash|zsh|fish\n", stderr);
    return 2;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
