// Helpers of the private temporary folder's tests.
#ifndef LH_PRIVATE_TMP_FIXTURE_H
#define LH_PRIVATE_TMP_FIXTURE_H

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/recogniser_engine/src/private_tmp.h"

namespace lh_test {

inline bool exists(const std::string &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// A fresh TMPDIR for the test, removed afterwards.
class TmpDir {
 public:
  TmpDir() {
    char pattern[] = "/tmp/lh_tmpdir_test_XXXXXX";
    path_ = mkdtemp(pattern);
    old_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TmpDir() {
    lhx::removeTree(path_);
    if (old_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", old_.c_str(), 1);
  }
  const std::string &path() const { return path_; }
  // A folder named as the engine names its own, with one file in it.
  std::string engineFolder(pid_t pid) const {
    std::string p = path_ + "/lh_engine." + std::to_string(pid);
    mkdir(p.c_str(), 0700);
    std::ofstream(p + "/kws.0") << "hello\n";
    return p;
  }

 private:
  std::string path_, old_;
};

// A pid that certainly ran and has ended.
inline pid_t deadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace lh_test

#endif
