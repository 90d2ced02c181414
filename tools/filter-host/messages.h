// The program's messages on standard error, each a line: errors, warnings,
// notes, and the plain lines of --verbose. --quiet keeps the errors only. A
// page of a batch collects its messages while it runs (PageMessages), so
// that pages running at once do not interleave their lines.
#pragma once

#include <string>

enum class MessageKind { Error, Warning, Note, Plain };

// --quiet: from now on only errors are shown.
void SetQuiet(bool quiet);
bool Quiet();

// "filter-host: TEXT", "filter-host: warning: TEXT", "filter-host: note:
// TEXT", or TEXT as it is (Plain, which holds its own line ends).
void Say(MessageKind kind, const std::string& text);

// While one lives, the messages of its thread are kept in it instead of
// being printed.
class PageMessages {
 public:
  PageMessages();
  ~PageMessages();
  PageMessages(const PageMessages&) = delete;
  PageMessages& operator=(const PageMessages&) = delete;

  // Every message but the last error, as it would have been printed.
  const std::string& Lines() const { return lines_; }
  // The last error's text (without "filter-host: "), or empty.
  const std::string& LastError() const { return lastError_; }

 private:
  friend void Say(MessageKind, const std::string&);
  std::string lines_;
  std::string lastError_;
  PageMessages* outer_;
};

// Writes `text` to standard error at once, whole, between the lines of
// other threads.
void PrintLines(const std::string& text);
