// peak_rss: runs a command and reports its peak memory.
//
//   peak_rss COMMAND [ARGS...]
//
// The command's standard streams are passed through; its exit status
// becomes ours, and `max_rss_kib=N` (the kernel's maximum resident set of
// the command, in KiB) is appended to standard error. A process forked
// from a large one (Python) starts its maximum at the parent's size; this
// small one keeps that floor at about a megabyte.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: peak_rss COMMAND [ARGS...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("peak_rss: fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[1], argv + 1);
    std::perror("peak_rss: exec");
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) < 0) {
    std::perror("peak_rss: wait4");
    return 2;
  }
  std::fprintf(stderr, "max_rss_kib=%ld\n", usage.ru_maxrss);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
