# Our own code builds warning-free. In optimized builds g++ 12 reports false
# positives of a few flow-based warnings inside the standard library headers;
# those are off there.
function(pw_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized
                                             -Wno-stringop-overflow -Wno-array-bounds)
  endif()
endfunction()

# A program's allocator: mimalloc when PUMPWISE_MIMALLOC is on, else glibc's.
function(pw_allocator target)
  if(PUMPWISE_MIMALLOC)
    target_link_libraries(${target} PRIVATE mimalloc)
  endif()
endfunction()

# pw_module(NAME DIR <dir> DEPS <targets...>)
# One static library per module from every .cpp in its folder; includes are
# written from the repository root ("internal/models/models.h").
function(pw_module name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)  # headers only, so far
    add_library(pw_${name} INTERFACE)
    target_include_directories(pw_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(pw_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(pw_${name} STATIC ${sources})
  target_include_directories(pw_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # g++ 12 reports false overlaps in std::string concatenation at -O2 and up
  # (GCC bug 105329): keep the warning, but not as an error.
  pw_warnings(pw_${name})
  target_link_libraries(pw_${name} PUBLIC ${ARG_DEPS})
endfunction()

# pw_unit_tests(NAME DEPS <targets...>)
# One GoogleTest binary from every .cpp in the calling folder, registered with CTest.
function(pw_unit_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR})
  pw_warnings(${name}_tests)
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "PUMPWISE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      ENVIRONMENT_MODIFICATION "PUMPWISE_BUILD_DIR=set:${PROJECT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()
