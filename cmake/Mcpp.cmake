# The macro preprocessor library with its file calls redirected to our own.
#
# mcpp has no hook for where it reads files from, so a copy of the static library is made
# (when the build is configured) with fopen, getcwd and its stat call renamed; engine/framework/Preprocessor.cpp defines
# the renamed functions and serves the preprocessor's files from the packages.

find_library(QEN_MCPP_ARCHIVE NAMES libmcpp.a REQUIRED)
if(NOT CMAKE_OBJCOPY)
  find_program(CMAKE_OBJCOPY objcopy REQUIRED)
endif()
if(NOT CMAKE_NM)
  find_program(CMAKE_NM nm REQUIRED)
endif()

# Which stat entry the library calls depends on the C library it was built against.
execute_process(COMMAND ${CMAKE_NM} -u ${QEN_MCPP_ARCHIVE} OUTPUT_VARIABLE mcpp_undefined
                COMMAND_ERROR_IS_FATAL ANY)
set(mcpp_stat "")
foreach(candidate __xstat64 __xstat stat64 stat)
  if(mcpp_undefined MATCHES "U ${candidate}\n")
    set(mcpp_stat ${candidate})
    break()
  endif()
endforeach()
if(mcpp_stat STREQUAL "")
  message(FATAL_ERROR "libmcpp.a calls no stat function that the preprocessor layer knows")
endif()
if(mcpp_stat MATCHES "^__xstat")
  set(mcpp_stat_form 1)  # (version, path, buffer)
else()
  set(mcpp_stat_form 0)  # (path, buffer)
endif()

set(QEN_MCPP_LIBRARY ${PROJECT_BINARY_DIR}/mcpp/libqenmcpp.a)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/mcpp)
execute_process(
  COMMAND ${CMAKE_OBJCOPY} --redefine-sym fopen=qenMcpp_fopen --redefine-sym ${mcpp_stat}=qenMcpp_stat
          --redefine-sym getcwd=qenMcpp_getcwd
          # mcpp never frees some of its own small blocks (include names); its allocators get
          # names of ours so that the leak checker's suppressions can match exactly them.
          --redefine-sym xmalloc=qenMcppLib_xmalloc --redefine-sym xrealloc=qenMcppLib_xrealloc
          # Its macro lookup compares a name with shorter stored names over the longer length,
          # reading past their blocks; ours stops at the first difference.
          --redefine-sym memcmp=qenMcpp_memcmp
          ${QEN_MCPP_ARCHIVE} ${QEN_MCPP_LIBRARY}
  COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QEN_MCPP_ARCHIVE})

add_library(qen_mcpp STATIC IMPORTED GLOBAL)
set_target_properties(qen_mcpp PROPERTIES
  IMPORTED_LOCATION ${QEN_MCPP_LIBRARY}
  INTERFACE_COMPILE_DEFINITIONS "QEN_MCPP_XSTAT=${mcpp_stat_form}")
