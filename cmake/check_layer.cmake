# Fails when a file of a layer's folder includes a header of common/ from a
# folder that is not below it. LAYER_DIR: the folder; ALLOWED: the folders
# of common/ it may include, its own among them, separated by commas. Run
# when configuring and again as a test, which sees edits made since.
string(REPLACE "," ";" allowed_folders "${ALLOWED}")
file(GLOB sources "${LAYER_DIR}/*.h" "${LAYER_DIR}/*.cpp")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^#include \"common/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"common/([^/\"]+)/.*" "\\1" folder "${line}")
    list(FIND allowed_folders "${folder}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${source}: ${line}: common/${folder} is no layer below ${LAYER_DIR}")
    endif()
  endforeach()
endforeach()
