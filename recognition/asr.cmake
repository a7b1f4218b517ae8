# Recogniser wrapper: the VoconAsr, result reading, slot value normalisation
# and the dynamic-slot cache.
find_library(VOX_MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)

set(VOX_ASR_READER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/result_ds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_ds_normalise.cpp
)

add_library(vox_asr STATIC
  ${CMAKE_CURRENT_LIST_DIR}/asr_ds.cpp
  ${VOX_ASR_READER_SOURCES}
)
target_include_directories(vox_asr PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vox_asr PUBLIC vox_recognition vox_dialogue vox_vch vox_core vox_log
  ${VOX_MBEDCRYPTO_LIBRARY})

# The readers over a scripted stand-in of the engine's result objects.
vox_add_test(recognition_result_ds_test
  SOURCES result_ds_test.cpp fake_lh_results.cpp ${VOX_ASR_READER_SOURCES}
  LIBS vox_dialogue vox_core vox_log recogniser_engine_types)

# The recogniser wrapper over a scripted helper (in place of the helper and
# the engine), with the real dialogue manager and business logic.
vox_add_test(recognition_asr_ds_test
  SOURCES asr_ds_test.cpp asr_ds.cpp fake_vch.cpp fake_lh_results.cpp
    ${VOX_ASR_READER_SOURCES} ${PROJECT_SOURCE_DIR}/recognition/vch/vch_config.cpp
    ${PROJECT_SOURCE_DIR}/recognition/vch/vch_status.cpp
  LIBS vox_dialogue vox_recognition vox_core vox_log recogniser_engine_types
    ${VOX_MBEDCRYPTO_LIBRARY})

# End to end: eSpeak NG speech through the file-backed ALSA device, PortAudio,
# the recogniser helper and the engine stand-in.
vox_add_test(recognition_asr_e2e_test SOURCES asr_e2e_test.cpp
  LIBS vox_asr vox_test_support TIMEOUT 240)
