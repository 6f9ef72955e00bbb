# Build helpers shared by the engine folders and the tests.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 REQUIRED)

add_library(qen_options INTERFACE)
target_include_directories(qen_options INTERFACE ${PROJECT_SOURCE_DIR})
# Host, clients and demo playback must compute the same floats.
target_compile_options(qen_options INTERFACE -ffp-contract=off -fno-fast-math -Wall -Wextra)
target_link_libraries(qen_options INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

# Build speed: a compiler cache when the scripts ask for one (they set CCACHE_BASEDIR to
# the checkout, so a clone elsewhere hits the same entries), and a fast linker.
option(QEN_CCACHE "Compile through ccache when it is installed" OFF)
if(QEN_CCACHE)
  find_program(QEN_CCACHE_PROGRAM ccache)
  if(QEN_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${QEN_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${QEN_CCACHE_PROGRAM})
  endif()
endif()
find_program(QEN_MOLD_PROGRAM mold)
if(QEN_MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
else()
  find_program(QEN_LLD_PROGRAM ld.lld)
  if(QEN_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(QEN_SANITIZE STREQUAL "address")
  target_compile_options(qen_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  # No position-independent executables here: a test program otherwise spends most of its
  # start-up applying the relocations of the sanitizers' metadata.
  target_link_options(qen_options INTERFACE -fsanitize=address,undefined -no-pie)
elseif(QEN_SANITIZE STREQUAL "thread")
  target_compile_options(qen_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qen_options INTERFACE -fsanitize=thread)
elseif(NOT QEN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QEN_SANITIZE must be empty, address or thread")
endif()

set_property(GLOBAL PROPERTY QEN_ENGINE_LIBS "")

# qen_engine_folder(<target> <folder> [LIBS <libs>...])
# Every .cpp directly in <folder> becomes part of one OBJECT library.
function(qen_engine_folder target folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${target} OBJECT ${sources})
  target_link_libraries(${target} PUBLIC qen_options ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY QEN_ENGINE_LIBS ${target})
endfunction()

# Links every engine object library into <target>.
function(qen_link_engine target)
  get_property(libs GLOBAL PROPERTY QEN_ENGINE_LIBS)
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()
