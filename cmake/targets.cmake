# Every folder with a CMakeLists.txt is one target, made of the sources in it and in those of its sub-folders that
# have no CMakeLists.txt of their own. A target is named for its path: src/sm/alarm is "sm_alarm", tests/sm/alarm is
# "sm_alarm_test". USES names our own targets, LIBS other people's.

function(morva_add_folders root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${root}/*/CMakeLists.txt")
  foreach(list IN LISTS lists)
    cmake_path(GET list PARENT_PATH folder)
    add_subdirectory(${folder})
  endforeach()
endfunction()

# Sets `name` and `sources` for the calling folder.
function(morva_describe_folder root)
  file(RELATIVE_PATH path "${PROJECT_SOURCE_DIR}/${root}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" name "${path}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" *.cpp *.h)
  file(GLOB_RECURSE nested RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "*/CMakeLists.txt")
  foreach(list IN LISTS nested)
    cmake_path(GET list PARENT_PATH folder)
    list(FILTER sources EXCLUDE REGEX "^${folder}/")
  endforeach()
  set(name ${name} PARENT_SCOPE)
  set(sources ${sources} PARENT_SCOPE)
endfunction()

# morva_package(LAYER n USES ... LIBS ...): a package of the service.
function(morva_package)
  cmake_parse_arguments(arg "" "LAYER" "USES;LIBS" ${ARGN})
  morva_describe_folder(src)
  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX MORVA_LAYER ${arg_LAYER} MORVA_USES "${arg_USES}")
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${arg_USES} ${arg_LIBS})
  set_property(GLOBAL APPEND PROPERTY MORVA_PACKAGES ${name})
endfunction()

function(morva_check_layers)
  get_property(packages GLOBAL PROPERTY MORVA_PACKAGES)
  foreach(package IN LISTS packages)
    get_target_property(layer ${package} MORVA_LAYER)
    get_target_property(uses ${package} MORVA_USES)
    foreach(used IN LISTS uses)
      get_target_property(used_layer ${used} MORVA_LAYER)
      if(used_layer GREATER layer)
        message(FATAL_ERROR "${package} (layer ${layer}) must not use ${used} (layer ${used_layer})")
      endif()
    endforeach()
  endforeach()
endfunction()

# morva_fixture(USES ...): fakes and rigs that several tests or benchmarks share.
function(morva_fixture)
  cmake_parse_arguments(arg "" "" "USES;LIBS" ${ARGN})
  morva_describe_folder(tests)
  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PUBLIC ${arg_USES} ${arg_LIBS})
endfunction()

# morva_test(USES ...): a GoogleTest program, run from the top of the repository in a sandbox of its own.
function(morva_test)
  cmake_parse_arguments(arg "" "" "USES;LIBS" ${ARGN})
  morva_describe_folder(tests)
  add_executable(${name}_test ${sources})
  set_target_properties(${name}_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  # Optimising assertions takes far longer than running them.
  target_compile_options(${name}_test PRIVATE -O0)
  target_link_libraries(${name}_test PRIVATE ${arg_USES} ${arg_LIBS} support GTest::gmock_main)
  add_dependencies(cpp_tests ${name}_test)
  add_test(NAME ${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/sandbox $<TARGET_FILE:${name}_test> --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()

# morva_bench(USES ...): a program that prints figures for `make bench`.
function(morva_bench)
  cmake_parse_arguments(arg "" "" "USES;LIBS" ${ARGN})
  morva_describe_folder(bench)
  add_executable(${name}_bench ${sources})
  set_target_properties(${name}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  target_link_libraries(${name}_bench PRIVATE ${arg_USES} ${arg_LIBS} support)
endfunction()

# Builds the files under `folder` into `target`, as `utils::EmbeddedTree morva::<function>()`.
function(morva_embed target function folder)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/embedded_${function}.cpp)
  add_custom_target(embed_${function} BYPRODUCTS ${source}
                    COMMAND ${PROJECT_SOURCE_DIR}/scripts/embed ${function} ${folder} ${source})
  target_sources(${target} PRIVATE ${source})
  add_dependencies(${target} embed_${function})
endfunction()
