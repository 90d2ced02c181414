#include "preset.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "cli_args.h"
#include "text/fourcc.h"
#include "text/parse_int.h"
#include "text/utf.h"

namespace {

constexpr uint32_t kLong = qztext::FourCC("long");
constexpr uint32_t kBool = qztext::FourCC("bool");

struct JsonMember;

// A JSON value, as much of JSON as the preset format can hold. Numbers keep
// their text so that integers are checked exactly, never through a double.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  std::string text;  // Number and String
  std::vector<Json> elements;
  // A struct of its own, not a std::pair: a pair of the still incomplete
  // Json is not a valid vector element for every standard library.
  std::vector<JsonMember> members;
  size_t line = 1, column = 1;  // where the value starts
};

struct JsonMember {
  std::string name;
  Json value;
};

class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : s_(s) {}

  bool Parse(Json& out, std::string& error) {
    SkipSpace();
    if (!Value(out, 0)) {
      error = Where() + ": " + error_;
      return false;
    }
    SkipSpace();
    if (pos_ != s_.size()) {
      error = Where() + ": unexpected text after the end of the preset";
      return false;
    }
    return true;
  }

 private:
  // The format nests three deep; anything deeper is not a preset, and the
  // limit keeps a hostile file from exhausting the stack.
  static constexpr int kMaxDepth = 8;

  bool Value(Json& v, int depth) {
    v.line = line_;
    v.column = pos_ - lineStart_ + 1;
    if (depth > kMaxDepth) return Error("nesting too deep for a preset");
    if (pos_ >= s_.size()) return Error("unexpected end of the preset");
    const char c = s_[pos_];
    if (c == '{') return ObjectValue(v, depth);
    if (c == '[') return ArrayValue(v, depth);
    if (c == '"') {
      v.kind = Json::String;
      return StringValue(v.text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) return NumberValue(v);
    if (Literal("true")) {
      v.kind = Json::Bool;
      v.boolean = true;
      return true;
    }
    if (Literal("false")) {
      v.kind = Json::Bool;
      return true;
    }
    if (Literal("null")) return true;
    return Error("expected a value");
  }

  bool ObjectValue(Json& v, int depth) {
    v.kind = Json::Object;
    ++pos_;
    SkipSpace();
    if (Peek('}')) return ++pos_, true;
    for (;;) {
      SkipSpace();
      std::string name;
      if (!Peek('"')) return Error("expected a member name in double quotes");
      if (!StringValue(name)) return false;
      SkipSpace();
      if (!Peek(':')) return Error("expected ':' after a member name");
      ++pos_;
      SkipSpace();
      Json member;
      if (!Value(member, depth + 1)) return false;
      v.members.push_back(JsonMember{std::move(name), std::move(member)});
      SkipSpace();
      if (Peek(',')) {
        ++pos_;
        continue;
      }
      if (Peek('}')) return ++pos_, true;
      return Error("expected ',' or '}' in an object");
    }
  }

  bool ArrayValue(Json& v, int depth) {
    v.kind = Json::Array;
    ++pos_;
    SkipSpace();
    if (Peek(']')) return ++pos_, true;
    for (;;) {
      SkipSpace();
      Json element;
      if (!Value(element, depth + 1)) return false;
      v.elements.push_back(std::move(element));
      SkipSpace();
      if (Peek(',')) {
        ++pos_;
        continue;
      }
      if (Peek(']')) return ++pos_, true;
      return Error("expected ',' or ']' in a list");
    }
  }

  bool StringValue(std::string& out) {
    ++pos_;  // the opening quote
    while (pos_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') return ++pos_, true;
      if (c < 0x20) return Error("control character inside a string");
      if (c != '\\') {
        out += char(c);
        ++pos_;
        continue;
      }
      if (++pos_ >= s_.size()) break;
      const char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (!HexUnit(code)) return false;
          // A character beyond the first plane is escaped as a surrogate
          // pair; a half on its own is not text.
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (s_.compare(pos_, 2, "\\u") != 0)
              return Error("high surrogate in \\u escape without its low half");
            pos_ += 2;
            if (!HexUnit(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF)
              return Error("high surrogate in \\u escape without its low half");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return Error("low surrogate in \\u escape without its high half");
          }
          qztext::AppendUtf8(out, code);
          break;
        }
        default:
          return Error("unknown escape in a string");
      }
    }
    return Error("string not closed before the end of the preset");
  }

  // The four hexadecimal digits of a backslash-u escape.
  bool HexUnit(unsigned& code) {
    code = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (pos_ >= s_.size()) return Error("unexpected end inside \\u");
      const char h = s_[pos_];
      code <<= 4;
      if (h >= '0' && h <= '9')
        code |= unsigned(h - '0');
      else if (h >= 'a' && h <= 'f')
        code |= unsigned(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        code |= unsigned(h - 'A' + 10);
      else
        return Error("bad hexadecimal digit in \\u");
    }
    return true;
  }

  bool NumberValue(Json& v) {
    v.kind = Json::Number;
    const size_t start = pos_;
    if (Peek('-')) ++pos_;
    if (Peek('0')) {
      ++pos_;
    } else if (pos_ < s_.size() && s_[pos_] >= '1' && s_[pos_] <= '9') {
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    } else {
      return Error("bad number");
    }
    if (Peek('.')) {
      ++pos_;
      if (!Digits()) return Error("bad number");
    }
    if (Peek('e') || Peek('E')) {
      ++pos_;
      if (Peek('+') || Peek('-')) ++pos_;
      if (!Digits()) return Error("bad number");
    }
    v.text = s_.substr(start, pos_ - start);
    return true;
  }

  bool Digits() {
    const size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool Literal(const char* word) {
    const std::string w(word);
    if (s_.compare(pos_, w.size(), w) != 0) return false;
    pos_ += w.size();
    return true;
  }

  bool Peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

  void SkipSpace() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        lineStart_ = pos_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
      ++pos_;
    }
  }

  bool Error(const char* message) {
    error_ = message;
    return false;
  }

  std::string Where() const {
    return "line " + std::to_string(line_) + ", column " + std::to_string(pos_ - lineStart_ + 1);
  }

  const std::string& s_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t lineStart_ = 0;
  std::string error_;
};

