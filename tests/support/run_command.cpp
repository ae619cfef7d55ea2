/*
 * Runs a program as a child process and returns its standard output and standard error, kept
 * apart, along with its exit status. The child's environment is the inherited one, with each given
 * entry taking over an inherited entry of the same name, and its input is the given text. When
 * XPLUG_TEST_EMULATOR is set, a 32-bit ELF program is started through that variable's words.
 */
#include "testsupport/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace xplug::testing {

std::vector<std::string> emulatorFor(const std::string& program) {
  const char* emulator = std::getenv("XPLUG_TEST_EMULATOR");
  if (emulator == nullptr || *emulator == '\0') return {};
  std::array<char, 5> header{};
  std::ifstream file(program, std::ios::binary);
  constexpr char kElfMagic[] = {0x7F, 'E', 'L', 'F'};
  constexpr char kElfClass32 = 1;
  // Only a file that starts with the ELF magic and whose class byte says 32-bit gets the emulator;
  // a short, missing or different file runs directly.
  if (!file.read(header.data(), header.size()) || std::memcmp(header.data(), kElfMagic, 4) != 0 ||
      header[4] != kElfClass32) {
    return {};
  }
  std::vector<std::string> words;
  std::string word;
  // The value is split at each '|' and empty words are dropped, so "a||b|" gives a and b.
  for (const char* c = emulator;; ++c) {
    if (*c == '|' || *c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  return words;
}

CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& input) {
  CommandResult result;
  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program; dup2 in the child gives it the
  // three ends it needs as fresh descriptors without that flag.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    return result;
  }
  // The given variables replace inherited ones of the same name: a program reads the first entry of a
  // name, so one added after the inherited would not count.
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& given) {
      return nameOf(given) == nameOf(entry);
    });
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<std::string> words = emulatorFor(program);
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    // execve does no PATH search, so argv[0], which is the program or the emulator's first word,
    // must be a path; if execve fails, the child ends with 127.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (!input.empty()) {
    [[maybe_unused]] ssize_t written = write(inPipe[1], input.data(), input.size());
  }
  // Closing the write end gives the child end of file on its input.
  close(inPipe[1]);

  std::array<pollfd, 2> fds{pollfd{outPipe[0], POLLIN, 0}, pollfd{errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        // A read of 0 or an error retires that pipe, and poll skips negative descriptors; the loop
        // ends once both pipes are retired.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace xplug::testing
