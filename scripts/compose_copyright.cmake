# The package's copyright file: the program's own paragraphs (manifest/linux/copyright.in) with
# the paragraphs of the packages bundled into the page, which the page's build wrote.
# Inputs: TEMPLATE, BUNDLED (the page's THIRD-PARTY-COPYRIGHT.dep5), OUT.
if(NOT EXISTS "${BUNDLED}")
  message(FATAL_ERROR "the page build wrote no ${BUNDLED} (run 'make web' first)")
endif()
file(READ "${TEMPLATE}" text)
file(READ "${BUNDLED}" bundled)
string(STRIP "${bundled}" bundled)
string(REPLACE "@KELBO_BUNDLED_COPYRIGHT@" "${bundled}" text "${text}")
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