std::string At(const Json& v) {
  return "line " + std::to_string(v.line) + ", column " + std::to_string(v.column);
}

bool KeyFromText(const std::string& s, uint32_t& key) {
  if (s.size() != 4) return false;
  key = 0;
  for (char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
    key = (key << 8) | uint8_t(c);
  }
  return true;
}

std::string KeyText(uint32_t key) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += char((key >> shift) & 0xFF);
  return s;
}

// An integer in the descriptor's signed 32-bit range, from its exact text
// (a JSON number has no plus sign; fractions and exponents are refused).
bool IntegerFromText(const std::string& t, int32_t& value) {
  return !t.empty() && t[0] != '+' && ParseInt32(t, value);
}

// The length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceAt(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : uint8_t(0); };
  const uint8_t c = b(0);
  const auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const bool ok = cont(1) && cont(2) && !(c == 0xE0 && b(1) < 0xA0) &&
                    !(c == 0xED && b(1) >= 0xA0);  // no overlong forms, no surrogates
    return ok ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const bool ok = cont(1) && cont(2) && cont(3) && !(c == 0xF0 && b(1) < 0x90) &&
                    !(c == 0xF4 && b(1) >= 0x90);
    return ok ? 4 : 0;
  }
  return 0;
}

void AppendQuoted(std::string& out, const std::string& s) {
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = uint8_t(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x80) {
      // UTF-8 text as it is, so that it reads back the same; any other byte
      // (terminology text need not be UTF-8) as the code point of its number.
      if (const size_t n = Utf8SequenceAt(s, i)) {
        out.append(s, i, n);
        i += n - 1;
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04X", c);
        out += buf;
      }
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  out += '"';
}

bool ItemFromJson(const Json& v, PresetItem& item, std::string& error) {
  if (v.kind != Json::Object) {
    error =
        At(v) + ": each descriptor entry must be an object with \"key\", \"type\" and \"value\"";
    return false;
  }
  const Json* key = nullptr;
  const Json* type = nullptr;
  const Json* value = nullptr;
  const Json* name = nullptr;
  for (const auto& [member, m] : v.members) {
    const Json** slot = member == "key"     ? &key
                        : member == "type"  ? &type
                        : member == "value" ? &value
                        : member == "name"  ? &name
                                            : nullptr;
    if (!slot) {
      error = At(m) + ": unknown member \"" + member + "\" in a descriptor entry";
      return false;
    }
    if (*slot) {
      error = At(m) + ": member \"" + member + "\" appears twice";
      return false;
    }
    *slot = &m;
  }
  if (!key || !type || !value) {
    error = At(v) + ": a descriptor entry needs \"key\", \"type\" and \"value\"";
    return false;
  }
  if (key->kind != Json::String || !KeyFromText(key->text, item.key)) {
    error = At(*key) + ": \"key\" must be four printable ASCII characters, like \"Lins\"";
    return false;
  }
  if (name) {
    if (name->kind != Json::String) {
      error = At(*name) + ": \"name\" must be a string";
      return false;
    }
    item.name = name->text;
  }
  if (type->kind != Json::String || (type->text != "long" && type->text != "bool")) {
    error = At(*type) + ": \"type\" must be \"long\" or \"bool\"";
    return false;
  }
  if (type->text == "long") {
    item.type = PresetType::Long;
    if (value->kind != Json::Number || !IntegerFromText(value->text, item.value)) {
      error = At(*value) + ": the value of \"" + key->text +
              "\" must be a whole number from -2147483648 to 2147483647";
      return false;
    }
  } else {
    item.type = PresetType::Bool;
    if (value->kind != Json::Bool) {
      error = At(*value) + ": the value of \"" + key->text + "\" must be true or false";
      return false;
    }
    item.value = value->boolean ? 1 : 0;
  }
  return true;
}

}  // namespace

