// The script compiler's sources, built into the test program so the tests call it directly.
#include "tools/vkc/codegen.cpp"
#include "tools/vkc/driver.cpp"
#include "tools/vkc/lexer.cpp"
#include "tools/vkc/parser.cpp"
