// The engine's private temporary folder: files that PocketSphinx can only
// open by path (keyphrase lists, model files from a linked-in image) are
// written here and nowhere else.
#ifndef LH_PRIVATE_TMP_H
#define LH_PRIVATE_TMP_H

#include <atomic>
#include <memory>
#include <string>

namespace lhx {

// One folder per process, $TMPDIR (else /tmp)/lh_engine.<pid>, mode 0700,
// shared by every engine object that writes files: each holds the pointer
// that acquire() gives, and the folder goes, with everything in it, when the
// last holder lets go.
class PrivateTmp {
 public:
  // The process's folder, made on the first call (which also removes the
  // folders that dead processes of ours left behind); nullptr when it cannot
  // be made.
  static std::shared_ptr<PrivateTmp> acquire();

  const std::string &path() const { return path_; }

  // A path inside the folder that no other call in this process gives; the
  // stem is kept readable ("kws" -> ".../kws.3").
  std::string newFile(const std::string &stem);

  PrivateTmp(const PrivateTmp &) = delete;
  PrivateTmp &operator=(const PrivateTmp &) = delete;

 private:
  explicit PrivateTmp(std::string path) : path_(std::move(path)) {}
  static void release(PrivateTmp *t);

  const std::string path_;
  std::atomic<unsigned long> next_{0};
};

// Removes a folder and everything in it without following links; true when
// it is gone.
bool removeTree(const std::string &path);

}  // namespace lhx

#endif