std::optional<PresetType> PresetTypeFromCode(uint32_t code) {
  if (code == kLong) return PresetType::Long;
  if (code == kBool) return PresetType::Bool;
  return std::nullopt;
}

bool ParsePreset(const std::string& text, Preset& out, std::string& error) {
  out = Preset{};
  Json root;
  // Editors on Windows save UTF-8 with a byte-order mark; it is no part of
  // the JSON text, and lines and columns count from after it.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const std::string body = text.starts_with(kBom) ? text.substr(kBom.size()) : text;
  if (!JsonParser(body).Parse(root, error)) return false;
  if (root.kind != Json::Object) {
    error = At(root) + ": a preset is an object with a \"descriptor\" list";
    return false;
  }
  const Json* descriptor = nullptr;
  bool haveEvent = false;
  for (const auto& [member, m] : root.members) {
    if (member == "descriptor" && !descriptor) {
      descriptor = &m;
    } else if (member == "event" && !haveEvent) {
      haveEvent = true;
      uint32_t event = 0;
      if (m.kind != Json::String || !KeyFromText(m.text, event)) {
        error = At(m) + ": \"event\" must be four printable ASCII characters";
        return false;
      }
      out.event = event;
    } else {
      error = At(m) + (member == "descriptor" || member == "event"
                           ? ": member \"" + member + "\" appears twice"
                           : ": unknown member \"" + member + "\"");
      return false;
    }
  }
  if (!descriptor || descriptor->kind != Json::Array) {
    error = At(descriptor ? *descriptor : root) + ": a preset needs a \"descriptor\" list";
    return false;
  }
  for (const Json& e : descriptor->elements) {
    PresetItem item;
    if (!ItemFromJson(e, item, error)) return false;
    for (const PresetItem& seen : out.items) {
      if (seen.key == item.key) {
        error = At(e) + ": key \"" + KeyText(item.key) + "\" appears twice";
        return false;
      }
    }
    out.items.push_back(std::move(item));
  }
  return true;
}

std::string FormatPreset(const Preset& preset) {
  std::string out = "{\n";
  if (preset.event) {
    out += "  \"event\": ";
    AppendQuoted(out, KeyText(*preset.event));
    out += ",\n";
  }
  out += "  \"descriptor\": [";
  for (size_t i = 0; i < preset.items.size(); ++i) {
    const PresetItem& item = preset.items[i];
    out += i ? ",\n    {" : "\n    {";
    out += "\"key\": ";
    AppendQuoted(out, KeyText(item.key));
    if (!item.name.empty()) {
      out += ", \"name\": ";
      AppendQuoted(out, item.name);
    }
    if (item.type == PresetType::Long) {
      out += ", \"type\": \"long\", \"value\": " + std::to_string(item.value) + "}";
    } else {
      out +=
          std::string(", \"type\": \"bool\", \"value\": ") + (item.value ? "true" : "false") + "}";
    }
  }
  out += preset.items.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}
