# Language standard, warnings and sanitizers shared by every target of the project.
add_library(rowsifter_options INTERFACE)
target_compile_features(rowsifter_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(rowsifter_options INTERFACE -Wall -Wextra)
if(ROWSIFTER_WERROR)
    target_compile_options(rowsifter_options INTERFACE -Werror)
endif()
if(ROWSIFTER_SANITIZE)
    target_compile_options(rowsifter_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(rowsifter_options INTERFACE -fsanitize=address,undefined)
endif()
if(ROWSIFTER_BUILD_FUZZ)
    # Every library the fuzz targets reach records its coverage for libFuzzer.
    target_compile_options(rowsifter_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(rowsifter_options INTERFACE -fsanitize=address,undefined)
endif()
