#include "private_tmp.h"

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace lhx {
namespace {

const char kPrefix[] = "lh_engine.";

std::mutex &tmpMutex() {
  static std::mutex m;
  return m;
}
// Guarded by tmpMutex(): the instance that owns the folder now (a holder
// that lets go after a newer instance took the folder over leaves it be).
PrivateTmp *g_live = nullptr;
std::weak_ptr<PrivateTmp> g_shared;
bool g_swept = false;

std::string tmpBase() {
  const char *t = getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

int removeOne(const char *path, const struct stat *, int, struct FTW *) { return ::remove(path) == 0 || errno == ENOENT ? 0 : -1; }

// Pid of a folder name "lh_engine.<pid>", 0 when the name is not one.
pid_t pidOf(const char *name) {
  const size_t n = sizeof kPrefix - 1;
  if (std::string(name).compare(0, n, kPrefix) != 0 || !name[n]) return 0;
  char *end = nullptr;
  long v = strtol(name + n, &end, 10);
  return *end || v <= 0 ? 0 : static_cast<pid_t>(v);
}

// Removes the folders of ours whose process no longer runs; a live
// process's folder (another program of ours working at the same time) and
// other users' folders are never touched.
void sweepStale(const std::string &base) {
  DIR *d = opendir(base.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    pid_t pid = pidOf(e->d_name);
    if (pid == 0 || pid == getpid()) continue;
    std::string p = base + "/" + e->d_name;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;
    removeTree(p);
  }
  closedir(d);
}

}  // namespace

bool removeTree(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

std::shared_ptr<PrivateTmp> PrivateTmp::acquire() {
  std::lock_guard<std::mutex> l(tmpMutex());
  if (std::shared_ptr<PrivateTmp> t = g_shared.lock()) return t;
  const std::string base = tmpBase();
  if (!g_swept) {
    sweepStale(base);
    g_swept = true;
  }
  const std::string path = base + "/" + kPrefix + std::to_string(getpid());
  if (mkdir(path.c_str(), 0700) != 0) {
    // Ours from an earlier holder whose release has not run yet: take it
    // over, but only a real folder of our own.
    struct stat st;
    if (errno != EEXIST || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return nullptr;
  }
  if (chmod(path.c_str(), 0700) != 0) return nullptr;
  std::shared_ptr<PrivateTmp> t(new (std::nothrow) PrivateTmp(path), &PrivateTmp::release);
  if (!t) return nullptr;
  g_live = t.get();
  g_shared = t;
  return t;
}

void PrivateTmp::release(PrivateTmp *t) {
  {
    std::lock_guard<std::mutex> l(tmpMutex());
    if (g_live == t) {
      removeTree(t->path_);
      g_live = nullptr;
    }
  }
  delete t;
}

std::string PrivateTmp::newFile(const std::string &stem) {
  std::string s = stem.empty() ? "f" : stem;
  for (char &c : s)
    if (c == '/') c = '_';
  return path_ + "/" + s + "." + std::to_string(next_++);
}

}  // namespace lhx
