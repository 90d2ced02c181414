// The manual page and the shell completions of filter-host, made from the
// option table the parser and --help read (cli_args.cpp), so that the three
// cannot drift apart. filter-host-docs writes them at build time.
#pragma once

#include <string>

std::string ManPage();         // roff, section 1
std::string BashCompletion();  // for bash-completion's completions folder
std::string ZshCompletion();   // _filter-host, for zsh's site-functions
std::string FishCompletion();  // filter-host.fish, for fish's vendor completions
