# Turns one page script into a C++ source holding it as a raw string literal.
#   cmake -DINPUT=x.js -DOUTPUT=x_js.cpp -DSYMBOL=kX -P embed_js.cmake
file(READ "${INPUT}" content)
string(FIND "${content}" ")flipledger_js\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string's closing delimiter")
endif()
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}; edit that file instead.\n"
  "#include <string_view>\n"
  "namespace flipledger::page_scripts::embedded {\n"
  "extern const std::string_view ${SYMBOL};\n"
  "const std::string_view ${SYMBOL} = R\"flipledger_js(${content})flipledger_js\";\n"
  "}\n")
