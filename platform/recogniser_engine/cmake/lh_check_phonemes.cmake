# lh_check_phonemes(<target> VOICE <espeak-voice> [GRAMMARS <ctx files>...] [TEXTS <text files>...])
#
# Makes <target> depend on a check, run at build time, that every word of the
# grammar or gate contexts (taken through the engine's own parser) and of the
# word-per-token texts is pronounced by eSpeak NG in that voice with phonemes
# the engine maps onto the model's phones. The build fails naming the
# phoneme, the word and the voice. Relative paths are taken from the calling
# folder.
function(lh_check_phonemes target)
  cmake_parse_arguments(ARG "" "VOICE" "GRAMMARS;TEXTS" ${ARGN})
  if(NOT ARG_VOICE)
    message(FATAL_ERROR "lh_check_phonemes(${target}): VOICE is required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "lh_check_phonemes(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "lh_check_phonemes: no target ${target}")
  endif()
  set(args --voice ${ARG_VOICE})
  set(inputs)
  foreach(kind GRAMMARS TEXTS)
    foreach(f ${ARG_${kind}})
      get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(kind STREQUAL GRAMMARS)
        list(APPEND args --grammar ${abs})
      else()
        list(APPEND args --text ${abs})
      endif()
      list(APPEND inputs ${abs})
    endforeach()
  endforeach()
  # One check per call: a target may be checked in several voices.
  get_property(n TARGET ${target} PROPERTY LH_PHONEME_CHECKS)
  if(NOT n)
    set(n 0)
  endif()
  math(EXPR n "${n} + 1")
  set_property(TARGET ${target} PROPERTY LH_PHONEME_CHECKS ${n})
  string(MAKE_C_IDENTIFIER "${ARG_VOICE}" voiceId)
  set(name ${target}_phonemes_${voiceId}_${n})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/lh_phonemes/${name}.ok)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/lh_phonemes
    # eSpeak NG keeps memory to the end of the process; a sanitizer build
    # must not take that for a fault of the check.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:lh_phoneme_check> ${args} --stamp ${stamp}
    DEPENDS lh_phoneme_check ${inputs}
    COMMENT "Checking eSpeak NG phonemes of ${target} (voice ${ARG_VOICE})"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${stamp})
  add_dependencies(${target} ${name})
endfunction()
