// The offline dataset: a configuration the page shows and edits apart from
// the device's values, in a host of its own. It starts as the values file the
// explorer was started with and is replaced by a configuration file opened in
// the page. Edits are checked by the description's rules in the dataset's own
// configuration (type, range, enumeration, validity) and change the dataset
// only: nothing here talks to a device. The dataset is saved as a
// configuration file.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "configuration/file.h"
#include "memory_host/session.h"

namespace qxr::web {

class Offline {
 public:
  using Json = nlohmann::ordered_json;
  // A menu's label, as the explorer gives it.
  using MenuLabel = std::function<std::string(const std::string& menu, const std::string& lang)>;

  // `values`: a values document (variable -> value), its values from `origin`.
  Offline(const Json& values, std::string origin);
  ~Offline();

  // Replaces the dataset with a configuration file's text. The file is
  // read by the configuration reader and checked against the description
  // as a restore checks it; a refusal leaves the dataset as it was and is
  // returned as {"error", "variable", "label"}.
  std::optional<Json> open(std::string_view text, const std::string& origin);

  // Sets one value of the dataset; a refusal ({"error", "name"}) changes nothing.
  std::optional<Json> edit(const std::string& name, const Json& value);

  // What the page shows: a menu with its variables and submenus (methods
  // talk to the device and are left out), one variable.
  Json menuView(const std::string& menu, const std::string& lang, const MenuLabel& label);
  Json variableView(const std::string& name, const std::string& lang);
  // Where the dataset came from and how many values were edited.
  Json summary() const;

  // The dataset as a configuration file: the values a reading command
  // carries that are valid in the dataset's configuration.
  configuration::Configuration configuration();

 private:
  void reset(std::unique_ptr<host::memory::Session> host, const std::string& origin);
  bool valid(const std::string& name);

  std::unique_ptr<host::memory::Session> host_;
  std::string origin_;
  std::optional<configuration::FileIdentity> identity_;  // of the opened file
  std::map<std::string, bool> edited_;
};

}  // namespace qxr::web
