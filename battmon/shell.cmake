# The supervision shell: its model and sweep engine (battmon_shell, no widgets), the shell's own
# windows that device windows use too (battmon_shell_ui), the main window (battmon_mainform_ui)
# and the program.
add_library(battmon_shell STATIC
  AlarmKinds.cpp AlarmKinds.h
  AlarmView.cpp AlarmView.h
  SystemInfo.cpp SystemInfo.h
  TGroupEntry.cpp TGroupEntry.h
  AlarmSweep.cpp AlarmSweep.h
  ExceptionHandler.cpp ExceptionHandler.h
)
target_include_directories(battmon_shell PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(battmon_shell PUBLIC battmon_platform battmon_protocol battmon_registry battmon_alerts)
