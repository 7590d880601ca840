/* The floor for a one-shot modem command: open the tty raw at 2400 8N1, flush, write the
 * command, drain, close. Whatever VARNO costs beyond this is its own. With --ticks, the floor
 * for waiting at a prompt instead: ten seconds of waits on the tty that end at each 55 ms timer
 * tick, which is what the modelled PC wakes up for while it waits. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs("usage: floor TTY [--open-only | --ticks]\n", stderr);
    return 2;
  }
  int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  if (argc > 2 && strcmp(argv[2], "--open-only") == 0) {
    return close(fd) == 0 ? 0 : 1;
  }
  if (argc > 2 && strcmp(argv[2], "--ticks") == 0) {
    /* 182 ticks of 65536 / 1193182 s are ten seconds. */
    const struct timespec tick = {0, 54925439};
    for (int i = 0; i < 182; ++i) {
      struct pollfd entry = {.fd = fd, .events = POLLIN, .revents = 0};
      if (ppoll(&entry, 1, &tick, NULL) < 0) {
        perror("ppoll");
        return 1;
      }
    }
    return close(fd) == 0 ? 0 : 1;
  }
  struct termios line;
  if (tcgetattr(fd, &line) != 0) {
    perror("tcgetattr");
    return 1;
  }
  cfmakeraw(&line);
  line.c_cflag &= ~(tcflag_t)(CSTOPB | PARENB | CSIZE);
  line.c_cflag |= CS8 | CLOCAL | CREAD;
  if (cfsetispeed(&line, B2400) != 0 || cfsetospeed(&line, B2400) != 0 ||
      tcsetattr(fd, TCSANOW, &line) != 0 || tcflush(fd, TCIOFLUSH) != 0) {
    perror("termios");
    return 1;
  }
  static const char command[] = "ATM0H1\r";
  if (write(fd, command, sizeof command - 1) != (ssize_t)(sizeof command - 1) ||
      tcdrain(fd) != 0) {
    perror("write");
    return 1;
  }
  return close(fd) == 0 ? 0 : 1;
}
