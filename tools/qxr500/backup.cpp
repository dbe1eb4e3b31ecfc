// qxr500 backup: every variable a reading command of the description
// carries, read through the online session's upload (one exchange per
// distinct request), kept in a configuration file written whole or not at
// all.
#include <iostream>

#include "configuration/backup.h"
#include "configuration/file.h"
#include "qxr500/commands.h"
#include "qxr500/connection.h"
#include "qxr500/online.h"

namespace qxr::tool {

int backupConfiguration(const BackupOptions& options) {
  if (options.file.empty()) throw UsageError("backup: name the file to write");
  Connection device(options.link);
  auto& session = device.session();
  configuration::Configuration c;
  try {
    device.connect();
    c = configuration::take(session);
    endProgress();
  } catch (const online::ConnectError& e) {
    endProgress();
    std::cerr << "qxr500: " << e.what() << device.reasons() << "\n";
    return 1;
  } catch (const online::DeviceFailure& e) {
    endProgress();
    std::cerr << "qxr500: " << e.what() << device.reasons() << "\n";
    return 1;
  }
  c.taken = configuration::now();
  try {
    configuration::save(options.file, c);
  } catch (const std::runtime_error& e) {
    std::cerr << "qxr500: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace qxr::tool
