# Recogniser wrapper: the VoconAsr, result reading, slot value normalisation
# and the dynamic-slot cache.
find_library(VOX_MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)

set(VOX_ASR_READER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/result_ds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_ds_normalise.cpp
)

add_library(vox_asr STATIC
  ${VOX_ASR_READER_SOURCES}
)
target_include_directories(vox_asr PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vox_asr PUBLIC vox_recognition vox_dialogue vox_vch vox_core vox_log
  ${VOX_MBEDCRYPTO_LIBRARY})

# The readers over a scripted stand-in of the engine's result objects.
vox_add_test(recognition_result_ds_test
  SOURCES result_ds_test.cpp fake_lh_results.cpp ${VOX_ASR_READER_SOURCES}
  LIBS vox_dialogue vox_core vox_log recogniser_engine_types)
