/*
 * Turns a Json value into text by walking it recursively and appending to one string. value()
 * picks the form by type; object() and array() call it again one level deeper, while separate()
 * and close() place the commas, line breaks and brackets around what it writes. The output string
 * and the indent are the only state kept between calls, and the nesting depth is passed down as an
 * argument.
 */
#include "runner/json_writer.h"

#include <charconv>
#include <string_view>

namespace varno::runner {

namespace {

class JsonWriter {
 public:
  JsonWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

  // `depth` is the level of the value itself: its members stand one level deeper and its closing
  // bracket back at `depth`. With indent 2, {"a":[1]} puts "a" after 2 spaces, 1 after 4, "]"
  // after 2 and "}" after none.
  void value(const Json& json, int depth) {
    switch (json.type()) {
      case Json::value_t::object:
        return object(json.get_ref<const Json::object_t&>(), depth);
      case Json::value_t::array:
        return array(json.get_ref<const Json::array_t&>(), depth);
      case Json::value_t::string:
        return string(json.get_ref<const Json::string_t&>());
      case Json::value_t::boolean:
        out_ += json.get<bool>() ? "true" : "false";
        return;
      case Json::value_t::number_integer:
        return number(json.get<Json::number_integer_t>());
      case Json::value_t::number_unsigned:
        return number(json.get<Json::number_unsigned_t>());
      case Json::value_t::null:
        out_ += "null";
        return;
      default:
        out_ += json.dump();
        return;
    }
  }

 private:
  void object(const Json::object_t& members, int depth) {
    if (members.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [name, member] : members) {
      separate(first, depth + 1);
      string(name);
      out_ += indent_ == compactJson ? ":" : ": ";
      value(member, depth + 1);
    }
    close(depth, '}');
  }

  void array(const Json::array_t& elements, int depth) {
    if (elements.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const Json& element : elements) {
      separate(first, depth + 1);
      value(element, depth + 1);
    }
    close(depth, ']');
  }

  // Clears `first` for the caller, so a comma precedes each item but the first and none is left
  // before the bracket.
  void separate(bool& first, int depth) {
    if (!first) {
      out_ += ',';
    }
    first = false;
    newLine(depth);
  }

  void close(int depth, char bracket) {
    newLine(depth);
    out_ += bracket;
  }

  void newLine(int depth) {
    // The test also keeps the -1 of compactJson out of the product below, which would turn into a
    // huge size.
    if (indent_ != compactJson) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(depth * indent_), ' ');
    }
  }

  template <typename Number>
  void number(Number n) {
    // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
    // room and its error needs no check.
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    out_.append(digits, end);
  }

  // Runs of bytes that need no escape go in whole.
  void string(std::string_view text) {
    out_ += '"';
    std::size_t runStart = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      const auto byte = static_cast<unsigned char>(text[at]);
      // Bytes of multi-byte UTF-8 characters are 0x80 or more and pass unchanged, thanks to the
      // unsigned cast.
      if (byte >= 0x20 && byte != '"' && byte != '\\') {
        continue;
      }
      // For a"b the quote is at 1: "a" goes out, then the escape, and the next run starts at 2.
      out_.append(text, runStart, at - runStart);
      escape(byte);
      runStart = at + 1;
    }
    // When the last byte was escaped, runStart equals the size and this appends nothing.
    out_.append(text, runStart);
    out_ += '"';
  }

  void escape(unsigned char byte) {
    constexpr std::string_view hex = "0123456789abcdef";
    switch (byte) {
      case '"':
        out_ += "\\\"";
        return;
      case '\\':
        out_ += "\\\\";
        return;
      case '\b':
        out_ += "\\b";
        return;
      case '\f':
        out_ += "\\f";
        return;
      case '\n':
        out_ += "\\n";
        return;
      case '\r':
        out_ += "\\r";
        return;
      case '\t':
        out_ += "\\t";
        return;
      default:
        out_ += "\\u00";
        out_ += hex[byte >> 4];
        out_ += hex[byte & 0x0F];
        return;
    }
  }

  std::string& out_;
  const int indent_;
};

}  // namespace

void appendJson(std::string& out, const Json& value, int indent) {
  JsonWriter(out, indent).value(value, 0);
}

}  // namespace varno::runner
