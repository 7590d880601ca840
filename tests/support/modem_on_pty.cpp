/*
 * Forks and runs the modem server with its standard output on a pipe, then blocks until the server
 * has printed one line or closed the pipe.
 */
#include "tests/support/modem_on_pty.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varno::test {

ModemOnPty::ModemOnPty(const std::vector<std::string>& options) {
  int out[2];
  if (::pipe(out) != 0) {
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv{const_cast<char*>(VARNO_MODEM_BINARY)};
    for (const std::string& option : options) {
      argv.push_back(const_cast<char*>(option.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(VARNO_MODEM_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The first line the server prints is the path.
  char byte = 0;
  // The parent's write end is closed by now, so a child that exits without printing gives end of
  // file here instead of an endless wait.
  while (::read(out[0], &byte, 1) == 1 && byte != '\n') {
    path_ += byte;
  }
  ::close(out[0]);
}

ModemOnPty::~ModemOnPty() {
  // After a failed pipe or fork pid_ is -1, and kill would take that as every process it may
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace varno::test
