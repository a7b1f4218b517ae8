// Listeners through which every executed request reports its outcome. Each
// onCompleted runs once per executed request, on the thread that runs the
// dialog system.
#ifndef CORE_STATUS_LISTENERS_H
#define CORE_STATUS_LISTENERS_H

#include <string>
#include <vector>

#include "core/status.h"

namespace tev {
namespace dm {

class BaseStatusListener {
 public:
  virtual ~BaseStatusListener() = default;
};

class StatusListener : public BaseStatusListener {
 public:
  virtual void onCompleted(bool success, const std::string &reason) = 0;
};

class DynamicSlotNamesListener : public BaseStatusListener {
 public:
  virtual void onCompleted(bool success, const std::string &reason,
                           std::vector<std::string> names) = 0;
};

class SystemStatusListener : public BaseStatusListener {
 public:
  virtual void onCompleted(bool success, const std::string &reason, SystemStatus status) = 0;
};

}  // namespace dm
}  // namespace tev

#endif
