# bench_audio: loading, memory, CPU and heard-position accuracy of the playback
# engine on generated songs (a 5-minute MP3 VBR -V2 and WAV; click tracks).
pkg_check_modules(QUINDO_BENCH_AUDIO_DEPS REQUIRED IMPORTED_TARGET sndfile portaudio-2.0)
add_executable(bench_audio ${CMAKE_CURRENT_SOURCE_DIR}/bench_audio.cpp)
target_link_libraries(bench_audio PRIVATE quindo_audio Qt6::Core PkgConfig::QUINDO_BENCH_AUDIO_DEPS)
target_include_directories(bench_audio PRIVATE ${CMAKE_SOURCE_DIR}/tests/audio)
target_sources(bench_audio PRIVATE ${CMAKE_SOURCE_DIR}/tests/audio/audiofixtures.cpp
  ${CMAKE_SOURCE_DIR}/tests/audio/clicktrack.cpp)
