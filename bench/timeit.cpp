// vesk-timeit FILE COMMAND [ARG...]: runs COMMAND, then writes to FILE one
// line "WALL CPU": its wall time in seconds, read from the monotonic clock,
// and the processor time (user + system) it used, in seconds.
// Exits with COMMAND's exit status (128 + N if signal N ended it); 127 when
// it cannot be started, 2 on wrong usage, 1 when FILE cannot be written.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("Usage: vesk-timeit FILE COMMAND [ARG...]\n", stderr);
    return 2;
  }
  const double start = Now();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "vesk-timeit: cannot fork: %s\n", std::strerror(errno));
    return 127;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "vesk-timeit: cannot run %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "vesk-timeit: cannot wait for %s: %s\n", argv[2], std::strerror(errno));
      return 127;
    }
  }
  const double elapsed = Now() - start;
  const auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
  };
  const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr || std::fprintf(out, "%.6f %.6f\n", elapsed, cpu) < 0 ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "vesk-timeit: cannot write %s\n", argv[1]);
    return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
