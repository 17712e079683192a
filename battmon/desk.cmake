# The desk: battmon taking the group states that pollers publish to the MQTT broker instead of
# polling the stations itself. The model (DeskStates) has no I/O; DeskSource subscribes.
add_library(battmon_desk STATIC
  publish/BrokerLog.cpp publish/BrokerLog.h
  publish/DeskStates.cpp publish/DeskStates.h
  publish/DeskSource.cpp publish/DeskSource.h
)
target_link_libraries(battmon_desk PUBLIC battmon_shell_link battmon_publish)
