# Fails unless LIBRARY's defined dynamic symbols are exactly the client
# library's two functions and the controls of corvane_control.h.
set(expected ClientDisconnect FilterInit
  CorvaneStandin_CallLog CorvaneStandin_CallbacksInProgress CorvaneStandin_ClearCallLog
  CorvaneStandin_ClearStatuses CorvaneStandin_DeliverFileEvent
  CorvaneStandin_DeliverFileEventDone CorvaneStandin_DeliverLog CorvaneStandin_FreeText
  CorvaneStandin_PostFileEvent CorvaneStandin_ReceivedConfig CorvaneStandin_ReceivedText
  CorvaneStandin_Reset CorvaneStandin_SetDisconnectStatus CorvaneStandin_SetDriverThreads
  CorvaneStandin_SetInitStatus CorvaneStandin_WaitDriverThreadsIdle CorvaneStandin_WaitTicket)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${listing}")
list(TRANSFORM names STRIP)
list(SORT names)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports: ${names}\nexpected: ${expected}")
endif()
message("exports: ${names}")
