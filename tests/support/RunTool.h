// Runs the built vesklogtoxml binary and captures what a user would see.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"

namespace testsupport {

struct ToolRun {
  std::string out;  // standard output
  std::string err;  // standard error
  int exit_code = -1;
  int signal = 0;               // the signal that ended the process, or 0
  std::size_t peak_memory = 0;  // the largest resident set, in bytes
};

struct ToolOptions {
  std::string cwd;                   // working directory; empty: inherited
  bool close_stdout = false;         // start with descriptor 1 closed
  std::string stdout_path;           // send standard output to this file instead
  std::vector<std::string> env;      // NAME=VALUE entries, in place of inherited ones
  long file_size_limit = -1;         // RLIMIT_FSIZE in bytes; -1: none
  long address_space_limit = -1;     // RLIMIT_AS in bytes; -1: none
  std::vector<int> ignored_signals;  // started with these ignored; all others default
};

// Runs the tool with `args` (not counting its own name). The tool starts with
// every signal at its default action and none blocked, as from a shell.
ToolRun RunTool(const std::vector<std::string>& args, const ToolOptions& options = {});

// The tool running beside the test, for tests that feed it or signal it.
class ToolProcess {
 public:
  ToolProcess(const std::vector<std::string>& args, const ToolOptions& options = {});
  ~ToolProcess();  // kills the tool if it still runs
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to `timeout_ms` for the tool to end; true when it has ended.
  bool WaitForExit(int timeout_ms);
  // Waits for the end and gives what the tool wrote and how it ended.
  ToolRun Finish();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  rusage usage_{};
};

// The path of the built binary.
std::string ToolPath();

// A fresh directory under the system's temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
// The identity of the file at `path`; raises std::runtime_error when there is none.
rtl::FileIdentity IdentityOf(const std::string& path);

}  // namespace testsupport
