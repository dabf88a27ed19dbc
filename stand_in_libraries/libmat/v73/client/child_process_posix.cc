#include "v73/client/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

namespace mat_v73 {

namespace {

constexpr int kChannelDescriptor = 3;  // the socket, in the reader process

// A descriptor other than the ones the reader process gets its channel and
// standard streams on, so that the spawn's dup2 clears close-on-exec.
int descriptorAbove(int fd, int lowest) {
  if (fd > lowest) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, lowest + 1);
  close(fd);
  return moved;
}

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;

  bool spawn(const std::string &program, const std::vector<std::string> &arguments, int child) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attributes) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    // The reader process starts with every signal at its default action and
    // none blocked: handlers the host installed (a crash reporter, a
    // fuzzer's) are the host's own.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child, kChannelDescriptor);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) pid = -1;
    return spawned == 0;
  }

  // Waits for the process to end, through signals of the host's that
  // interrupt the wait.
  pid_t reap(int *status) {
    pid_t ended;
    do {
      ended = waitpid(pid, status, 0);
    } while (ended < 0 && errno == EINTR);
    return ended;
  }
};

ChildProcess::ChildProcess() : state_(new State) {}

ChildProcess::~ChildProcess() { kill(); }

Channel ChildProcess::start(const std::string &program, const std::vector<std::string> &arguments,
                            uint64_t) {
  int sockets[2];
  if (program.empty() || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    return noChannel();
  }
  int child = descriptorAbove(sockets[1], kChannelDescriptor);
  bool spawned = child >= 0 && state_->spawn(program, arguments, child);
  if (child >= 0) close(child);
  if (!spawned) {
    close(sockets[0]);
    return noChannel();
  }
  return sockets[0];
}

bool ChildProcess::running() const { return state_->pid > 0; }

void ChildProcess::allowCpu(uint64_t) {}

void ChildProcess::kill() {
  if (state_->pid > 0) {
    ::kill(state_->pid, SIGKILL);
    state_->reap(nullptr);
  }
  state_->pid = -1;
}

bool ChildProcess::waitForEnd() {
  if (state_->pid < 0) return true;
  int status = 0;
  pid_t ended = state_->reap(&status);
  bool endedWell = ended == state_->pid ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                                        : errno == ECHILD;  // a host that reaps children itself
  state_->pid = -1;
  return endedWell;
}

double endedChildrenCpuSeconds() {
  rusage usage;
  if (getrusage(RUSAGE_CHILDREN, &usage) != 0) return 0;
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool isProgram(const std::string &path) { return access(path.c_str(), X_OK) == 0; }

const char *readerProgramName() { return "mat_v73_reader"; }

}  // namespace mat_v73
