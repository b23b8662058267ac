# Run by cpack on the files about to be packaged: the program stripped the way
# Debian strips programs (dh_strip), without the sections nobody reads.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/bin/vokar"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/vokar")
if(NOT programs)
  message(FATAL_ERROR "no usr/bin/vokar under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note
                          ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
