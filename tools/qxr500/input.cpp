/*
 * Reads the tool's JSON input files through nlohmann's SAX parser, recording the byte offset where
 * each key and value starts so that later checks can report a line and column. CountingIterator
 * feeds the text to the parser and keeps a counter of bytes read that is shared with InputBuilder.
 * When an event arrives, InputBuilder uses that counter to find where the token began, fills the
 * document through a stack of open containers, and stores each offset under the value's JSON
 * pointer. valuesFrom, deviceFrom and answersFrom then check the parsed root and report each fault
 * through error or keyError, which look the pointer up again.
 */
#include "qxr500/input.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "memory_host/command_data.h"
#include "memory_host/memory_host.h"
#include "frame/data_model.h"
#include "variables/catalogue.h"

namespace qxr::tool {

// Escapes the key by JSON pointer rules, one character at a time: '~' becomes "~0" and '/' becomes
// "~1". Key "a/b" under "/x" gives "/x/a~1b".
std::string pointerTo(const std::string& parent, std::string_view key) {
  std::string out = parent + "/";
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// Element 3 under the document "" gives "/3".
std::string pointerTo(const std::string& parent, std::size_t index) { return parent + "/" + std::to_string(index); }

// Dumps without indentation and without forcing ASCII, replacing invalid UTF-8 instead of
// throwing, so any path or key can go into a message; escaping keeps newlines off the line.
std::string quotedText(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Walks a text as the parser reads it, so that the builder knows how far the
// parser has read when an event arrives.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // `consumed` points at one counter that every copy of the iterator writes, including the copies
  // the parser makes of begin.
  CountingIterator(const char* at, const char* begin, std::size_t* consumed)
      : at_(at), begin_(begin), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  // After each advance the counter holds the number of bytes the parser has taken, so during any
  // SAX callback it is the offset just past what was read.
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - begin_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Only the position is compared, so the end iterator built from the same text and counter
  // matches when the parser reaches it.
  bool operator==(const CountingIterator& o) const { return at_ == o.at_; }
  bool operator!=(const CountingIterator& o) const { return at_ != o.at_; }

 private:
  const char* at_;
  const char* begin_;
  std::size_t* consumed_;
};

}  // namespace

// Builds the document from the parser's events and notes where each key and
// value starts. When an event arrives the parser has read the token (and,
// after a number, the character that ends it); the token starts at the first
// character since the previous event that is neither blank nor ':' or ','.
class InputBuilder final : public nlohmann::json_sax<Json> {
 public:
  // `consumed` must be the same counter the iterators update; parse keeps both on its stack for
  // the whole sax_parse call.
  InputBuilder(InputFile& file, const std::size_t& consumed) : file_(file), consumed_(consumed) {}

  // Every scalar event goes through put, which records the token's start and stores the value in
  // the next slot.
  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  // Containers are placed like scalars, then pushed as a new level; the size hint is not used.
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    const std::size_t start = tokenStart();
    Level& level = levels_.back();
    level.key = k;
    // Stored under the member's pointer, the key's offset lets keyError point at the key rather
    // than at its value.
    file_.keys_[pointerTo(level.pointer, k)] = start;
    // A repeated key names the same member: the later value replaces it.
    level.member = &(*level.node)[k];
    *level.member = Json();
    return true;
  }

