/*
 * Starts a program with fork and execve, gathers its standard output and error through two pipes
 * and reports how it ended. The argument and environment arrays are built before the fork, the
 * parent then reads both pipes until they close or the deadline passes, and the child is reaped
 * last.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tn::testing {

std::string executable_dir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  // Drops the last slash and the file name: /a/b/test gives /a/b.
  return path.substr(0, path.rfind('/'));
}

ChildResult run_child(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env,
                      int timeout_seconds) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    // Variables named in env are left out here, both the removed and the replaced ones, so a
    // replaced name does not appear twice.
    if (env.count(name) == 0) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) env_text.push_back(name + "=" + *value);
  }
  std::vector<char*> envp, argv;
  // These pointers reach into env_text, which must not grow or change from here until execve.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string prog = program;
  argv.push_back(prog.data());
  std::vector<std::string> arg_copy = args;
  for (auto& a : arg_copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Between fork and execve the child makes only plain system calls, because locks held by other
    // threads at the fork stay locked in it.
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // No PATH search takes place, so program must be a path.
    execve(argv[0], argv.data(), envp.data());
    // An exit code of 127 therefore also stands for a program that could not be started. _exit
    // skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent held a write end open, its reads would not reach end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ChildResult result;
  // Both pipes are watched together, so a child that fills one while the other is quiet does not
  // block.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  bool killed = false;
  while (open_fds > 0) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count());
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    int r = poll(fds, 2, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up is followed by a read too: data still in the pipe comes first, then the 0 that
      // closes it.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  if (killed) result.err += "\n[killed after timeout]";
  return result;
}

}  // namespace tn::testing
