# The package's copyright file: the program's own paragraphs (manifest/linux/copyright.in) with
# the paragraphs of the packages bundled into the page, which the page's build wrote.
# Inputs: TEMPLATE, BUNDLED (the page's THIRD-PARTY-COPYRIGHT.dep5), OUT; NOTICES (the page's
# THIRD-PARTY-NOTICES.txt) and CARRIED (names of notices the native build needs in both).
if(NOT EXISTS "${BUNDLED}")
  message(FATAL_ERROR "the page build wrote no ${BUNDLED} (run 'make web' first)")
endif()
file(READ "${TEMPLATE}" text)
file(READ "${BUNDLED}" bundled)
# What the program carries besides the page (CARRIED, comma-separated notice names) must have its
# entry in the notices the page's build wrote (that build writes the copyright paragraph of each
# from the same list, and stops on one without a licence text).
if(CARRIED)
  file(READ "${NOTICES}" notices)
  string(REPLACE "," ";" carried "${CARRIED}")
  foreach(name IN LISTS carried)
    string(FIND "${notices}" "\n${name} " at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the notices name no ${name}, which is compiled into the program; "
                          "add it to the page's build (web/bundle/) and run 'make web' again")
    endif()
  endforeach()
endif()
string(STRIP "${bundled}" bundled)
string(REPLACE "@KELBO_BUNDLED_COPYRIGHT@" "${bundled}" text "${text}")
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