  // Turns the parser's exception into a positioned UsageError kept in error_; returning false
  // stops the parse.
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) override {
    // nlohmann's message after its "...: " prefix and position.
    std::string message = ex.what();
    if (const auto col = message.find("column "); col != std::string::npos) {
      if (const auto colon = message.find(": ", col); colon != std::string::npos) message = message.substr(colon + 2);
    } else if (const auto bracket = message.find("] "); bracket != std::string::npos) {
      message = message.substr(bracket + 2);
    }
    if (ex.id == 406) {  // a number beyond the range of a double; `position` is its end
      // Walks back from the end over number characters to where the number starts. For "[1e999]"
      // with position 6, start steps back from 6 to 1, the '1'.
      const std::size_t end = std::min(position, file_.text_.size());
      std::size_t start = end;
      while (start > 0 && std::string_view("0123456789+-.eE").find(file_.text_[start - 1]) != std::string_view::npos)
        --start;
      error_ = file_.errorAt(start, "the number " + token + " is out of the range of a double");
      return false;
    }
    // Steps back one from `position` so the error points at the last character read; 0 stays 0
    // rather than wrapping.
    error_ = file_.errorAt(position == 0 ? 0 : position - 1, "malformed JSON: " + message);
    return false;
  }

  // Set by parse_error or by open. parse throws this in preference to its generic error because it
  // carries the exact place.
  std::optional<UsageError> error_;

 private:
  // One open container. `node` points into the document and stays valid because only the innermost
  // level is ever grown. `key` is the last key seen, `member` the slot that key made, and `count`
  // numbers array elements.
  struct Level {
    Json* node;
    std::string pointer;
    std::string key;
    Json* member = nullptr;
    std::size_t count = 0;
  };

  // Skips blanks, ':' and ',' from the end of the previous event up to what the parser has read,
  // then moves last_ there. For {"a": 12}, the number event begins scanning at offset 4, skips ':'
  // and ' ', and returns 6.
  std::size_t tokenStart() {
    std::size_t at = last_;
    const std::string& text = file_.text_;
    while (at < consumed_ && at < text.size() && std::string_view(" \t\r\n:,").find(text[at]) != std::string_view::npos)
      ++at;
    last_ = consumed_;
    return at;
  }

  // The place of the next value: its JSON pointer, and the node to fill.
  Json* slot(std::string& pointer) {
    if (levels_.empty()) {
      pointer = "";
      return &file_.root_;
    }
    Level& level = levels_.back();
    if (level.node->is_array()) {
      pointer = pointerTo(level.pointer, level.count++);
      level.node->push_back(Json());
      return &level.node->back();
    }
    pointer = pointerTo(level.pointer, level.key);
    return level.member;
  }

  bool put(Json v) {
    const std::size_t start = tokenStart();
    std::string pointer;
    Json* at = slot(pointer);
    // Written before the value is stored; for a repeated key the later offset replaces the earlier
    // one.
    file_.values_[pointer] = start;
    *at = std::move(v);
    return true;
  }

  bool open(Json container) {
    const std::size_t start = tokenStart();
    std::string pointer;
    Json* at = slot(pointer);
    file_.values_[pointer] = start;
    // The offset is recorded first so the error can point at the opening bracket. With 32 levels
    // already open, the 33rd container is refused.
    if (levels_.size() >= InputFile::kMaxDepth) {
      error_ = file_.errorAt(start, "values are nested more than " + std::to_string(InputFile::kMaxDepth) + " deep");
      return false;
    }
    *at = std::move(container);
    levels_.push_back(Level{at, pointer});
    return true;
  }

  // Calls tokenStart only to move last_ past the closing bracket. In [{},2], without this step the
  // 2 would be located at the '}'.
  bool close() {
    tokenStart();
    levels_.pop_back();
    return true;
  }

  InputFile& file_;
  const std::size_t& consumed_;
  std::size_t last_ = 0;
  std::vector<Level> levels_;
};

// Reads all bytes first; a file that cannot be opened, or a stream that went bad while reading,
// becomes a UsageError with the path quoted.
InputFile InputFile::read(std::string what, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) throw UsageError("cannot read " + what + " " + quotedText(path));
  return parse(std::move(what), path, text.str());
}

