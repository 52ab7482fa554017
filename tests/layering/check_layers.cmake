# Checks that every include points down the layers:
#   app -> ui -> core/<subsystem> -> core/storage -> core/platform -> core/base
#   sim -> core/base
# and that core/ never includes Qt. Run as: cmake -DROOT=<source dir> -P check_layers.cmake
set(rules
  "core/base|core/base"
  "core/platform|core/base core/platform sim"
  "core/storage|core/base core/platform core/storage"
  "sim|core/base sim"
)
set(subsystems engine analysis performance network games profiles tools online selftest)
foreach(s IN LISTS subsystems)
  list(APPEND rules "core/${s}|core")
endforeach()
list(APPEND rules "ui|core ui Assets" "app|core ui app")

set(failures "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 dir)
  list(GET parts 1 allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  file(GLOB_RECURSE files "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.cpp")
  foreach(f IN LISTS files)
    file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    file(RELATIVE_PATH rel "${ROOT}" "${f}")
    foreach(line IN LISTS includes)
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(target "${CMAKE_MATCH_1}")
        if(NOT target MATCHES "/")
          continue()  # a file beside this one
        endif()
        set(ok FALSE)
        foreach(a IN LISTS allowed)
          string(LENGTH "${a}/" n)
          string(SUBSTRING "${target}" 0 ${n} head)
          if(head STREQUAL "${a}/")
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          list(APPEND failures "${rel}: ${target}")
        endif()
      elseif(dir MATCHES "^core" AND line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]+)")
        list(APPEND failures "${rel}: <${CMAKE_MATCH_1}> (core never includes Qt)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes that point up the layers:\n  ${text}")
endif()
message(STATUS "Every include points down the layers.")
