# Compiler settings shared by every target, as one INTERFACE target.
add_library(tnw_settings INTERFACE)
target_compile_options(tnw_settings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wpedantic
  # Colour results must not depend on whether the compiler fuses multiply-adds.
  -ffp-contract=off)
if(TNW_WERROR)
  target_compile_options(tnw_settings INTERFACE -Werror)
endif()
if(TNW_SANITIZE)
  target_compile_options(tnw_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tnw_settings INTERFACE -fsanitize=address,undefined)
endif()
if(TNW_FUZZ)
  # Coverage instrumentation for everything the fuzz targets reach.
  target_compile_options(tnw_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()
