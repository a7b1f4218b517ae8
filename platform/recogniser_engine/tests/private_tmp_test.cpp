// The engine's private temporary folder: where it is, who may read it, and
// that it goes with its last holder without touching another live process's.
#include "platform/recogniser_engine/src/private_tmp.h"

#include <gtest/gtest.h>

#include "private_tmp_fixture.h"

namespace {

using namespace lh_test;

TEST(PrivateTmp, OwnerOnlyFolderUnderTmpdirGoesWithItsLastHolder) {
  TmpDir dir;
  std::shared_ptr<lhx::PrivateTmp> a = lhx::PrivateTmp::acquire();
  ASSERT_TRUE(a);
  std::shared_ptr<lhx::PrivateTmp> b = lhx::PrivateTmp::acquire();
  EXPECT_EQ(a, b);
  const std::string path = a->path();
  EXPECT_EQ(path, dir.path() + "/lh_engine." + std::to_string(getpid()));
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());

  const std::string f1 = a->newFile("kws"), f2 = b->newFile("kws");
  EXPECT_NE(f1, f2);
  EXPECT_EQ(f1.compare(0, path.size() + 1, path + "/"), 0);
  EXPECT_EQ(a->newFile("../x").find("/../"), std::string::npos);
  std::ofstream(f1) << "data\n";
  mkdir((path + "/sub").c_str(), 0700);
  std::ofstream(path + "/sub/model") << "data\n";

  a.reset();
  EXPECT_TRUE(exists(f1)) << "a holder is left";
  b.reset();
  EXPECT_FALSE(exists(path));

  // A later holder gets a new folder.
  std::shared_ptr<lhx::PrivateTmp> c = lhx::PrivateTmp::acquire();
  ASSERT_TRUE(c);
  EXPECT_TRUE(exists(c->path()));
  c.reset();
  EXPECT_FALSE(exists(path));
}

TEST(PrivateTmp, NoFolderWhereTmpdirCannotHoldOne) {
  TmpDir dir;
  setenv("TMPDIR", (dir.path() + "/missing").c_str(), 1);
  EXPECT_FALSE(lhx::PrivateTmp::acquire());
}

}  // namespace
