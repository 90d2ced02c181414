#include "messages.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<bool> gQuiet{false};
std::mutex gPrintLock;
thread_local PageMessages* gPage = nullptr;

const char* Prefix(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error:
      return "filter-host: ";
    case MessageKind::Warning:
      return "filter-host: warning: ";
    case MessageKind::Note:
      return "filter-host: note: ";
    case MessageKind::Plain:
      break;
  }
  return "";
}

}  // namespace

void SetQuiet(bool quiet) { gQuiet = quiet; }
bool Quiet() { return gQuiet; }

void Say(MessageKind kind, const std::string& text) {
  if (kind != MessageKind::Error && gQuiet) return;
  const std::string line = Prefix(kind) + text + (kind == MessageKind::Plain ? "" : "\n");
  if (!gPage) {
    PrintLines(line);
    return;
  }
  // A page's error is its outcome, told on its result line; an earlier
  // error (there is rarely more than one) stays a line of its own.
  if (kind == MessageKind::Error) {
    if (!gPage->lastError_.empty()) gPage->lines_ += "filter-host: " + gPage->lastError_ + "\n";
    gPage->lastError_ = text;
  } else {
    gPage->lines_ += line;
  }
}

PageMessages::PageMessages() : outer_(gPage) { gPage = this; }
PageMessages::~PageMessages() { gPage = outer_; }

void PrintLines(const std::string& text) {
  std::lock_guard<std::mutex> hold(gPrintLock);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
