// VoconAsr: the dialog manager's recogniser over the recogniser helper.
// It adapts the speech application's recogniser configuration, runs the
// recognition loop over the input FIFO (one queued request between frames),
// gates the dialogue with the wake-up phrase in the four activation modes,
// turns the helper's events into results for understanding, and keeps the
// dynamic slots with their cache in the storage folder.
//
// One recogniser per process: the helper's event callback reaches the
// dialogue manager, the listener and the recogniser through process-wide
// pointers. Everything runs on the dialog system's thread except
// requestExit.
#ifndef RECOGNITION_ASR_DS_H
#define RECOGNITION_ASR_DS_H

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/asr.h"
#include "recognition/audio_fifo.h"
#include "recognition/vch/vch.h"

namespace tev {
namespace dm {

class DialogSystemListener;

// Recogniser models linked into the program: each image is handed to the
// recogniser helper in place, through a memory stream, and never copied.
struct LinkedModels {
  struct Image {
    const void *bytes;
    uint64_t size;
  };
  Image acousticModel;
  Image wakeUpWord;     // context 1, the gate
  Image dictation;      // context 2, the recogniser's language model
  Image nlu;            // context 3, the semantic pipeline
  Image pronunciation;  // for compiling dynamic-slot content; may be empty
  // Which build the images belong to (model language and the images'
  // digest): part of the speech application hash, so that a dynamic-slot
  // cache written by another build or for other images is never taken.
  std::string identity;
};

class VoconAsr : public Asr {
 public:
  VoconAsr(AudioFifo &inputFifo, AudioProcessor *processor, int sampleRate, int channels,
           uint32_t frameSamplesPerChannel, uint32_t frameSamples, uint32_t audioBufferSize,
           bool forwarding, bool inTestMode, int testDuration, DialogSystemListener *listener);
  // With linked-in models: the recogniser gets the images whatever the
  // recogniser configuration names, and owns the input FIFO (of
  // audioBufferSize bytes), which the audio input then writes into.
  VoconAsr(const LinkedModels &models, AudioProcessor *processor, int sampleRate, int channels,
           uint32_t frameSamplesPerChannel, uint32_t frameSamples, uint32_t audioBufferSize,
           bool forwarding, bool inTestMode, int testDuration, DialogSystemListener *listener);
  ~VoconAsr() override;

  bool configure(bool gateless) override;
  bool armGate() override;
  bool changeActivationMode(int mode) override;
  bool setActivationState(int request) override;
  bool start() override;
  bool recognitionLoop() override;
  bool requestExit() override;
  bool resetGate() override;
  bool forceResult() override;
  bool release(bool keepAudio) override;
  void flushAudio() override;
  bool shutdown() override;

  bool createDynamicSlotContent(int id, const std::string &slotName,
                                const std::vector<DynamicSlotEntry> &entries,
                                bool loadedFromApi) override;
  bool clearDynamicSlotContent(int id) override;
  bool loadDynamicSlot(const std::string &slotName, const std::vector<DynamicSlotEntry> &entries,
                       bool loadedFromApi) override;
  bool hasDynamicSlotContent(const std::string &slotName) override;
  bool isDynamicSlotLoadedFromApi(const std::string &slotName) override;
  bool checkDynamicSlotCache() override;
  void removeDynamicSlotCache() override;
  bool removeDynamicSlotMetadata() override;
  std::string speechApplicationHash() override;
  int contentIdOfSlot(const std::string &slotName) override;
  int newContentId() override;
  std::vector<std::string> hostContextSlotNames() override;
  bool isValidDynamicSlotName(const std::string &slotName) override;
  std::string addParentName(const std::string &slotName) override;
  std::string removeParentName(const std::string &slotName) override;
  void loadDynamicSlotCache() override;
  // Drops a cache that cannot be used: the records, the content files the
  // metadata still names and the metadata file.
  void discardDynamicSlotCache();
  bool writeDynamicSlotCache() override;
  bool removeDynamicSlotContent(int id) override;

  // The microphone forwarding buffer; throws RequestRejectedException when
  // forwarding is off.
  AudioFifo &micForwardingBuffer();

  // The recogniser configuration text with the confidences and time-outs of
  // the dialog manager's configuration put in (compact JSON).
  std::string adaptRecogniserConfiguration(const std::string &text);

  // The helper's event callback and the result handlers.
  static bool onRecogniserEvent(const vch_Event *event);
  static bool processWakeUpResult(const vch_Event *event);
  static bool processNBestResult(const vch_Event *event);
  static bool processSem3Result(LH_OBJ result);
  static bool processNBestResultObject(LH_OBJ result);

  std::mutex loopMutex;
  // Longest wait for input before the loop looks at its flags and its timer
  // again; new input and a queued request end the wait at once.
  unsigned idleSleepMs = 50;
  int sampleRate;
  int channels;
  vch_Status lastStatus = 0;
  unsigned testSamplesWritten = 0;
  vch_Handle *instance = nullptr;
  vch_Config *parsedConfig = nullptr;
  // Null unless the models are linked in.
  const LinkedModels *const linkedModels;

 private:
  // The input FIFO of a recogniser that owns it; declared before inputFifo,
  // which then refers to it.
  AudioFifo ownInputFifo_;

 public:
  AudioFifo &inputFifo;
  AudioFifo forwardingFifo;
  uint32_t frameSamplesPerChannel;
  uint32_t frameBytesPerChannel;
  uint32_t frameSamples;
  uint32_t frameBytes;
  uint32_t audioBufferSize;

 private:
  VoconAsr(AudioFifo &inputFifo, const LinkedModels *models, AudioProcessor *processor,
           int sampleRate, int channels, uint32_t frameSamplesPerChannel, uint32_t frameSamples,
           uint32_t audioBufferSize, bool forwarding, bool inTestMode, int testDuration,
           DialogSystemListener *listener);
  bool callEventHandlers(const vch_Event *event);
  // Closes and destroys the helper instance; false (logged) on failure.
  bool closeHelper();
  bool restartAudioSource();
  // Puts the linked-in images in place of the parsed configuration's
  // acoustic model and contexts; false when memory runs out.
  bool useLinkedModels(vch_Config &config) const;
  std::string cacheFilePath(int id) const;
  std::string metadataPath() const;
  bool helperFailed(vch_Status status) const;
  void logHelperError(const char *format, vch_Status status) const;
};

}  // namespace dm
}  // namespace tev

#endif
