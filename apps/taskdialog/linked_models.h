// The recogniser models linked into a to-do build.
#ifndef APPS_TASKDIALOG_LINKED_MODELS_H
#define APPS_TASKDIALOG_LINKED_MODELS_H

#include "recognition/asr_ds.h"

namespace tev {
namespace dm {

// The images of this program's model language, and its identity.
const LinkedModels &taskdialogModels();

}  // namespace dm
}  // namespace tev

#endif
