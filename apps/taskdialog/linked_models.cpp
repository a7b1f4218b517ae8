/*
 * Gathers the linked-in image arrays, their sizes and an identity string into one LinkedModels
 * object, built on the first call and shared by later ones.
 */
#include "apps/taskdialog/linked_models.h"

#include "images_digest.h"
#include "linked_images/taskdialog_acmod_image.h"
#include "linked_images/taskdialog_dictation_image.h"
#include "linked_images/taskdialog_nlu_image.h"
#include "linked_images/taskdialog_pron_image.h"
#include "linked_images/taskdialog_wuw_image.h"

#ifndef DM_MODEL_LANGUAGE
#error DM_MODEL_LANGUAGE names the language of the linked-in models
#endif

namespace tev {
namespace dm {

const LinkedModels &taskdialogModels() {
  // A static local is initialised once, even when threads race to the first call, and lasts until
  // program exit, so a caller may keep the reference.
  static const LinkedModels models{
      {taskdialog_acmod_image, taskdialog_acmod_image_size},
      {taskdialog_wuw_image, taskdialog_wuw_image_size},
      {taskdialog_dictation_image, taskdialog_dictation_image_size},
      {taskdialog_nlu_image, taskdialog_nlu_image_size},
      {taskdialog_pron_image, taskdialog_pron_image_size},
      std::string(DM_MODEL_LANGUAGE) + ":" + TASKDIALOG_IMAGES_DIGEST};
  return models;
}

}  // namespace dm
}  // namespace tev