InputFile InputFile::parse(std::string what, std::string path, std::string_view text) {
  InputFile file;
  file.what_ = std::move(what);
  file.path_ = std::move(path);
  // The text is copied into the file so that every recorded offset indexes text_, which at and the
  // number back-scan read later.
  file.text_ = std::string(text);
  std::size_t consumed = 0;
  InputBuilder builder(file, consumed);
  const char* begin = file.text_.data();
  const char* end = begin + file.text_.size();
  const bool ok = Json::sax_parse(CountingIterator(begin, begin, &consumed), CountingIterator(end, begin, &consumed),
                                  &builder);
  // The builder's error comes first because it carries a position; the generic one falls back to
  // the start of the file.
  if (builder.error_) throw *builder.error_;
  if (!ok) throw file.errorAt(0, "malformed JSON");
  return file;
}

Position InputFile::at(std::size_t offset) const {
  Position p;
  offset = std::min(offset, text_.size());
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

Position InputFile::position(const std::string& pointer) const {
  const auto it = values_.find(pointer);
  return at(it == values_.end() ? 0 : it->second);
}

// Array elements and the root have no key, so their key position is the value's own position.
Position InputFile::keyPosition(const std::string& pointer) const {
  const auto it = keys_.find(pointer);
  return it == keys_.end() ? position(pointer) : at(it->second);
}

// Produces messages of the form: what "path", line L, column C: message.
UsageError InputFile::errorAt(std::size_t offset, const std::string& message) const {
  const Position p = at(offset);
  return UsageError(what_ + " " + quotedText(path_) + ", line " + std::to_string(p.line) + ", column " +
                    std::to_string(p.column) + ": " + message);
}

UsageError InputFile::error(const std::string& pointer, const std::string& message) const {
  const auto it = values_.find(pointer);
  return errorAt(it == values_.end() ? 0 : it->second, message);
}

UsageError InputFile::keyError(const std::string& pointer, const std::string& message) const {
  const auto it = keys_.find(pointer);
  if (it == keys_.end()) return error(pointer, message);
  return errorAt(it->second, message);
}

// ---- values ----

Json valuesFrom(const InputFile& file) {
  const Json& doc = file.root();
  // The root must be an object, each key must be a known variable (reported at the key), and each
  // value must be a scalar (reported at the value). The document is returned unchanged.
  if (!doc.is_object()) throw file.error("", "expected a JSON object of variable name -> value");
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const std::string at = pointerTo("", it.key());
    if (!variables::isVariable(it.key())) throw file.keyError(at, "unknown variable " + quotedText(it.key()));
    if (it->is_structured())
      throw file.error(at, std::string(it->is_array() ? "an array" : "an object") + " is not a value of " +
                               quotedText(it.key()) + " (a number, string, true, false or null)");
  }
  return doc;
}

Json readValuesFile(const std::string& path) { return valuesFrom(InputFile::read("values file", path)); }

// ---- device ----

namespace {

// How the device's commands carry each parameter: the wire type of the
// variable of that name, as the description computes it.
class CarriedTypes {
 public:
  // The description registered into a private host, as the simulated device
  // holds it (the server's own code on every platform).
  CarriedTypes() {
    // host_ is declared before model_ and types_, so it is fully built before the model registers
    // the description from it.
    auto cm = host_.componentModel();
    auto cl = host_.commandList();
    auto rl = host_.relationList();
    model_.InitVariables(cm, cl, rl);
    model_.InitCommands(cm, cl, rl);
    model_.InitArrays(cm, cl, rl);
    model_.InitCollections(cm, cl, rl);
  }
  // Why the parameter's commands could not carry the value; nothing when they
  // can, or when no command carries the parameter.
  std::optional<std::string> refusal(const std::string& name, const host::Value& value) {
    if (!variables::isVariable(name)) return std::nullopt;
    const auto type = types_(name);
    if (!type) return std::nullopt;
    host::memory::FieldItem item;
    item.variable = name;
    host::memory::Field field;
    field.type = *type;
    field.items = {item};
    host::memory::Layout layout;
    layout.fields = {field};
    const auto encoded = host::memory::encodeFields(layout, std::span(&value, 1));
    if (encoded.fields == 1) return std::nullopt;
    return encoded.stopped;
  }

