# Runs PROBE and fails unless it exits with code 3 and says its main window closed.
execute_process(COMMAND ${PROBE} RESULT_VARIABLE code OUTPUT_VARIABLE out TIMEOUT 30)
if(NOT code EQUAL 3 OR NOT out MATCHES "main window closed")
  message(FATAL_ERROR "probe ended with '${code}', output '${out}'")
endif()
