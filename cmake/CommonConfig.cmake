# Build settings shared by every target: language standard, warnings, sanitizers.
add_library(tovrelin_common INTERFACE)
target_compile_features(tovrelin_common INTERFACE cxx_std_20)
target_compile_options(tovrelin_common INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(tovrelin_common INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS)
# Sources include each other as "core/Settings.h"; the tests and benchmarks include their own
# helpers from the top of the tree ("tests/support/Senders.h").
target_include_directories(tovrelin_common INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})

if(TOVRELIN_WERROR)
    target_compile_options(tovrelin_common INTERFACE -Werror)
endif()

set(TOVRELIN_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address' (ASan+UBSan) or 'thread'")
if(TOVRELIN_SANITIZE STREQUAL "address")
    set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(TOVRELIN_SANITIZE STREQUAL "thread")
    set(_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT TOVRELIN_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TOVRELIN_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(_san)
    target_compile_options(tovrelin_common INTERFACE ${_san})
    target_link_options(tovrelin_common INTERFACE ${_san})
endif()
