#include "shell/shell_main.h"

int main(int argc, char** argv) { return shell::shell_main(argc, argv); }
