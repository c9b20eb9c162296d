# Every system library Marrowline builds on, found once and offered as an
# imported target. Libraries link only the ones they use.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)     # OpenSSL::Crypto
find_package(ZLIB REQUIRED)          # ZLIB::ZLIB
find_package(BZip2 REQUIRED)         # BZip2::BZip2
find_package(fmt REQUIRED)           # fmt::fmt
find_package(Freetype REQUIRED)      # Freetype::Freetype
find_package(CURL REQUIRED)          # CURL::libcurl
find_package(ICU REQUIRED COMPONENTS uc i18n)  # ICU::uc ICU::i18n
find_package(OpenGL REQUIRED)        # OpenGL::GL

pkg_check_modules(MLN_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
add_library(mln::dep::ffmpeg ALIAS PkgConfig::MLN_FFMPEG)
pkg_get_variable(MLN_FFMPEG_VERSION libavformat modversion)
set(MLN_FFMPEG_VERSION "${MLN_FFMPEG_libavformat_VERSION}")

pkg_check_modules(MLN_FFTW REQUIRED IMPORTED_TARGET fftw3f)
add_library(mln::dep::fftw3f ALIAS PkgConfig::MLN_FFTW)
set(MLN_FFTW_VERSION "${MLN_FFTW_VERSION}")

pkg_check_modules(MLN_LIBZIP REQUIRED IMPORTED_TARGET libzip)
add_library(mln::dep::libzip ALIAS PkgConfig::MLN_LIBZIP)

pkg_check_modules(MLN_ZSTD REQUIRED IMPORTED_TARGET libzstd)
add_library(mln::dep::zstd ALIAS PkgConfig::MLN_ZSTD)

pkg_check_modules(MLN_BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
add_library(mln::dep::brotli ALIAS PkgConfig::MLN_BROTLI)

pkg_check_modules(MLN_ALSA REQUIRED IMPORTED_TARGET alsa)
add_library(mln::dep::alsa ALIAS PkgConfig::MLN_ALSA)

pkg_check_modules(MLN_DBUS REQUIRED IMPORTED_TARGET dbus-1)
add_library(mln::dep::dbus ALIAS PkgConfig::MLN_DBUS)

pkg_check_modules(MLN_SDL2 REQUIRED IMPORTED_TARGET sdl2)
add_library(mln::dep::sdl2 ALIAS PkgConfig::MLN_SDL2)

pkg_check_modules(MLN_SOXR IMPORTED_TARGET soxr)
if(MLN_SOXR_FOUND)
  add_library(mln::dep::soxr ALIAS PkgConfig::MLN_SOXR)
endif()

# Rubber Band: only the pitch-shift bench's reference, never the program's.
pkg_check_modules(MLN_RUBBERBAND IMPORTED_TARGET rubberband)
if(MLN_RUBBERBAND_FOUND)
  add_library(mln::dep::rubberband ALIAS PkgConfig::MLN_RUBBERBAND)
endif()

# Dear ImGui 1.86 from libimgui-dev: a prebuilt static library with its SDL2
# and OpenGL 3 backends. Its config defines must stay as built.
find_path(MLN_IMGUI_INCLUDE imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(MLN_IMGUI_LIBRARY NAMES imgui REQUIRED)
add_library(mln_dep_imgui INTERFACE)
target_include_directories(mln_dep_imgui SYSTEM INTERFACE ${MLN_IMGUI_INCLUDE})
# Debian builds it against the shared libstb and FreeType.
target_link_libraries(mln_dep_imgui INTERFACE ${MLN_IMGUI_LIBRARY} mln_dep_stb Freetype::Freetype PkgConfig::MLN_SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
add_library(mln::dep::imgui ALIAS mln_dep_imgui)

# stb_image: header only; the implementation comes from libstb's shared library.
find_path(MLN_STB_INCLUDE stb_image.h PATH_SUFFIXES stb REQUIRED)
find_library(MLN_STB_LIBRARY NAMES stb REQUIRED)
add_library(mln_dep_stb INTERFACE)
target_include_directories(mln_dep_stb SYSTEM INTERFACE ${MLN_STB_INCLUDE})
target_link_libraries(mln_dep_stb INTERFACE ${MLN_STB_LIBRARY})
add_library(mln::dep::stb ALIAS mln_dep_stb)

if(MLN_BUILD_TESTS)
  find_package(GTest REQUIRED)       # GTest::gtest GTest::gmock GTest::gtest_main
endif()
if(MLN_BUILD_BENCH)
  find_package(benchmark REQUIRED)   # benchmark::benchmark
endif()
