# bench_audio_device: the PortAudio output on a private JACK server, measured
# against what the device played.
pkg_check_modules(QUINDO_BENCH_JACK REQUIRED IMPORTED_TARGET jack sndfile)
add_executable(bench_audio_device ${CMAKE_CURRENT_SOURCE_DIR}/bench_audio_device.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/jackharness.cpp
  ${CMAKE_SOURCE_DIR}/tests/audio/devicerun.cpp
  ${CMAKE_SOURCE_DIR}/tests/audio/audiofixtures.cpp
  ${CMAKE_SOURCE_DIR}/tests/audio/clicktrack.cpp)
target_include_directories(bench_audio_device PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/audio)
target_link_libraries(bench_audio_device PRIVATE quindo_audio Qt6::Core PkgConfig::QUINDO_BENCH_JACK)
