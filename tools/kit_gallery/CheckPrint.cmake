# Prints the gallery's tree into a PDF file and checks that a PDF came out: the file exists, is
# not empty and starts with "%PDF".
#   cmake -DGALLERY=path/to/kit_gallery -DPDF=out.pdf -P CheckPrint.cmake
file(REMOVE "${PDF}")
execute_process(COMMAND "${GALLERY}" --rows 300 --print "${PDF}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "kit_gallery --print ended with ${result}")
endif()
if(NOT EXISTS "${PDF}")
  message(FATAL_ERROR "kit_gallery --print wrote no file ${PDF}")
endif()
file(SIZE "${PDF}" size)
file(READ "${PDF}" head LIMIT 4 HEX)
if(size EQUAL 0 OR NOT head STREQUAL "25504446")  # "%PDF"
  message(FATAL_ERROR "${PDF} is no PDF file (${size} bytes, starting with bytes ${head})")
endif()
message(STATUS "${PDF}: ${size} bytes")