 private:
  host::memory::MemoryHost host_;
  frame::DDDataModel model_{host_};
  // Computes a variable's type through this object's model when asked; the lambda captures `this`.
  host::memory::TypeCache types_{host_, [this](const std::string& n, host::Ptr<host::VariableItem>& o) {
                                   model_.ComputeVarType(host_.kernel(), host_.componentModel(), n, o);
                                 }};
};

}  // namespace

// Errors from configFromJson carry a JSON pointer, which is mapped to the file's line and column.
device::AnalyserConfig deviceFrom(const InputFile& file) {
  device::AnalyserConfig config;
  try {
    config = device::configFromJson(file.root());
  } catch (const device::ConfigError& e) {
    throw file.error(e.pointer(), e.what());
  }
  // Static, so the private host and model are built once, on the first call.
  static CarriedTypes carried;
  for (const auto& [name, value] : config.parameters) {
    if (auto why = carried.refusal(name, value)) {
      const std::string at = pointerTo(pointerTo("", "parameters"), name);
      // Shows the parameter as written in the file, not as converted into the config.
      const Json& given = file.root()["parameters"][name];
      throw file.error(at, "\"parameters\": '" + name + "' cannot take the value " +
                               given.dump(-1, ' ', false, Json::error_handler_t::replace) + " (" + *why + ")");
    }
  }
  return config;
}

device::AnalyserConfig readDeviceFile(const std::string& path) {
  return deviceFrom(InputFile::read("device file", path));
}

// ---- answers ----

std::vector<host::memory::Answer> answersFrom(const InputFile& file) {
  using host::memory::Answer;
  const Json& doc = file.root();
  // Each element must be "ok", "cancel", or an object with exactly one member, "choice" or
  // "value", whose value is a number.
  if (!doc.is_array()) throw file.error("", "expected a JSON array of answers");
  std::vector<Answer> out;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const Json& e = doc[i];
    const std::string at = pointerTo("", i);
    const std::string name = "element " + std::to_string(i);
    // A non-string element compares unequal here and falls through to the object test.
    if (e == "ok") {
      out.push_back({Answer::Kind::Ok, 0});
    } else if (e == "cancel") {
      out.push_back({Answer::Kind::Cancel, 0});
    } else if (e.is_object() && e.size() == 1 && (e.contains("choice") || e.contains("value")) &&
               e.begin()->is_number()) {
      // Every number by its value: 2, 2.0 and 2e0 are the same answer.
      const double n = e.begin()->get<double>();
      if (e.contains("choice")) {
        // 2.5 is refused at "/i/choice"; 2.0 and 2e0 pass as 2.
        if (n != std::trunc(n))
          throw file.error(pointerTo(at, "choice"), name + " " + e.dump() + ": a choice is a whole number");
        out.push_back({Answer::Kind::Choice, n});
      } else {
        out.push_back({Answer::Kind::Value, n});
      }
    } else {
      // Everything else ends here, including {"choice": "2"} and objects with extra members.
      throw file.error(at, name + " is not an answer (\"ok\", \"cancel\", {\"choice\": I} or {\"value\": N})");
    }
  }
  return out;
}

UsageError AnswersFile::refused(const host::memory::ScriptedUser::Refusal& r) const {
  const std::string at = pointerTo("", r.index);
  const Json& doc = file.root();
  // The element's text is shown only when the index is within the file's array.
  const std::string shown = r.index < doc.size() ? " " + doc[r.index].dump() : "";
  return file.error(pointerTo(at, "value"), "element " + std::to_string(r.index) + shown + ": " + r.reason);
}

AnswersFile readAnswersFile(const std::string& path) {
  // The parsed file is kept alongside the answers so that refused can point back into it.
  AnswersFile f{InputFile::read("answers file", path), {}};
  f.answers = answersFrom(f.file);
  return f;
}

}  // namespace qxr::tool
