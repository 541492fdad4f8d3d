# Runs hvgame --list-elements and compares its listing with the committed
# docs/elements.md: an element whose registration the link dropped (or one added
# without regenerating the index) fails here. Arguments: PROGRAM, EXPECTED.
execute_process(COMMAND ${PROGRAM} --list-elements OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --list-elements failed: ${status}")
endif()
file(READ ${EXPECTED} expected)
if(NOT listed STREQUAL expected)
  get_filename_component(actual ${EXPECTED} NAME)
  set(actual ${CMAKE_CURRENT_BINARY_DIR}/${actual})
  file(WRITE ${actual} "${listed}")
  execute_process(COMMAND diff -u ${EXPECTED} ${actual})
  message(FATAL_ERROR "The element tables differ from ${EXPECTED} (diff above). If the change is meant, "
                      "regenerate it: hvgame --list-elements > docs/elements.md")
endif()
