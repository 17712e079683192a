# The supervision shell: its model and sweep engine (battmon_shell, no widgets), the shell's own
# windows that device windows use too (battmon_shell_ui), the main window (battmon_mainform_ui)
# and the program.
add_library(battmon_shell STATIC
  AlarmKinds.cpp AlarmKinds.h
  AlarmView.cpp AlarmView.h
  SystemInfo.cpp SystemInfo.h
  TGroupEntry.cpp TGroupEntry.h
  AlarmSweep.cpp AlarmSweep.h
  StationList.cpp StationList.h
  ExceptionHandler.cpp ExceptionHandler.h
)
target_include_directories(battmon_shell PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(battmon_shell PUBLIC battmon_platform battmon_protocol battmon_registry battmon_alerts)
# The runner needs the link layer; kept apart so the engine and model stay free of sockets.
add_library(battmon_shell_link STATIC SweepRunner.cpp SweepRunner.h DeskFeed.h)
target_link_libraries(battmon_shell_link PUBLIC battmon_shell battmon_protocol_link battmon_journal)

add_library(battmon_shell_ui STATIC
  ShellArt.cpp ShellArt.h
  USplash.cpp USplash.h
  UAbout.cpp UAbout.h
  UExit.cpp UExit.h
  UProgress.cpp UProgress.h
  TApplication.cpp TApplication.h
)
target_link_libraries(battmon_shell_ui PUBLIC battmon_shell battmon_platform_ui Qt6::Widgets)

add_library(battmon_mainform_ui STATIC
  MainForm.cpp MainFormCommands.cpp MainForm.h
  ShellWindows.cpp ShellWindows.h
)
target_link_libraries(battmon_mainform_ui PUBLIC battmon_shell_ui battmon_shell_link battmon_platform_tone battmon_registry)

add_executable(battmon main.cpp AppWindows.cpp DemoHooks.cpp DemoHooks.h)
target_link_libraries(battmon PRIVATE battmon_mainform_ui battmon_desk battmon_journal_ui battmon_registry_ui battmon_realtime_ui battmon_batterytest_ui battmon_backup_ui battmon_history_ui)
