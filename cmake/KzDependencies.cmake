# Third-party libraries, all from Debian packages (see ./dev for the list).
include(GoogleTest)

if(KZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # nlohmann/json is header-only: copy its headers into the build tree so the
  # cross build never sees the Linux system include folder.
  set(KZ_NLOHMANN_DIR "${CMAKE_BINARY_DIR}/third_party/include")
  if(NOT EXISTS "${KZ_NLOHMANN_DIR}/nlohmann/json.hpp")
    file(COPY /usr/include/nlohmann DESTINATION "${KZ_NLOHMANN_DIR}")
  endif()
  add_library(kz_json INTERFACE)
  target_include_directories(kz_json SYSTEM INTERFACE "${KZ_NLOHMANN_DIR}")

  find_library(KZ_GCRYPT_LIB NAMES libgcrypt.a gcrypt REQUIRED)
  find_library(KZ_GPGERROR_LIB NAMES libgpg-error.a gpg-error REQUIRED)
  add_library(kz_gcrypt INTERFACE)
  target_link_libraries(kz_gcrypt INTERFACE ${KZ_GCRYPT_LIB} ${KZ_GPGERROR_LIB} ws2_32)

  find_library(KZ_ZLIB_LIB NAMES libz.a z REQUIRED)
  add_library(kz_zlib INTERFACE)
  target_link_libraries(kz_zlib INTERFACE ${KZ_ZLIB_LIB})

  add_library(kz_http_backend INTERFACE)
  target_link_libraries(kz_http_backend INTERFACE winhttp)

  # GoogleTest from Debian's sources, built with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  add_library(kz_gtest INTERFACE)
  target_link_libraries(kz_gtest INTERFACE gtest gmock)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  add_library(kz_json INTERFACE)
  target_link_libraries(kz_json INTERFACE nlohmann_json::nlohmann_json)

  find_library(KZ_GCRYPT_LIB NAMES gcrypt REQUIRED)
  add_library(kz_gcrypt INTERFACE)
  target_link_libraries(kz_gcrypt INTERFACE ${KZ_GCRYPT_LIB})

  find_package(ZLIB REQUIRED)
  add_library(kz_zlib INTERFACE)
  target_link_libraries(kz_zlib INTERFACE ZLIB::ZLIB)

  # libcurl's headers only: the backend opens the library on the first request.
  find_package(CURL REQUIRED)
  add_library(kz_http_backend INTERFACE)
  target_include_directories(kz_http_backend INTERFACE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(kz_http_backend INTERFACE ${CMAKE_DL_LIBS})

  find_package(GTest REQUIRED)
  add_library(kz_gtest INTERFACE)
  target_link_libraries(kz_gtest INTERFACE GTest::gtest GTest::gmock)

  find_package(Threads REQUIRED)

  if(KZ_BUILD_UI)
    find_package(Qt6 6.2 REQUIRED COMPONENTS Core Gui Widgets Svg Test)
  endif()
endif()
