# cmake -DOUT=<file> -DVOCAB=<corpus words> -DGATE=<gate context> -P word_list.cmake
#
# The words to pronounce for one language: those of the corpus and those of
# the gate context's phrases, one a line, sorted, each once.
file(STRINGS "${VOCAB}" words ENCODING UTF-8)
file(STRINGS "${GATE}" lines REGEX "^phrase " ENCODING UTF-8)
foreach(line IN LISTS lines)
  # phrase <rule> <threshold> <words...>
  string(REGEX REPLACE "^phrase +[^ ]+ +[^ ]+ +" "" phrase "${line}")
  string(REGEX MATCHALL "[^ ]+" more "${phrase}")
  list(APPEND words ${more})
endforeach()
list(REMOVE_DUPLICATES words)
list(SORT words)
list(JOIN words "\n" text)
file(WRITE "${OUT}" "${text}\n")
