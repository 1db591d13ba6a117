# Draws the icon SVG at SIZE pixels (rsvg-convert), turns the picture into XPM
# (ImageMagick) and writes it as a C++ array NAME to OUTPUT, for
# resources/program_icon.cpp. Run by the build:
#   cmake -DSVG=... -DSIZE=16 -DNAME=small_xpm -DOUTPUT=... -DRSVG_CONVERT=... -DCONVERT=... -P icon_xpm.cmake
foreach(variable SVG SIZE NAME OUTPUT RSVG_CONVERT CONVERT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "icon_xpm.cmake: ${variable} is not set")
  endif()
endforeach()

set(png ${OUTPUT}.png)
set(xpm ${OUTPUT}.xpm)
execute_process(COMMAND ${RSVG_CONVERT} -w ${SIZE} -h ${SIZE} -o ${png} ${SVG} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CONVERT} ${png} ${xpm} COMMAND_ERROR_IS_FATAL ANY)

# Between the braces of the XPM's array: the picture's quoted lines (header,
# colours, pixel rows) and comments. Read as one string: a pixel may be ";".
file(READ ${xpm} text)
string(FIND "${text}" "{" open)
string(FIND "${text}" "}" close REVERSE)
if(open EQUAL -1 OR close LESS open)
  message(FATAL_ERROR "icon_xpm.cmake: ${xpm} holds no XPM array")
endif()
math(EXPR open "${open} + 1")
math(EXPR length "${close} - ${open}")
string(SUBSTRING "${text}" ${open} ${length} body)
file(WRITE ${OUTPUT}.new "// Drawn from resources/program_icon.svg by the build; do not edit.\n"
                         "const char* const ${NAME}[] = {${body}};\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${png} ${xpm})
