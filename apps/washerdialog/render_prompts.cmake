# Renders one language's prompts and the two earcons as raw 16 kHz signed
# 16-bit mono files, each followed by 12800 bytes (0.4 s) of silence that the
# player never queues.
#
#   cmake -DVOICE=<espeak-ng voice> -DPROMPTS=<prompts.txt> -DOUT=<language folder>
#         -DEARCONS=<earcons folder> -DSTAMP=<file> -P render_prompts.cmake
#
# Every program runs without a shell, so file names and texts with blanks,
# commas and non-ASCII letters need no quoting.
cmake_minimum_required(VERSION 3.16)

set(tail pad 0 6400s)
set(raw -t raw -r 16000 -c 1 -b 16 -e signed-integer)

function(render text file)
  get_filename_component(dir "${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  execute_process(
    COMMAND espeak-ng -v ${VOICE} --stdout "${text}"
    COMMAND sox -D -t wav - ${raw} "${file}" rate 16000 ${tail}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not render '${file}' (${failed})")
  endif()
endfunction()

file(STRINGS "${PROMPTS}" lines ENCODING UTF-8)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT line MATCHES "^(range ([0-9]+) ([0-9]+) )?([^=]+[^= ]) *= *(.+)$")
    message(FATAL_ERROR "${PROMPTS}: cannot read '${line}'")
  endif()
  set(name "${CMAKE_MATCH_4}")
  set(text "${CMAKE_MATCH_5}")
  if(CMAKE_MATCH_1)
    foreach(n RANGE ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
      if(n LESS 10)
        set(hh "0${n}")
      else()
        set(hh "${n}")
      endif()
      string(REPLACE "{hh}" "${hh}" file "${name}")
      string(REPLACE "{n}" "${n}" spoken "${text}")
      render("${spoken}" "${OUT}/${file}.raw")
    endforeach()
  else()
    render("${text}" "${OUT}/${name}.raw")
  endif()
endforeach()

# Earcons: a rising tone when the dialogue opens, a falling one when it
# closes.
foreach(earcon "start.raw:660-990" "stop3.raw:990-620")
  string(REPLACE ":" ";" earcon "${earcon}")
  list(GET earcon 0 name)
  list(GET earcon 1 sweep)
  file(MAKE_DIRECTORY "${EARCONS}")
  execute_process(
    COMMAND sox -D -r 16000 -n ${raw} "${EARCONS}/${name}"
            synth 0.2 sine ${sweep} gain -8 fade 0.01 0.2 0.03 ${tail}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not make the earcon ${name} (${failed})")
  endif()
endforeach()
file(TOUCH "${STAMP}")
