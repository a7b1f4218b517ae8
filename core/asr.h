// Speech recogniser interface with the state every recogniser carries.
#ifndef CORE_ASR_H
#define CORE_ASR_H

#include <atomic>
#include <string>
#include <vector>

#include "core/status.h"

namespace tev {
namespace dm {

// Only pointers to these classes are held here, so the forward declarations are enough. Code that
// calls through them must include the full headers.
class AudioIO;
class AudioProcessor;
class DialogueManager;

// Abstract base whose state is public, so both recognisers and outside code can change it
// directly. The members that are not atomic need outside synchronisation when more than one thread
// uses them.
class Asr {
 public:
  // An unscoped enum, so its values convert implicitly to the int that state and getState() use.
  enum State : int { Configured = 0, Started = 1, Recognising = 2, Released = 3 };

  // Borrows audioProcessor: the defaulted destructor does not delete it. The state is already
  // Configured at this point, so getState() alone does not tell whether configure() has run.
  Asr(AudioProcessor *audioProcessor, bool forwarding, bool inTestMode, int testDuration)
      : forwarding(forwarding),
        inTestMode(inTestMode),
        testDuration(testDuration),
        audioProcessor(audioProcessor) {}
  virtual ~Asr() = default;
  Asr(const Asr &) = delete;
  Asr &operator=(const Asr &) = delete;

  // Keeps a borrowed pointer, which stays null until this call.
  void setDialogueManager(DialogueManager *dm) { dialogueManager = dm; }
  int getState() const { return state; }

  virtual bool configure(bool gateless) = 0;
  virtual bool armGate() = 0;
  virtual bool changeActivationMode(int mode) = 0;
  virtual bool setActivationState(int request) = 0;
  virtual bool start() = 0;
  virtual bool recognitionLoop() = 0;
  // May be called from any thread.
  virtual bool requestExit() = 0;
  virtual bool resetGate() = 0;
  virtual bool forceResult() = 0;
  virtual bool release(bool keepAudio) = 0;
  virtual void flushAudio() = 0;
  virtual bool shutdown() = 0;

  virtual bool createDynamicSlotContent(int id, const std::string &slotName,
                                        const std::vector<DynamicSlotEntry> &entries,
                                        bool loadedFromApi) = 0;
  virtual bool clearDynamicSlotContent(int id) = 0;
  virtual bool loadDynamicSlot(const std::string &slotName,
                               const std::vector<DynamicSlotEntry> &entries,
                               bool loadedFromApi) = 0;
  virtual bool hasDynamicSlotContent(const std::string &slotName) = 0;
  virtual bool isDynamicSlotLoadedFromApi(const std::string &slotName) = 0;
  virtual bool checkDynamicSlotCache() = 0;
  // Throws on failure.
  virtual void removeDynamicSlotCache() = 0;
  virtual bool removeDynamicSlotMetadata() = 0;
  virtual std::string speechApplicationHash() = 0;
  virtual int contentIdOfSlot(const std::string &slotName) = 0;
  virtual int newContentId() = 0;
  virtual std::vector<std::string> hostContextSlotNames() = 0;
  virtual bool isValidDynamicSlotName(const std::string &slotName) = 0;
  virtual std::string addParentName(const std::string &slotName) = 0;
  virtual std::string removeParentName(const std::string &slotName) = 0;
  // Throws on failure.
  virtual void loadDynamicSlotCache() = 0;
  virtual bool writeDynamicSlotCache() = 0;
  virtual bool removeDynamicSlotContent(int id) = 0;

  int state = Configured;
  bool forwarding = false;
  bool inTestMode = false;
  int testDuration = 0;
  AudioProcessor *audioProcessor = nullptr;
  // Requests and mode flags of the recognition loop.
  std::atomic<bool> restartRequested{false};
  // These flags are atomic, so another thread can raise one while the recognition loop polls it.
  std::atomic<bool> openRequested{false};
  std::atomic<bool> closeRequested{false};
  bool gateless = false;
  bool sem3InUse = false;
  std::string asrConfig;
  // Set from any thread (requestExit); read by the recognition loop.
  std::atomic<bool> stopLoop{false};
  std::atomic<bool> shutdownAfterLoop{false};
  // Prefix of the full slot names, such as "SLM#name" for the slot "name".
  std::string dynamicSlotParentName = "SLM#";
  int hostContextId = 2;
  // Starts well above hostContextId, so ids counted upwards from here cannot meet it.
  int firstDynamicContentId = 101;
  std::vector<DynamicSlotContent> dynamicSlotContents;
  DialogueManager *dialogueManager = nullptr;
  // Not set by the constructor, so it is null until it is assigned from outside or by a derived
  // class.
  AudioIO *audioIO = nullptr;
};

}  // namespace dm
}  // namespace tev

#endif
