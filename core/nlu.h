// Understanding step after recognition.
#ifndef CORE_NLU_H
#define CORE_NLU_H

#include <string>
#include <vector>

#include "recognition/result.h"

namespace tev {
namespace dm {

class DialogueManager;

class Nlu {
 public:
  virtual ~Nlu() = default;

  virtual bool initialise() = 0;
  virtual bool reinitialise() = 0;
  virtual bool reserved1() = 0;
  virtual bool reserved2() = 0;
  // Continue understanding after an N-best (false) or semantic (true)
  // result was stored.
  virtual bool process(bool semanticArrived) = 0;
  virtual bool classify(const std::string &sentence) = 0;

  void setDialogueManager(DialogueManager *dm) { dialogueManager = dm; }

  // Written by the recogniser's result handling before it calls process.
  std::vector<Result> nbestResults;
  std::vector<Result> sem3Results;
  DialogueManager *dialogueManager = nullptr;
};

}  // namespace dm
}  // namespace tev

#endif
