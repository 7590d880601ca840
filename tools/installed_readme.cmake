# The installed README from the development one: the parts between a line
# "<!-- development -->" and a line "<!-- end of development -->" left out, the programs
# and documents named as they are installed beside it.
#   cmake -DINPUT=README.md -DOUTPUT=FILE -P installed_readme.cmake
file(READ ${INPUT} text)
string(REGEX REPLACE "<!-- development -->\n([^<]|<[^!]|<![^-])*<!-- end of development -->\n\n?"
       "" text "${text}")
if(text MATCHES "<!-- (end of )?development -->")
  message(FATAL_ERROR "${INPUT}: a development part without its end, or one holding a '<!'")
endif()
string(REPLACE "build/release/" "" text "${text}")
string(REPLACE "scripts/trace-svg" "varno-trace-svg" text "${text}")
string(REPLACE "docs/" "" text "${text}")
file(WRITE ${OUTPUT} "${text}")
