# Read by the root before any library is defined: with VOSKARI_FUZZ the
# whole build is instrumented for coverage and runs under AddressSanitizer
# and UndefinedBehaviorSanitizer, so a fault deep in the platform is caught
# where it happens, not where a target notices it.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang: CC=clang CXX=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
  -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
