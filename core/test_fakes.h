// Stand-in components and recording listeners for the dialog system tests.
#ifndef CORE_TEST_FAKES_H
#define CORE_TEST_FAKES_H

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/asr.h"
#include "core/blogic.h"
#include "core/dialog_system_listener.h"
#include "core/player.h"
#include "core/status_listeners.h"
#include "core/tts.h"

namespace tev {
namespace dm {
namespace testing_support {

// Records every text and the thread that spoke it; an optional hook runs
// inside say (it may throw).
class FakeTts : public Tts {
 public:
  // The text is recorded before the hook runs, so it is kept even when the hook throws. The lock
  // ends with the inner block, which lets the hook call spoken without a deadlock.
  void say(const std::string &text) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      texts.push_back(text);
      threads.push_back(std::this_thread::get_id());
    }
    // An empty std::function would throw std::bad_function_call when called.
    if (onSay) onSay(text);
  }
  void stop() override { ++stops; }
  std::vector<std::string> spoken() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts;
  }

  std::mutex mutex;
  std::vector<std::string> texts;
  std::vector<std::thread::id> threads;
  std::function<void(const std::string &)> onSay;
  int stops = 0;
};

// Inherits Player::play, which calls enqueue for each path, so play with "a" and "b" leaves both
// in enqueued, in that order. The playlist of the base class stays empty.
class FakePlayer : public Player {
 public:
  void enqueue(const std::string &path) override { enqueued.push_back(path); }
  void stop() override { ++stops; }
  std::vector<std::string> enqueued;
  int stops = 0;
};

// A recogniser with a fixed list of host slot names; loads only record.
class FakeAsr : public Asr {
 public:
  FakeAsr() : Asr(nullptr, false, false, 0) {}
  bool configure(bool) override {
    state = Configured;
    return true;
  }
  bool armGate() override { return true; }
  // Records the mode and always accepts it; no range is checked.
  bool changeActivationMode(int mode) override {
    modes.push_back(mode);
    return true;
  }
  bool setActivationState(int) override { return true; }
  bool start() override {
    state = Started;
    return true;
  }
  bool recognitionLoop() override { return true; }
  // Both flags are set whatever requestExitResult says, so a test can have the request report
  // failure while the loop is still told to stop.
  bool requestExit() override {
    stopLoop = true;
    shutdownAfterLoop = true;
    return requestExitResult;
  }
  bool resetGate() override { return true; }
  bool forceResult() override { return true; }
  bool release(bool) override {
    state = Released;
    return true;
  }
  void flushAudio() override {}
  // Ends in the same state as release; a subclass has to record which of the two was called.
  bool shutdown() override {
    state = Released;
    return true;
  }
  // Accepts the content without keeping it, so hasDynamicSlotContent does not see it; only
  // loadDynamicSlot adds to loaded.
  bool createDynamicSlotContent(int, const std::string &, const std::vector<DynamicSlotEntry> &,
                                bool) override {
    return true;
  }
  bool clearDynamicSlotContent(int) override { return true; }
  bool loadDynamicSlot(const std::string &name, const std::vector<DynamicSlotEntry> &entries,
                       bool) override {
    // Refuses before recording, so a refused slot also counts as having no content.
    if (refuseLoads) return false;
    loaded.emplace_back(name, entries);
    return true;
  }
  bool hasDynamicSlotContent(const std::string &name) override {
    // Comes before the search, so the query throws even for a slot that was loaded.
    if (throwOnContentQuery) throw std::runtime_error("broken recogniser");
    for (const auto &l : loaded)
      if (l.first == name) return true;
    return false;
  }
  bool isDynamicSlotLoadedFromApi(const std::string &) override { return false; }
  bool checkDynamicSlotCache() override { return true; }
  void removeDynamicSlotCache() override {}
  bool removeDynamicSlotMetadata() override { return true; }
  std::string speechApplicationHash() override { return ""; }
  // The same id for every slot, and newContentId returns it too, so ids cannot tell slots apart
  // here.
  int contentIdOfSlot(const std::string &) override { return 101; }
  int newContentId() override { return 101; }
  std::vector<std::string> hostContextSlotNames() override { return slotNames; }
  // Exact comparison with slotNames; with the default empty list no name is valid.
  bool isValidDynamicSlotName(const std::string &name) override {
    for (const std::string &n : slotNames)
      if (n == name) return true;
    return false;
  }
  std::string addParentName(const std::string &name) override { return "SLM#" + name; }
  // Cuts the four characters of "SLM#" without checking them: "SLM#city" gives "city". A name
  // shorter than four characters makes substr throw std::out_of_range.
  std::string removeParentName(const std::string &name) override { return name.substr(4); }
  void loadDynamicSlotCache() override {}
  bool writeDynamicSlotCache() override { return true; }
  bool removeDynamicSlotContent(int) override { return true; }

  std::vector<std::string> slotNames;
  std::vector<std::pair<std::string, std::vector<DynamicSlotEntry>>> loaded;
  // Answers every load as the engine does content it cannot build.
  bool refuseLoads = false;
  std::vector<int> modes;
  bool requestExitResult = true;
  bool throwOnContentQuery = false;
};

// One reported result; an aggregate, so the listener below can build it from a braced pair.
struct Outcome {
  bool success;
  std::string reason;
};

// Business logic that accepts everything and does nothing.
class AcceptingBLogic : public BLogic {
 public:
  // Only the active flag varies; the calls that return a value all return true.
  explicit AcceptingBLogic(bool active = true) : BLogic(active) {}
  void handleResult(Result &) override {}
  bool processSlot(ResultSlot &, const dmSlot &) override { return true; }
  bool openInput() override { return true; }
  bool closeInput() override { return true; }
  bool onCorrection() override { return true; }
  bool onCancel() override { return true; }
  bool onHelp() override { return true; }
  bool onRepeat() override { return true; }
  bool onDialogReset() override { return true; }
  bool askUserModel(ResultSlot &, const dmSlot &) override { return true; }
  void processResults(std::vector<Result> &) override {}
};

// Keeps outcomes in the order they arrive. The mutex is needed because requests complete on the
// dialog system's thread while the test reads from its own.
class RecordingStatusListener : public StatusListener {
 public:
  void onCompleted(bool success, const std::string &reason) override {
    std::lock_guard<std::mutex> lock(mutex);
    outcomes.push_back({success, reason});
  }
  std::vector<Outcome> get() {
    std::lock_guard<std::mutex> lock(mutex);
    return outcomes;
  }
  std::mutex mutex;
  std::vector<Outcome> outcomes;
};

// Collects error texts and ready reports under one mutex; getErrors returns a copy, so the test
// can inspect it while further errors come in.
class RecordingDialogListener : public DialogSystemListener {
 public:
  void onError(const std::string &text) override {
    std::lock_guard<std::mutex> lock(mutex);
    errors.push_back(text);
  }
  void onReady(const SystemStatus &status) override {
    std::lock_guard<std::mutex> lock(mutex);
    ready.push_back(status);
  }
  std::vector<std::string> getErrors() {
    std::lock_guard<std::mutex> lock(mutex);
    return errors;
  }
  // Gives just the number of ready reports, handy as a condition to wait on; the statuses
  // themselves are in ready.
  size_t readyCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return ready.size();
  }
  std::mutex mutex;
  std::vector<std::string> errors;
  std::vector<SystemStatus> ready;
};

}  // namespace testing_support
}  // namespace dm
}  // namespace tev

#endif
