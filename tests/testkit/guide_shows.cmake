# Fails unless the guide shows the example file word for word.
#   cmake -DGUIDE=<guide.md> -DEXAMPLE=<file> -P guide_shows.cmake
file(READ ${GUIDE} guide)
file(READ ${EXAMPLE} example)
string(FIND "${guide}" "${example}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${GUIDE} does not show ${EXAMPLE} as it stands")
endif()
