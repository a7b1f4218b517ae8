// The first acquire of a process clears the folders that dead processes of
// ours left, and nothing else. A program of its own, so that the acquire
// here is the first of its process.
#include <gtest/gtest.h>
#include <signal.h>

#include "private_tmp_fixture.h"

namespace {

using namespace lh_test;

TEST(PrivateTmpSweep, FirstAcquireRemovesOnlyDeadProcessesFolders) {
  TmpDir dir;
  // A live process of ours: a child that waits until it is ended.
  pid_t sleeper = fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    pause();
    _exit(0);
  }
  const std::string dead = dir.engineFolder(deadPid());
  const std::string live = dir.engineFolder(sleeper);
  const std::string notOurs = dir.path() + "/lh_engine.12x";
  mkdir(notOurs.c_str(), 0700);
  std::string foreign;  // a dead process's folder of another user
  if (geteuid() == 0) {
    foreign = dir.engineFolder(deadPid());
    EXPECT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }

  std::shared_ptr<lhx::PrivateTmp> t = lhx::PrivateTmp::acquire();
  ASSERT_TRUE(t);
  EXPECT_FALSE(exists(dead));
  EXPECT_TRUE(exists(live + "/kws.0"));
  EXPECT_TRUE(exists(notOurs));
  if (!foreign.empty()) {
    EXPECT_TRUE(exists(foreign + "/kws.0"));
  }
  t.reset();
  EXPECT_TRUE(exists(live + "/kws.0"));

  kill(sleeper, SIGTERM);
  waitpid(sleeper, nullptr, 0);
}

}  // namespace
