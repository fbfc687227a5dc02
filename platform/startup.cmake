target_sources(apply_platform PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/startup.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/intr.cpp
)
