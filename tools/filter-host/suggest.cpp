#include "suggest.h"

#include <algorithm>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

std::string LowerAscii(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = Lower(c);
  return r;
}

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

size_t EditDistance(const std::string& x, const std::string& y) {
  const std::string a = LowerAscii(x), b = LowerAscii(y);
  // Three rows of the optimal string alignment table.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    before.swap(previous);
    previous.swap(row);
  }
  return previous[b.size()];
}

std::string NearestName(const std::string& typed, const std::vector<std::string>& candidates) {
  const size_t allowed = std::max<size_t>(1, typed.size() / 3);
  size_t best = allowed + 1;
  std::string name;
  bool tie = false;
  for (const std::string& c : candidates) {
    const size_t d = EditDistance(typed, c);
    if (d < best) {
      best = d;
      name = c;
      tie = false;
    } else if (d == best && !EqualsIgnoringAsciiCase(c, name)) {
      tie = true;
    }
  }
  return best <= allowed && !tie ? name : std::string();
}

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates) {
  const std::string n = NearestName(typed, candidates);
  return n.empty() ? n : " (did you mean " + n + "?)";
}
