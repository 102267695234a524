#include "lib/shell.h"

int main(int argc, char** argv) { return kelbo::shell::run(argc, argv); }
