/*
 * Runs an external program to its end and collects what it writes to standard output and standard
 * error, together with its exit status. Run first asks Found whether the program exists, then
 * starts it with one pipe per stream, drains both and reaps the child. A program that cannot be
 * found gives nullopt, while a pipe or start that fails otherwise throws HostError. Run blocks
 * without a time limit.
 */
#include "spool/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "host/host_error.h"

extern char** environ;

namespace tallyweave::spool {
namespace {

using host::ErrorKind;
using host::HostError;

// The two ends of a pipe, closed when they go out of use.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() {
    // Close-on-exec keeps these descriptors out of the child; the copies dup2 makes for its output
    // streams lack the flag and survive.
    if (pipe2(ends, O_CLOEXEC) != 0) throw HostError(ErrorKind::kHost, "无法创建管道");
  }
  ~Pipe() {
    for (int end : ends) {
      if (end >= 0) close(end);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  // The parent must drop its write end once the child has its own, or read never reports the end.
  // The -1 keeps the destructor from closing it twice.
  void CloseWriteEnd() {
    close(ends[1]);
    ends[1] = -1;
  }
};

}  // namespace

bool Found(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + program;
    std::error_code error;
    // A directory can pass the X_OK test too, so it is ruled out here.
    if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, error)) {
      return true;
    }
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return false;
}

std::optional<Finished> Run(const std::vector<std::string>& argv) {
  if (argv.empty() || !Found(argv[0])) return std::nullopt;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  Pipe out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.ends[1], STDERR_FILENO);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The program can vanish after Found has seen it; that counts as not found too.
  if (spawned == ENOENT) return std::nullopt;
  if (spawned != 0) {
    throw HostError(ErrorKind::kHost,
                    "无法运行 " + argv[0] + "（错误 " + std::to_string(spawned) + "）");
  }
  out.CloseWriteEnd();
  err.CloseWriteEnd();

  // Both streams at once: a program that fills one pipe while nothing reads
  // it would wait for ever.
  Finished finished;
  std::array<pollfd, 2> polled{{{out.ends[0], POLLIN, 0}, {err.ends[0], POLLIN, 0}}};
  std::array<std::string*, 2> into{&finished.out, &finished.err};
  int open = 2;
  while (open > 0) {
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(polled[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // End of stream or a real error: poll ignores a negative descriptor, and Pipe still closes
        // the real one.
        polled[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by a signal reports 128 plus the signal's number, as shells do: signal 9
  // gives 137.
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return finished;
}

}  // namespace tallyweave::spool
