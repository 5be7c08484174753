# Makes one manual page: scdoc turns SOURCE into roff, written to OUTPUT. A Japanese page
# (JAPANESE=ON) loads groff's Japanese rules, so that lines break between characters, as
# Japanese text has no spaces to break at, in any locale the reader runs man in.
#   cmake -DSCDOC=... -DSOURCE=... -DOUTPUT=... [-DJAPANESE=ON] -P QuenlowManPage.cmake
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_VARIABLE roff
  ERROR_VARIABLE problem RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scdoc could not read ${SOURCE}: ${problem}")
endif()
if(JAPANESE)
  string(REPLACE "\n.TH " "\n.mso ja.tmac\n.TH " roff "${roff}")
endif()
file(WRITE ${OUTPUT} "${roff}")
