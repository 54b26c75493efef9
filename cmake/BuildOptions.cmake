# Build options: sanitizers, tests, and the USB vendor ids of the device family.

option(MFP_BUILD_TESTS "Build the test suite" ON)
option(MFP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MFP_SANITIZE_THREAD "Build with ThreadSanitizer (scripts/check-threads.sh)" OFF)
option(MFP_CHECK_THREAD_SAFETY "Clang only: the thread-safety analysis, its findings as errors" OFF)
option(MFP_BUILD_FUZZERS "Build the libFuzzer targets of fuzz/ (clang only; instruments the whole build)" OFF)

# The five vendor ids under which the device family is sold. The defaults are neutral
# placeholders; a build for real hardware sets the true values, for example
#   cmake -DMFP_VENDOR_ID_V5=0x1234 ...
set(MFP_VENDOR_ID_V1 "0xF0A1" CACHE STRING "USB vendor id V1 (its models: common/model_table.h)")
set(MFP_VENDOR_ID_V2 "0xF0A2" CACHE STRING "USB vendor id V2 (its models: common/model_table.h)")
set(MFP_VENDOR_ID_V3 "0xF0A3" CACHE STRING "USB vendor id V3 (its models: common/model_table.h)")
set(MFP_VENDOR_ID_V4 "0xF0A4" CACHE STRING "USB vendor id V4 (its models: common/model_table.h)")
set(MFP_VENDOR_ID_V5 "0xF0A5" CACHE STRING "USB vendor id V5 (its models: common/model_table.h)")

# The application-list key: four lower-case ASCII letters that the device firmware expects
# before it takes an application list. The default is a neutral placeholder; a build for real
# hardware sets the firmware's key, for example
#   cmake -DMFP_APPLIST_KEY=abcd ...
set(MFP_APPLIST_KEY "keyx" CACHE STRING "Application-list key (four lower-case ASCII letters)")
if(NOT MFP_APPLIST_KEY MATCHES "^[a-z][a-z][a-z][a-z]$")
  message(FATAL_ERROR "MFP_APPLIST_KEY must be four lower-case ASCII letters, not '${MFP_APPLIST_KEY}'")
endif()

add_compile_options(-Wall -Wextra -Wpedantic)

if(MFP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(MFP_SANITIZE_THREAD)
  if(MFP_SANITIZE OR MFP_BUILD_FUZZERS)
    message(FATAL_ERROR "MFP_SANITIZE_THREAD cannot be combined with AddressSanitizer (MFP_SANITIZE, MFP_BUILD_FUZZERS)")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Which mutex guards which data (platform/thread_annotations.h), checked by Clang on every build
# with it; MFP_CHECK_THREAD_SAFETY makes a finding fail the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wthread-safety>)
endif()
if(MFP_CHECK_THREAD_SAFETY)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MFP_CHECK_THREAD_SAFETY needs clang: cmake -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang ...")
  endif()
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror=thread-safety>)
endif()

if(MFP_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MFP_BUILD_FUZZERS needs clang: cmake -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang ...")
  endif()
  # Every library a fuzz target reaches is instrumented for coverage and the sanitizers; the
  # targets themselves link libFuzzer (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in
               ${PROJECT_BINARY_DIR}/generated/mfp/build_config.h @ONLY)
add_library(mfp_build_config INTERFACE)
target_include_directories(mfp_build_config INTERFACE ${PROJECT_BINARY_DIR}/generated)
