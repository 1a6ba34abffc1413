# One interface target carrying the language standard, warnings and Qt switches.
add_library(quellin_options INTERFACE)
target_compile_features(quellin_options INTERFACE cxx_std_20)
if(MSVC)
  # Sources hold UTF-8 literals (Korean, box drawing, emoji).
  target_compile_options(quellin_options INTERFACE /W4 /wd4100 /permissive- /utf-8 /Zc:__cplusplus)
else()
  target_compile_options(quellin_options INTERFACE
    -Wall -Wextra -Wpedantic -Wno-unused-parameter)
endif()
# Text must go through QString explicitly; implicit narrowing to char* hides encoding faults.
target_compile_definitions(quellin_options INTERFACE
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_FOREACH
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_DISABLE_DEPRECATED_BEFORE=0x050F00)
if(QUELLIN_SANITIZE)
  target_compile_options(quellin_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quellin_options INTERFACE -fsanitize=address,undefined)
endif()
