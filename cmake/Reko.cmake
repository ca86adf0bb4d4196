# Shared build helpers: every library and test folder globs its own sources,
# so adding a file never means editing a list elsewhere.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

set(REKO_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion)
if(REKO_WERROR)
  list(APPEND REKO_WARNINGS -Werror)
  # g++ 12 reports values moved through std::variant (a Result holding a variant, an event variant
  # holding texts) as "maybe uninitialized" depending on inlining alone. Definite uses of
  # uninitialised values are still reported by -Wuninitialized.
  # At -O3 it also reports std::string appends as overlapping copies (-Wrestrict), a known false
  # report of that release inside libstdc++; both are off for g++ < 13 only.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND REKO_WARNINGS -Wno-maybe-uninitialized -Wno-restrict)
  endif()
endif()

if(REKO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# pkg-config modules used anywhere in the tree, imported once as PkgConfig::<NAME>.
function(reko_pkg name module)
  if(NOT TARGET PkgConfig::${name})
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  endif()
endfunction()

# reko_library(<target> [DIR <folder>] [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A static library from every .cpp below the folder (the calling one unless DIR names another).
# DEPS are the libraries its headers use: whoever uses this one sees them too. PRIVATE_DEPS are
# used by its sources alone and stay hidden from its users.
#
# Each library sees only its own headers and those of the libraries it links: its folder is
# reachable through an include root of its own in the build tree, holding one link named the way
# the code includes it ("platform/ui/...", "tests/support/...", and for the program's folders
# under src/ just "model/...", "screens/..."). An include of a folder the library does not link
# finds no such file, so the build refuses an include of a folder that is not declared.
function(reko_library target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_DIR)
    get_filename_component(dir ${ARG_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  else()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH include_name ${PROJECT_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "^src/" "" include_name ${include_name})
  set(include_root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(link_parent ${include_root}/${include_name} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${dir} ${include_root}/${include_name} SYMBOLIC)

  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  # A subfolder with a CMakeLists.txt of its own is a library of its own.
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  foreach(lists ${nested})
    get_filename_component(nested_dir ${lists} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${nested_dir}/")
  endforeach()
  if(NOT srcs)
    # A folder with headers only (or none yet) still takes part in the dependency chain.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_root})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${include_root})
  target_compile_options(${target} PRIVATE ${REKO_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# reko_test(<target> [TIMEOUT <seconds>] [LIBS <targets...>])
# A GoogleTest executable from every .cpp in the calling folder; each case becomes a ctest test,
# ended after TIMEOUT seconds (120 unless given).
include(GoogleTest)
find_package(GTest REQUIRED)
function(reko_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${srcs})
  target_compile_options(${target} PRIVATE ${REKO_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} reko_test_support reko_test_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# reko_bench(<target> [LIBS <targets...>]): a Google Benchmark executable from the calling folder's .cpp files.
function(reko_bench target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${srcs})
  target_compile_options(${target} PRIVATE ${REKO_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Adds every listed subfolder that exists and has a CMakeLists.txt.
function(reko_add_existing)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds every direct subfolder with a CMakeLists.txt, in name order.
function(reko_add_all_subdirs)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(dir ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# reko_site_recordings_dir(<var>): the folder of the site's recorded answers. They live in shared/
# beside the checkout (beside the folder of worktrees when building one) and are read at test
# time, never copied into the project.
function(reko_site_recordings_dir var)
  set(dir "${PROJECT_SOURCE_DIR}/../shared/site-recordings")
  if(NOT EXISTS "${dir}" AND EXISTS "${PROJECT_SOURCE_DIR}/../../shared/site-recordings")
    set(dir "${PROJECT_SOURCE_DIR}/../../shared/site-recordings")
  endif()
  get_filename_component(dir "${dir}" ABSOLUTE)
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()

# reko_site_recordings(<target>): that folder as REKO_SITE_RECORDINGS in the target's code.
function(reko_site_recordings target)
  reko_site_recordings_dir(dir)
  target_compile_definitions(${target} PRIVATE REKO_SITE_RECORDINGS="${dir}")
endfunction()
