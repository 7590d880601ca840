#pragma once
// varno-modem in the background, serving the built-in modem on a pseudo-terminal; its path is
// what VARNO_COM1 names. Ended (SIGTERM) when the object goes.

#include <sys/types.h>

#include <string>
#include <vector>

namespace varno::test {

class ModemOnPty {
 public:
  // `options` as varno-modem takes them (--no-answer, ...).
  explicit ModemOnPty(const std::vector<std::string>& options = {});
  ~ModemOnPty();
  ModemOnPty(const ModemOnPty&) = delete;
  ModemOnPty& operator=(const ModemOnPty&) = delete;

  // Empty when the server did not start.
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

}  // namespace varno::test
