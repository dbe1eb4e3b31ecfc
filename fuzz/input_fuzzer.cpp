// The tool's input files and settings from arbitrary bytes: the first byte
// picks the reader (values, answers or device file, or the access code
// setting), the rest is the file's content or the setting's text.
//
// A usage error is the normal outcome of a bad input; it must be one line and
// place the problem in the file. Anything else that escapes, and every
// sanitizer report, is a finding. Answers that were read are also played
// against prompts of every kind, and values are set in a host.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "memory_host/memory_host.h"
#include "qxr500/commands.h"
#include "qxr500/input.h"
#include "memory_host/session.h"

namespace {

using qxr::tool::InputFile;
using qxr::tool::UsageError;

void checkMessage(const UsageError& e, bool positioned) {
  const std::string_view m = e.what();
  if (m.find('\n') != std::string_view::npos) std::abort();
  if (positioned && m.find(", line ") == std::string_view::npos) std::abort();
}

void playAnswers(const std::vector<qxr::host::memory::Answer>& answers) {
  qxr::host::memory::ScriptedUser user(answers);
  for (std::size_t i = 0; i < answers.size() + 1; ++i) {
    switch (i % 4) {
      case 0: user.select("s", {"a", "b", "c"}); break;
      case 1: user.enter("w", "", true); break;
      case 2: user.enter("n", "", false); break;
      default: user.acknowledge("k"); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const int which = data[0] % 4;
  try {
    switch (which) {
      case 0: {
        const auto values = qxr::tool::valuesFrom(InputFile::parse("values file", "v.json", text));
        qxr::host::memory::MemoryHost host;
        for (auto it = values.begin(); it != values.end(); ++it)
          host.setValue(it.key(), qxr::host::memory::Session::valueOf(it.value()));
        break;
      }
      case 1:
        playAnswers(qxr::tool::answersFrom(InputFile::parse("answers file", "a.json", text)));
        break;
      case 2:
        qxr::tool::deviceFrom(InputFile::parse("device file", "d.json", text));
        break;
      default: {
        // The setting never echoes what was set: every refusal reads the same.
        static const std::string refusal = [] {
          try {
            qxr::tool::accessCodeSetting("x");
          } catch (const UsageError& e) {
            return std::string(e.what());
          }
          return std::string();
        }();
        const std::string setting(text.substr(0, text.find('\0')));
        try {
          const auto code = qxr::tool::accessCodeSetting(setting.c_str());
          if (!code || *code < 0 || *code > 99) std::abort();
        } catch (const UsageError& e) {
          if (e.what() != refusal) std::abort();
        }
        break;
      }
    }
  } catch (const UsageError& e) {
    checkMessage(e, true);
  }
  return 0;
}
