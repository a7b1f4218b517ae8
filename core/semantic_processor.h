// Sentence classifier interface.
#ifndef CORE_SEMANTIC_PROCESSOR_H
#define CORE_SEMANTIC_PROCESSOR_H

#include <string>
#include <utility>

namespace tev {
namespace dm {

// Intent name and confidence (decimal text between 0 and 1).
using ClassificationResult = std::pair<std::string, std::string>;

class SemanticProcessor {
 public:
  virtual ~SemanticProcessor() = default;
  virtual bool classify(const std::string &sentence, ClassificationResult &result,
                        int count) = 0;
};

}  // namespace dm
}  // namespace tev

#endif
