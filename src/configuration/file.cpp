#include "configuration/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "memory_host/memory_host.h"
#include "variables/variables.h"

namespace qxr::configuration {
namespace {

using host::memory::Json;

// The document is three levels deep; anything deeper is not one.
constexpr int kMaxDepth = 4;
// Far more than the description has variables, far less than memory allows.
constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

// A name as a message shows it: printable, and short.
std::string shown(std::string_view name) {
  constexpr std::size_t kLongest = 64;
  std::string out;
  for (char c : name.substr(0, kLongest)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (name.size() > kLongest) out += "...";
  return out;
}

const Json& member(const Json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) throw FileError(where + "\"" + key + "\" is missing");
  return *it;
}

std::int64_t wholeNumber(const Json& object, const char* key, const std::string& where) {
  const Json& j = member(object, key, where);
  if (!j.is_number_integer()) throw FileError(where + "\"" + key + "\" is not a whole number");
  return j.get<std::int64_t>();
}

std::string text(const Json& object, const char* key, const std::string& where) {
  const Json& j = member(object, key, where);
  if (!j.is_string()) throw FileError(where + "\"" + key + "\" is not a text");
  return j.get<std::string>();
}

std::string systemError(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

const host::Value* Configuration::find(std::string_view variable) const {
  for (const auto& [name, value] : values)
    if (name == variable) return &value;
  return nullptr;
}

bool excluded(std::string_view variable) {
  return variable == "manu_alarm_enable_code" || variable == "manu_reset_device";
}

Configuration parse(std::string_view input) {
  if (input.size() > kMaxBytes) throw FileError("the file is larger than a configuration can be");
  Json doc;
  try {
    doc = Json::parse(input, [](int depth, Json::parse_event_t, Json&) {
      if (depth > kMaxDepth) throw FileError("the document is nested deeper than a configuration is");
      return true;
    });
  } catch (const Json::exception& e) {
    throw FileError(std::string("not JSON: ") + e.what());
  }
  if (!doc.is_object()) throw FileError("the document is not a JSON object");
  const std::string format = text(doc, "format", "");
  if (format != kFormat) throw FileError("\"format\" is not \"" + std::string(kFormat) + "\"");
  const std::int64_t version = wholeNumber(doc, "version", "");
  if (version != kVersion)
    throw FileError("format version " + std::to_string(version) + " is not known (this tool reads version " +
                    std::to_string(kVersion) + ")");

  Configuration c;
  const Json& id = member(doc, "identity", "");
  if (!id.is_object()) throw FileError("\"identity\" is not an object");
  c.identity.manufacturer = wholeNumber(id, "manufacturer_id", "identity: ");
  c.identity.deviceType = wholeNumber(id, "device_type", "identity: ");
  c.identity.deviceRevision = wholeNumber(id, "transmitter_revision", "identity: ");
  c.identity.deviceId = wholeNumber(id, "device_id", "identity: ");
  c.identity.tag = text(id, "tag", "identity: ");
  c.taken = text(doc, "taken", "");

  const Json& values = member(doc, "values", "");
  if (!values.is_object()) throw FileError("\"values\" is not an object");
  for (const auto& [name, j] : values.items()) {
    const std::string where = "values: \"" + shown(name) + "\"";
    if (!variables::find(name)) throw FileError(where + " is not a variable of the description");
    if (excluded(name)) throw FileError(where + " is no part of a configuration");
    if (c.find(name)) throw FileError(where + " is given twice");
    if (!j.is_number() && !j.is_string()) throw FileError(where + " is neither a number nor a text");
    c.values.emplace_back(name, host::memory::fromJson(j));
  }
  return c;
}

std::string render(const Configuration& c) {
  Json values = Json::object();
  for (const auto& [name, v] : c.values) values[name] = host::memory::toJson(v);
  const Json doc = {
      {"format", kFormat},
      {"version", kVersion},
      {"identity",
       {{"manufacturer_id", c.identity.manufacturer},
        {"device_type", c.identity.deviceType},
        {"transmitter_revision", c.identity.deviceRevision},
        {"device_id", c.identity.deviceId},
        {"tag", c.identity.tag}}},
      {"taken", c.taken},
      {"values", values},
  };
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void save(const std::string& path, const Configuration& c) {
  const std::string text = render(c);
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error(systemError("cannot write beside", path));
  struct Cleanup {
    const std::string& temp;
    bool keep = false;
    ~Cleanup() {
      if (!keep) unlink(temp.c_str());
    }
  } cleanup{temp};
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const auto message = systemError("cannot write", temp);
      close(fd);
      throw std::runtime_error(message);
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) {
    const auto message = systemError("cannot sync", temp);
    close(fd);
    throw std::runtime_error(message);
  }
  // mkstemp makes the file readable by its owner only; a configuration
  // holds no secret and is read as any other file of the user's.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  if (close(fd) != 0) throw std::runtime_error(systemError("cannot write", temp));
  if (rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error(systemError("cannot replace", path));
  cleanup.keep = true;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

Configuration load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("cannot read: " + std::string(std::strerror(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

std::string now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

}  // namespace qxr::configuration
