# Warnings and sanitizers shared by every target of the project, as one interface target that
# every target links (link_libraries in the top folder hands it to each target made below it).
add_library(quenlow_warnings INTERFACE)
target_compile_options(quenlow_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(QUENLOW_WARNINGS_AS_ERRORS)
  target_compile_options(quenlow_warnings INTERFACE -Werror)
endif()

if(QUENLOW_SANITIZE)
  target_compile_options(quenlow_warnings INTERFACE
    -fsanitize=${QUENLOW_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(quenlow_warnings INTERFACE -fsanitize=${QUENLOW_SANITIZE})
endif()
