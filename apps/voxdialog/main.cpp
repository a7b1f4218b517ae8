// voxdialog: the general dialog manager, driven by a resources folder and
// talking JSON over MQTT.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifdef DM_LINKED_MODELS
#include "apps/taskdialog/linked_models.h"
#include "apps/taskdialog/task_pass_builder.h"
#else
#include "apps/voxdialog/vox_pass_builder.h"
#endif
#include "apps/voxdialog/voxdialog_main.h"
#include "core/cfg.h"
#include "core/config_files.h"
#include "messaging/json_ds.h"
#include "messaging/mqtt_ds.h"

namespace {

using namespace tev::dm;

// The MQTT configuration, the front end and the JSON protocol listener, in
// this order; destroyed in reverse.
class MqttCommunication : public CommunicationInterface {
 public:
  MqttCommunication(const AppConfig &config, DialogSystemAsync &facade)
      : mqttConfig_(config.communicationFile),
        mqtt_(mqttConfig_, facade),
        json_(facade, mqttConfig_.provider, mqtt_.jsonDsListener()) {
#ifdef DM_APPLICATION_SPECIFIC
    json_.setApplicationSpecific(true);
#endif
  }

  DialogSystemListener *listener() override { return &json_; }
  void attach() override { mqtt_.setJsonDs(&json_); }
  void detach() override { mqtt_.setJsonDs(nullptr); }

 private:
  MqttConfig mqttConfig_;
  MQTT mqtt_;
  JsonDs json_;
};

}  // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
#ifdef DM_LINKED_MODELS
  TaskPassBuilder builder(taskdialogModels());
#else
  VoxPassBuilder builder;
#endif
  const CommunicationFactory communication = [](const AppConfig &config,
                                                DialogSystemAsync &facade) {
    return std::unique_ptr<CommunicationInterface>(new MqttCommunication(config, facade));
  };
  return voxdialogMain(args, communication, &builder, std::cout);
}
