# cmake -DOUT=<header> -DIMAGES="<file;...>" -P images_digest.cmake
#
# Writes the header with TASKDIALOG_IMAGES_DIGEST: the SHA-256 of one line
# "<file name> <SHA-256 of the file>" per image, in the order given. The
# header is rewritten only when the digest changes, so that what includes it
# is compiled again only then.
set(lines "")
foreach(image IN LISTS IMAGES)
  file(SHA256 "${image}" sum)
  get_filename_component(name "${image}" NAME)
  string(APPEND lines "${name} ${sum}\n")
endforeach()
string(SHA256 digest "${lines}")
set(text "/* Generated at build time: the digest of the linked-in model images. */\n#pragma once\n#define TASKDIALOG_IMAGES_DIGEST \"${digest}\"\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
