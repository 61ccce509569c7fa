set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_compile_options(
  -Wall -Wextra -Werror -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough -Wfloat-conversion
  # Designated initialisers leave fields at their defaults on purpose.
  -Wno-missing-field-initializers
  # g++ 12 reports these from inside std::string and std::variant, for correct code.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict> $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
  # clang, which builds the fuzzers, reports this from inside g++ 12's standard library.
  $<$<CXX_COMPILER_ID:Clang>:-Wno-deprecated-declarations>
  # The control formulas must round the same way on the panel as on the machine that tested them.
  -ffp-contract=off
  -fstack-protector-strong
)
# An index out of range ends the process, which systemd restarts, instead of steering a relay with stray memory.
add_compile_definitions(_GLIBCXX_ASSERTIONS)

if(MORVA_SANITIZE)
  add_compile_options(-fsanitize=${MORVA_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${MORVA_SANITIZE})
  if(MORVA_SANITIZE MATCHES thread)
    # Asio has fences that the thread sanitizer cannot follow.
    add_compile_options(-Wno-tsan)
  endif()
endif()

find_program(CCACHE ccache)
if(CCACHE)
  # Relative paths let every checkout on the machine share one cache.
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
endif()

find_program(MOLD mold)
if(MOLD AND NOT CMAKE_CROSSCOMPILING)
  add_link_options(-fuse-ld=mold)
endif()
